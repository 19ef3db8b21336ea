// The per-API entry points of the graph filters: each a switch on the graphics API in use. An API
// without a body for an entry returns 0 and does nothing; the pass framework plans a software run
// on any API without a body: the Gauss filter in two passes, anything else in one, each pass
// writing the destination itself, nothing to copy.
#include "media/graphics/graphics_system.h"
#include "media/image/graph_blend.h"
#include "media/image/graph_filter.h"
#include "media/windows/d3d11/d3d11_filter.h"
#include "media/windows/d3d9/d3d9_filter.h"

namespace DiVod {

namespace {

// The pass framework joins this test with Filter_UsesHardware, asked for the single job. A job
// that Direct3D 11 does not take in hardware falls past both API tests to the software plan,
// because D3D9Plans() is false then.
bool OnD3D11() { return g_GraphicsApiType == GraphicsApi_D3D11; }
// Direct3D 9 plans every type, also without shader support: then its one pass writes the
// destination itself and the front end filters in software.
bool D3D9Plans() { return g_GraphicsApiType == GraphicsApi_D3D9; }

}  // namespace

// Fills in the plan that the other pass entries follow, and makes the same choice of API as they
// do. The API in use and the answer of Filter_UsesHardware must not change between the calls for
// one job, or a plan made by one back end would be carried out by another.
int Filter_BeginPasses_PF(FilterJob* job, const FilterArgs* args) {
  if (OnD3D11() && Filter_UsesHardware(job)) return Filter_D3D11_BeginPasses_PF(job, args);
  if (D3D9Plans()) return Filter_D3D9_BeginPasses_PF(job, args);
  // The type is compared only when the job is no blend, so a blend whose type number happens to
  // equal FilterType_Gauss still gets one pass.
  job->passCount = (!job->isBlend && job->type == FilterType_Gauss) ? 2 : 1;
  // The conditional takes in the whole chain of ors. A Gauss job gets 1 in any case; another job
  // gets 1 only when its source and destination corners differ. Source (0, 0) with destination
  // (16, 0) gives 1, and (0, 0) for both gives 0.
  job->useWorkTarget =
      (!job->isBlend && job->type == FilterType_Gauss) || job->srcX1 != job->destX || job->srcY1 != job->destY ? 1
                                                                                                             : 0;
  return 0;
}

// In the software plan both Gauss passes get the same target, the destination. The pass source is
// left untouched there, so the caller must have set it before the call.
int Filter_PreparePassTarget_PF(FilterJob* job, int* passSource, int* passTarget) {
  if (OnD3D11() && Filter_UsesHardware(job)) return Filter_D3D11_PreparePassTarget_PF(job, passSource, passTarget);
  if (D3D9Plans()) return Filter_D3D9_PreparePassTarget_PF(job, passSource, passTarget);
  *passTarget = job->destHandle;
  return 0;
}

// The software plan wrote the destination directly, so both handles are ignored and 0 is returned.
int Filter_CopyPassResult_PF(FilterJob* job, int target, int result) {
  if (OnD3D11() && Filter_UsesHardware(job)) return Filter_D3D11_CopyPassResult_PF(job, target, result);
  if (D3D9Plans()) return Filter_D3D9_CopyPassResult_PF(job, target, result);
  return 0;
}

// No job is passed, so Filter_UsesHardware can't be asked here. That does no harm, as only
// Direct3D 9 has anything to end; Direct3D 11 and the software plan share the plain 0.
int Filter_EndPasses_PF() {
  if (g_GraphicsApiType == GraphicsApi_D3D9) return Filter_D3D9_EndPasses_PF();
  return 0;
}

// Unlike the pass entries, the filter entries look at the API alone and don't ask
// Filter_UsesHardware. Whether the job belongs in hardware must be settled by the caller, since
// with Direct3D 11 in use its body runs for whatever job comes in. The 0 of the default case means
// that no filter ran.
int Filter_Mono_PF(FilterJob* job, float cb, float cr) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Mono_PF(job, cb, cr);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Mono_PF(job, cb, cr);
    default:
      return 0;
  }
}

// The fill colour goes on as a pointer, unchecked even when fill is 0.
int Filter_BrightClip_PF(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                         int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_BrightClip_PF(job, compare, threshold, fill, fillColor, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_BrightClip_PF(job, compare, threshold, fill, fillColor, premultiplied);
    default:
      return 0;
  }
}

// The limits are integers here, while Filter_Level_PF takes its limits as floats.
int Filter_BrightnessScale_PF(FilterJob* job, int minimum, int maximum, int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_BrightnessScale_PF(job, minimum, maximum, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_BrightnessScale_PF(job, minimum, maximum, premultiplied);
    default:
      return 0;
  }
}

int Filter_Hsb_PF(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Hsb_PF(job, mode, hue, saturation, brightness, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Hsb_PF(job, mode, hue, saturation, brightness, premultiplied);
    default:
      return 0;
  }
}

int Filter_Invert_PF(FilterJob* job, int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Invert_PF(job, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Invert_PF(job, premultiplied);
    default:
      return 0;
  }
}

// Five floats stand in a row: the input limits, gamma, then the output limits. Swapping two of
// them still compiles, so the order must be kept the same here and in both bodies.
int Filter_Level_PF(FilterJob* job, float minimum, float maximum, float gamma, float outMin, float outMax,
                    int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Level_PF(job, minimum, maximum, gamma, outMin, outMax, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Level_PF(job, minimum, maximum, gamma, outMin, outMax, premultiplied);
    default:
      return 0;
  }
}

// The colour for below comes before the one for above. Both have the same type, so an exchange
// would go unnoticed by the compiler.
int Filter_TwoColor_PF(FilterJob* job, float threshold, const ColorF* below, const ColorF* above,
                       int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_TwoColor_PF(job, threshold, below, above, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_TwoColor_PF(job, threshold, below, above, premultiplied);
    default:
      return 0;
  }
}

// The gradient is passed as a graph handle and is not resolved or checked here.
int Filter_GradientMap_PF(FilterJob* job, int gradientGraph, int reverse, int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_GradientMap_PF(job, gradientGraph, reverse, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_GradientMap_PF(job, gradientGraph, reverse, premultiplied);
    default:
      return 0;
  }
}

// The colour to look for comes first and its substitute second, both as plain 32-bit values.
int Filter_Replacement_PF(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Replacement_PF(job, target, replacement, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Replacement_PF(job, target, replacement, premultiplied);
    default:
      return 0;
  }
}

// Takes no premultiplied flag, unlike the colour filters above; the same holds for
// Filter_InterpolatedAlpha_PF.
int Filter_PremultipliedAlpha_PF(FilterJob* job) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_PremultipliedAlpha_PF(job);
    case GraphicsApi_D3D9:
      return Filter_D3D9_PremultipliedAlpha_PF(job);
    default:
      return 0;
  }
}

int Filter_InterpolatedAlpha_PF(FilterJob* job) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_InterpolatedAlpha_PF(job);
    case GraphicsApi_D3D9:
      return Filter_D3D9_InterpolatedAlpha_PF(job);
    default:
      return 0;
  }
}

// The job carries one graph and the second comes as a handle beside it, so both must stay valid
// for the call.
int Filter_YuvToRgb_PF(FilterJob* job, int uvGraph) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_YuvToRgb_PF(job, uvGraph);
    case GraphicsApi_D3D9:
      return Filter_D3D9_YuvToRgb_PF(job, uvGraph);
    default:
      return 0;
  }
}

// Direct3D 9 has no case here and takes the default, although Filter_BeginPasses_PF still lets it
// plan the passes. The length of the values is not passed, so the array must hold as many as the
// body reads.
int Filter_FloatColorScale_PF(FilterJob* job, const float* values) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_FloatColorScale_PF(job, values);
    default:
      return 0;
  }
}

// No argument names the pass, so a body that treats the two directions differently must learn it
// from the job or from its own state.
int Filter_Gauss_PF(FilterJob* job, int kernelSize, float strength, const float* weights) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Gauss_PF(job, kernelSize, strength, weights);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Gauss_PF(job, kernelSize, strength, weights);
    default:
      return 0;
  }
}

int Filter_DownScale_PF(FilterJob* job, int step) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_DownScale_PF(job, step);
    case GraphicsApi_D3D9:
      return Filter_D3D9_DownScale_PF(job, step);
    default:
      return 0;
  }
}

// The size is passed on as given, also when it is zero or negative.
int Filter_Bicubic_PF(FilterJob* job, int width, int height) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Bicubic_PF(job, width, height);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Bicubic_PF(job, width, height);
    default:
      return 0;
  }
}

int Filter_Lanczos3_PF(FilterJob* job, int width, int height) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Lanczos3_PF(job, width, height);
    case GraphicsApi_D3D9:
      return Filter_D3D9_Lanczos3_PF(job, width, height);
    default:
      return 0;
  }
}

// Only Direct3D 11 has a body. Integers and floats are mixed in the list and convert into each
// other silently, so an argument in the wrong place would compile; the two graphs stand at
// opposite ends.
int Filter_Ssao_PF(FilterJob* job, int graph, float p0, float p1, float p2, float p3, int colour, float p4,
                   int graph2) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_Ssao_PF(job, graph, p0, p1, p2, p3, colour, p4, graph2);
    default:
      return 0;
  }
}

// No argument names the blend, so the body has to take it from the job.
int Filter_BasicBlend_PF(FilterJob* job, int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_BasicBlend_PF(job, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_BasicBlend_PF(job, premultiplied);
    default:
      return 0;
  }
}

// One selector for each result channel, in the order red, green, blue, alpha, passed on without a
// range check.
int Filter_RgbaMixBlend_PF(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Filter_D3D11_RgbaMixBlend_PF(job, selR, selG, selB, selA, premultiplied);
    case GraphicsApi_D3D9:
      return Filter_D3D9_RgbaMixBlend_PF(job, selR, selG, selB, selA, premultiplied);
    default:
      return 0;
  }
}

}  // namespace DiVod
