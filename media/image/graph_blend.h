#pragma once

// The bodies of the graph blends (types 0-33): each pixel of the source rectangle combined with
// the pixel at the same place of the blend graph.

namespace DiVod {

struct FilterJob;

int Filter_BasicBlend(FilterJob* job, int premultiplied);
int Filter_RgbaMixBlend(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied);

}  // namespace DiVod
