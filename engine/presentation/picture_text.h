#pragma once

// Text pictures: a converted text shown through the picture's own renderer with every picture
// property. The builder and the show are declared with the other shows in picture_show.h; these
// are the renderer's parts of a text picture's life.

class PictureRecord;

// The renderer types at the default picture text speed from now on, and the picture's cell (and
// start cell) takes the size of the whole text laid out unrotated at natural size.
void MeasureTextPicture(PictureRecord& record);

// The cell (not the start cell) takes the size of the text as it is laid out now.
void RemeasureTextPicture(PictureRecord& record);

// One frame of typing: the characters typed so far grow by the renderer's speed unless a pause or
// a key wait holds it; a pause counts down instead.
void TypeTextPicture(PictureRecord& record);

// Whether the whole text is typed (picture property 10).
bool TextPictureTypedToEnd(const PictureRecord& record);
