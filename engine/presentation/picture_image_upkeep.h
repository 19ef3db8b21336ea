#pragma once

// Keeping the picture image cache right between picture commands: the per-frame purge of images
// no picture shows any more and the refresh of one image whose source was taken again (a screen
// snapshot).

#include <string>

// Deletes the cached images given up since the last frame that no picture shows any more, then
// empties both given-up maps. Run at the end of every picture update.
void PurgeUnusedPictureImages();

// Drops every cached image of name (compared case-insensitively) and reloads it into every
// picture that shows it, filters applied again in order. True.
bool RefreshPictureImage(const std::string& name);
