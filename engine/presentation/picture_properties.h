#pragma once

// What a picture looks like in this frame, as the variable operations read it: position, size,
// pattern, opacity, angle and zoom in force, whether the mouse is over it, whether it is shown,
// its corners and its movie's position and length.

#include <array>
#include <cstdint>

class PictureRecord;

// Property code 0 .. 22; -1 for other codes.
int32_t GetPictureProperty(PictureRecord& record, int32_t code);

// The mouse test of the newer games: (x, y) is over the quadrilateral whose corners are given in
// the order top-left, top-right, bottom-left, bottom-right. Points on an edge or a corner count.
bool PicturePointInCorners(const std::array<double, 4>& cornerX, const std::array<double, 4>& cornerY,
                           int32_t x, int32_t y);
