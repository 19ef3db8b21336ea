#pragma once

// Keeping the picture image cache right between picture commands: the per-frame purge of images
// no picture shows any more and the refresh of one image whose source was taken again (a screen
// snapshot).

#include <cstdint>
#include <string>

class PictureRecord;

// Deletes the cached images given up since the last frame that no picture shows any more, then
// empties both given-up maps. Run at the end of every picture update.
void PurgeUnusedPictureImages();

// The picture's graph and cells taken again from the cache, which loads its image anew where the
// entry is gone (its own filter graphs given back first; its filters stay listed, to be applied
// again by the caller). A cut keeps its region and the cell size its show left.
void RetakePictureImage(PictureRecord& record);

// Drops every cached image of name (compared case-insensitively) and reloads it into every
// picture that shows it, filters applied again in order. True.
bool RefreshPictureImage(const std::string& name);
