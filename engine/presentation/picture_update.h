#pragma once

// The per-frame step of the pictures: the delayed operations each record queues are replayed when
// their delay has run out, the effect timers and movie state advance, the running move counts
// down, and an erase that has faded out discards its picture. Released records leave the list
// once their queue is empty. Moves and erases themselves are declared in picture_show.h.

#include <cstdint>

class PictureRecord;

// Ends the picture at once: its image is marked released in the image cache, its own graphs are
// given back and it is hidden.
void DiscardPicture(PictureRecord& record);

// The step of one record. False when the list was emptied under it (an error box of a replayed
// operation can clear every picture): the record is then no longer in the list.
bool UpdatePicture(PictureRecord& record);

// The step of every record, each once, in list order; dead records are removed in place.
void UpdateAllPictures();

// The colour word of a move, show or erase as the three channel offsets.
void DecodePictureColour(int32_t colour, int32_t& red, int32_t& green, int32_t& blue);
