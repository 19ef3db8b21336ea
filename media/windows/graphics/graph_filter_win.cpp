// The per-API side of the graph filters. The Direct3D bodies come with the hardware filter
// modules; until a job's (API, type) has one, every API runs the software plan: the Gauss filter
// in two passes, anything else in one, each pass writing the destination itself, nothing to copy.
#include "media/image/graph_filter.h"

namespace DiVod {

int Filter_BeginPasses_PF(FilterJob* job, const FilterArgs*) {
  job->passCount = (!job->isBlend && job->type == FilterType_Gauss) ? 2 : 1;
  job->useWorkTarget =
      (!job->isBlend && job->type == FilterType_Gauss) || job->srcX1 != job->destX || job->srcY1 != job->destY ? 1
                                                                                                             : 0;
  return 0;
}

int Filter_PreparePassTarget_PF(FilterJob* job, int*, int* passTarget) {
  *passTarget = job->destHandle;
  return 0;
}

int Filter_CopyPassResult_PF(FilterJob*, int, int) { return 0; }
int Filter_EndPasses_PF() { return 0; }

// Hardware entry points: no API has a body yet, and an API without one does nothing.
int Filter_Mono_PF(FilterJob*, float, float) { return 0; }
int Filter_Gauss_PF(FilterJob*, int, float, const float*) { return 0; }
int Filter_DownScale_PF(FilterJob*, int) { return 0; }
int Filter_BrightClip_PF(FilterJob*, int, float, int, const ColorF*, int) { return 0; }
int Filter_BrightnessScale_PF(FilterJob*, int, int, int) { return 0; }
int Filter_Hsb_PF(FilterJob*, int, float, float, float, int) { return 0; }
int Filter_Invert_PF(FilterJob*, int) { return 0; }
int Filter_Level_PF(FilterJob*, float, float, float, float, float, int) { return 0; }
int Filter_TwoColor_PF(FilterJob*, float, const ColorF*, const ColorF*, int) { return 0; }
int Filter_GradientMap_PF(FilterJob*, int, int, int) { return 0; }
int Filter_Replacement_PF(FilterJob*, uint32_t, uint32_t, int) { return 0; }
int Filter_PremultipliedAlpha_PF(FilterJob*) { return 0; }
int Filter_InterpolatedAlpha_PF(FilterJob*) { return 0; }
int Filter_YuvToRgb_PF(FilterJob*, int) { return 0; }
int Filter_Bicubic_PF(FilterJob*, int, int) { return 0; }
int Filter_Lanczos3_PF(FilterJob*, int, int) { return 0; }
int Filter_Ssao_PF(FilterJob*, int, float, float, float, float, int, float, int) { return 0; }
int Filter_FloatColorScale_PF(FilterJob*, const float*) { return 0; }

}  // namespace DiVod
