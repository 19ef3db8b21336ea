#pragma once

// stand-in until the pictures' own save block lands: a record is saved as its number, its source
// and its opacity, and restored as a default record carrying them.

#include "engine/presentation/picture_record.h"

void SavePicture(const PictureRecord& record);
// Reads the uint16 count and the records into the list. False on a short block.
bool RestorePictures(PictureList& list, bool recreate);
