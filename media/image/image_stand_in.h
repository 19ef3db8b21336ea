#pragma once

#include <cstdint>

// stand-in until the images module lands: the operations the window and library start call.
namespace DiVod {

int BaseImage_InitSystem();
int BaseImage_TerminateSystem();
int Color_PackScreen(int red, int green, int blue);
int Random_SeedMT(uint32_t seed);

}  // namespace DiVod
