#pragma once

// Text pictures: a converted text shown through the picture's own renderer with every picture
// property. The builder and the show are declared with the other shows in picture_show.h.

class PictureRecord;

// The renderer types at the default picture text speed from now on, and the picture's cell (and
// start cell) takes the size of the whole text laid out unrotated at natural size.
void MeasureTextPicture(PictureRecord& record);
