#pragma once

// The source text of a live picture, on its own so that the text codes ("\pic[n]") reach it without
// the picture record and its text renderer (defined in picture_record.cpp).

#include <cstdint>
#include <string>

// The text of a text picture, else the source text of the picture numbered number (what "\pic[n]"
// gives); "<<NotFound>>" when no picture has that number.
std::string GetPictureSourceText(int32_t number);
