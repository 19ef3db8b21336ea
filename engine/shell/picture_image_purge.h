#pragma once

// The shell's purge of the picture image cache, which the pictures call through their shell
// services at the end of every picture update.

// stand-in until the shell keeps the image cache tidy: every loaded image stays loaded.
void PurgeUnusedPictureImages();
