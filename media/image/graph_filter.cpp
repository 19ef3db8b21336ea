/*
 * Runs graph filters and blends over a rectangle of pixels. The Filter_Apply functions and
 * Filter_Dispatch all end in Filter_DispatchV, which resolves the handles, clips the rectangle,
 * reads the type's variable arguments into a FilterArgs and runs one body per pass, each pass
 * reading what the previous one wrote. A body working in memory gets its pixels from
 * FilterJob_AcquireImages and hands them back through FilterJob_StoreResult, in that order. The
 * caller's handles and the limited-range flag travel in file globals that are set around a
 * dispatch. The functions at the end manage cached shaders and choose work targets and their
 * sizes.
 */
#include "media/image/graph_filter.h"

#include <algorithm>
#include <cstring>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image_edit.h"
#include "media/image/color_data.h"
#include "media/image/graph_blend.h"
#include "media/image/pixel_convert.h"
#include "media/model/model_draw.h"
#include "media/soft/mem_image.h"
#include "media/sound/movie.h"

namespace DiVod {

// Filter_DispatchV copies both options into the job at the start, so a change takes effect from
// the next dispatch. The output blend mode is ignored, and 0 used, when source and destination are
// the same graph.
int FilterOption_PointSampling = 0;
int FilterOption_OutputBlendMode = 0;

// -1 marks an empty entry. The entries hold shader and graph handles, except
// kFilterLevelGammaValueSlot, which holds a value and must not be treated as a handle.
int32_t FilterShaderCache[kFilterShaderCacheWords];
FilterWorkTargetTables FilterWorkTargetCache;

namespace {

// Every entry starts as -1, nothing made yet.
int ClearFilterCaches() {
  // Filling with 0xFF bytes gives -1 in every 32-bit signed entry, which is why a byte fill is
  // enough.
  std::memset(FilterShaderCache, 0xFF, sizeof(FilterShaderCache));
  std::memset(&FilterWorkTargetCache, 0xFF, sizeof(FilterWorkTargetCache));
  return 0;
}
// Exists for the call's side effect during static initialisation. Without it the caches would
// start as zeros, and 0 is not the empty mark.
const int g_filterCachesReady = ClearFilterCaches();

// Seventeen places, with a null holding the second so that the later names keep their positions.
// Adjacent string literals are joined, so the suffix "_PMA" turns the fifth into
// "BasBF_Add_PMA.pso".
#define FILTER_BLEND_NAMES(suffix)                                                                              \
  "BasBF_Normal" suffix ".pso", nullptr, "BasBF_Multiple" suffix ".pso", "BasBF_Difference" suffix ".pso",    \
      "BasBF_Add" suffix ".pso", "BasBF_Screen" suffix ".pso", "BasBF_Overlay" suffix ".pso",                 \
      "BasBF_Dodge" suffix ".pso", "BasBF_Burn" suffix ".pso", "BasBF_Darken" suffix ".pso",                  \
      "BasBF_Lighten" suffix ".pso", "BasBF_SoftLight" suffix ".pso", "BasBF_HardLight" suffix ".pso",        \
      "BasBF_Exclusion" suffix ".pso", "BasBF_Normal_AlphaCh" suffix ".pso", "BasBF_Add_AlphaCh" suffix ".pso", \
      "BasBF_Multiple_AOnly" suffix ".pso"
// Seventeen names opening both tables, so these positions agree between them.
#define FILTER_COMMON_NAMES                                                                                      \
  "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",        \
      "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso",                     \
      "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso",                          \
      "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso",                \
      "BrightnessScale.pso", "BrightnessScale_PMA.pso"
// Twenty names. Both tables put six entries between the common names and these, so this group
// starts at index 23 in each.
#define FILTER_MIDDLE_NAMES                                                                                      \
  "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", "TwoColor.pso", "TwoColor_PMA.pso",             \
      "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso",                 \
      "Replacement.pso", "Replacement_PMA.pso", "PremultipliedAlpha.pso", "InterpolatedAlpha.pso",             \
      "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso", "Bicubic.pso",            \
      "Lanczos3.pso"
#define FILTER_MIX_NAMES "RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso", "R", "G", "B", "A"

}  // namespace

// Order matters more than spelling here: nulls keep places that have no shader. Up to index 42 the
// groups line up; then the first table has a single null and the second has five entries, so the
// blend names start at 44 in one and 48 in the other. An insertion shifts every later name.
const FilterShaderNameTables FilterShaderNames = {
    {FILTER_COMMON_NAMES, "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
     "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", FILTER_MIDDLE_NAMES, nullptr,
     FILTER_BLEND_NAMES(""), FILTER_BLEND_NAMES("_PMA"), FILTER_MIX_NAMES},
    {FILTER_COMMON_NAMES, "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
     nullptr, nullptr, FILTER_MIDDLE_NAMES, "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso",
     nullptr, FILTER_BLEND_NAMES(""), FILTER_BLEND_NAMES("_PMA"), FILTER_MIX_NAMES},
};
// 17 common + 6 Hsb + 20 middle + 5 + 17 + 17 + 6 mix = 88. A name dropped from the list would
// leave a null at the end, not trip this check.
static_assert(sizeof(FilterShaderNames.d3d11) / sizeof(char*) == 88, "the Direct3D 11 names");

namespace {

// A source or destination: a graph (its record, the movie bound to it brought up to date when
// asked) or a ShadowMap; -1 when neither.
int ResolveHandle(int handle, int updateMovie, GraphHandleData** record, int* width, int* height) {
  *record = nullptr;
  // A ShadowMap succeeds with a null record, so callers must not take a result of 0 as proof that
  // the record is set.
  if (ShadowMapHandle_IsShadowMap(handle)) return ShadowMapHandle_GetSize(handle, width, height);
  GraphHandleData* graph = GraphHandle_GetRecord(handle, 0);
  if (graph == nullptr || graph->orig == nullptr) return -1;
  // -1 means that no movie is bound. The dispatch asks for this update for its source, but not for
  // its destination or for pass outputs.
  if (updateMovie && graph->orig->movieHandle != -1) Movie_UpdateFrame(graph->orig->movieHandle, 0);
  // The movie update may have moved or dropped the record.
  graph = GraphHandle_GetRecord(handle, 0);
  if (graph == nullptr) return -1;
  *record = graph;
  *width = graph->width;
  *height = graph->height;
  return 0;
}

// Rounds the divisor up to a supported step: 3 gives 4, 5 and above give 8, and zero or a negative
// number gives 2. The result can therefore be divided by without a zero check.
int DownScaleStep(int divisor) { return divisor <= 2 ? 2 : (divisor <= 4 ? 4 : 8); }

// Alpha comes separately from the colour. Channels go from 0-255 to 0-1, so 51 becomes 0.2.
ColorF ScreenColorF(uint32_t colour, int alpha) {
  int red = 0, green = 0, blue = 0;
  Color_UnpackScreen(colour, &red, &green, &blue);
  return ColorF{red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
}

// Halves and quarters use integer division: a full size of 101 accepts 101, 50 or 25. Width and
// height are tested separately, so full width with half height passes.
bool UvSizeAccepted(int uv, int full) { return uv == full || uv == full / 2 || uv == full / 4; }

// Reads the type's variable arguments into args; -1 for a UV graph of a size not accepted.
int ReadFilterArgs(FilterJob* job, int type, int sourceWidth, int sourceHeight, va_list args, FilterArgs* out) {
  // The premultiplied types are the plain ones shifted by 18, so one switch serves both.
  // RunFilterBody applies the same shift, and the two must stay in step.
  const int base = type >= FilterType_PremultipliedFirst ? type - 18 : type;
  out->premultiplied = type >= FilterType_PremultipliedFirst ? 1 : 0;
  switch (base) {
    case FilterType_Mono:
      // Rescales 0-255 to 0-100: 51 becomes 20. The 100.0 keeps the division in floating point.
      out->monoCb = static_cast<float>(va_arg(args, int) * 100.0 / 255.0);
      out->monoCr = static_cast<float>(va_arg(args, int) * 100.0 / 255.0);
      break;
    case FilterType_Gauss:
      out->gaussPixelWidth = va_arg(args, int);
      // Passed in hundredths: 140 means 1.4.
      out->gaussStrength = static_cast<float>(va_arg(args, int) / 100.0);
      break;
    case FilterType_DownScale:
      job->downScaleInPlace = 1;  // the divisor was read while fitting the rectangle
      break;
    case FilterType_BrightClip: {
      out->brightClipCompare = va_arg(args, int);
      out->brightClipThreshold = static_cast<float>(va_arg(args, int));
      out->brightClipFill = va_arg(args, int);
      // The caller must pass colour and alpha even with a fill flag of 0, because both are read
      // before the flag is tested.
      const uint32_t colour = static_cast<uint32_t>(va_arg(args, int));
      const int alpha = va_arg(args, int);
      if (out->brightClipFill != 0) out->brightClipFillColor = ScreenColorF(colour, alpha);
      break;
    }
    case FilterType_BrightnessScale:
      out->brightnessMin = va_arg(args, int);
      out->brightnessMax = va_arg(args, int);
      break;
    case FilterType_Hsb:
      out->hsbMode = va_arg(args, int);
      // Hue is taken unscaled, while saturation and brightness go from 0-255 to 0-100.
      out->hsbHue = static_cast<float>(va_arg(args, int));
      out->hsbSaturation = static_cast<float>(va_arg(args, int) * 100.0 / 255.0);
      out->hsbBrightness = static_cast<float>(va_arg(args, int) * 100.0 / 255.0);
      break;
    case FilterType_Level:
      out->levelMin = static_cast<float>(va_arg(args, int));
      out->levelMax = static_cast<float>(va_arg(args, int));
      // Gamma arrives in hundredths, so 250 means 2.5; the four levels around it are taken as they
      // are.
      out->levelGamma = static_cast<float>(va_arg(args, int) / 100.0);
      out->levelOutMin = static_cast<float>(va_arg(args, int));
      out->levelOutMax = static_cast<float>(va_arg(args, int));
      break;
    case FilterType_TwoColor: {
      out->twoColorThreshold = static_cast<float>(va_arg(args, int));
      // Each value is read in its own statement because C++ does not fix the order in which the
      // arguments of one call are evaluated; reading inside the ScreenColorF calls could swap
      // colour and alpha.
      const uint32_t colour1 = static_cast<uint32_t>(va_arg(args, int));
      const int alpha1 = va_arg(args, int);
      const uint32_t colour2 = static_cast<uint32_t>(va_arg(args, int));
      const int alpha2 = va_arg(args, int);
      out->twoColorBelow = ScreenColorF(colour1, alpha1);
      out->twoColorAbove = ScreenColorF(colour2, alpha2);
      break;
    }
    case FilterType_GradientMap:
      out->gradientGraph = va_arg(args, int);
      out->gradientReverse = va_arg(args, int);
      break;
    case FilterType_Replacement: {
      uint8_t bytes[8];
      // Eight separate ints follow, four for the target and four for the replacement. Each is cut
      // to its low eight bits, so 256 becomes 0.
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(va_arg(args, int));
      // The first and third values change places on the way into the structure: 10, 20, 30, 255 is
      // stored as 30, 20, 10, 255.
      out->replaceTarget = FilterBgra{bytes[2], bytes[1], bytes[0], bytes[3]};
      out->replaceColor = FilterBgra{bytes[6], bytes[5], bytes[4], bytes[7]};
      break;
    }
    case FilterType_YuvToRgb:
    case FilterType_YuvToRgbAlpha:
      // The arguments were zeroed beforehand, so -1 has to be written to tell the body that there
      // is no UV graph.
      out->uvGraph = -1;
      break;
    case FilterType_YuvToRgbUv:
    case FilterType_YuvToRgbUvAlpha: {
      out->uvGraph = va_arg(args, int);
      int uvWidth = 0, uvHeight = 0;
      if (GraphHandle_GetSize(out->uvGraph, &uvWidth, &uvHeight) < 0) return -1;
      // Compared with the size of the whole source graph, not the clipped rectangle: a 1920x1080
      // source accepts a 960x540 UV graph. A refusal here ends the dispatch before a pass has
      // begun.
      if (!UvSizeAccepted(uvWidth, sourceWidth) || !UvSizeAccepted(uvHeight, sourceHeight)) return -1;
      break;
    }
    case FilterType_Bicubic:
    case FilterType_Lanczos3:
      out->scaleWidth = va_arg(args, int);
      out->scaleHeight = va_arg(args, int);
      break;
    case FilterType_Ssao:
      out->ssaoGraph = va_arg(args, int);
      // Floats passed through "..." are promoted to double, so they must be read as double. The
      // order is graph, these values, the int colour, then one more float.
      for (float& value : out->ssaoParams) value = static_cast<float>(va_arg(args, double));
      out->ssaoColor = va_arg(args, int);
      out->ssaoParam4 = static_cast<float>(va_arg(args, double));
      // The body takes two graph arguments, and both get the same handle.
      out->ssaoGraph2 = out->ssaoGraph;
      break;
    case FilterType_FloatColorScale:
      for (float& value : out->colorScale) value = static_cast<float>(va_arg(args, double));
      break;
    default:
      // Types without a case take no extra arguments, so nothing is read for them.
      break;
  }
  return 0;
}

// Reads the RGBA mix's selectors; -1 for a selector that names no channel.
int ReadBlendArgs(int type, va_list args, FilterArgs* out) {
  out->premultiplied = type >= BlendType_PremultipliedFirst ? 1 : 0;
  // The two RGBA mix types are the blends that carry variable arguments; the others leave the list
  // unread.
  if (type != BlendType_RgbaMix && type != BlendType_RgbaMixPremultiplied) return 0;
  for (int& selector : out->mixSelectors) {
    selector = va_arg(args, int);
    // Selectors run from 0 to kRgbaMixSelectorCount - 1. Checking here lets the body use them
    // without a range test.
    if (selector < 0 || selector >= kRgbaMixSelectorCount) return -1;
  }
  return 0;
}

// Runs once per pass with the same arguments, so a body that works differently from pass to pass
// has to look at the job, where passIndex and the handles change.
int RunFilterBody(FilterJob* job, const FilterArgs& a) {
  const int base = job->type >= FilterType_PremultipliedFirst ? job->type - 18 : job->type;
  const int pma = a.premultiplied;
  switch (base) {
    case FilterType_Mono:
      return Filter_Mono(job, a.monoCb, a.monoCr);
    case FilterType_Gauss:
      return Filter_Gauss(job, a.gaussPixelWidth, a.gaussStrength);
    case FilterType_DownScale:
      // Takes the step rounded by DownScaleStep during clipping, not the caller's raw divisor; the
      // rectangle was fitted with that same step.
      return Filter_DownScale(job, job->scaleStep);
    case FilterType_BrightClip:
      return Filter_BrightClip(job, a.brightClipCompare, a.brightClipThreshold, a.brightClipFill,
                               &a.brightClipFillColor, pma);
    case FilterType_BrightnessScale:
      return Filter_BrightnessScale(job, a.brightnessMin, a.brightnessMax, pma);
    case FilterType_Hsb:
      return Filter_Hsb(job, a.hsbMode, a.hsbHue, a.hsbSaturation, a.hsbBrightness, pma);
    case FilterType_Invert:
      return Filter_Invert(job, pma);
    case FilterType_Level:
      return Filter_Level(job, a.levelMin, a.levelMax, a.levelGamma, a.levelOutMin, a.levelOutMax, pma);
    case FilterType_TwoColor:
      return Filter_TwoColor(job, a.twoColorThreshold, &a.twoColorBelow, &a.twoColorAbove, pma);
    case FilterType_GradientMap:
      return Filter_GradientMap(job, a.gradientGraph, a.gradientReverse, pma);
    case FilterType_Replacement: {
      uint32_t target = 0, replacement = 0;
      // memcpy reads the four bytes as one 32-bit word without breaking the aliasing rules.
      std::memcpy(&target, &a.replaceTarget, 4);
      std::memcpy(&replacement, &a.replaceColor, 4);
      return Filter_Replacement(job, target, replacement, pma);
    }
    case FilterType_PremultipliedAlpha:
      return Filter_PremultipliedAlpha(job);
    case FilterType_InterpolatedAlpha:
      return Filter_InterpolatedAlpha(job);
    case FilterType_YuvToRgb:
    case FilterType_YuvToRgbUv:
    case FilterType_YuvToRgbAlpha:
    case FilterType_YuvToRgbUvAlpha:
      // The body gets no alpha flag. The four types differ for it in uvGraph, which is -1 for the
      // two without a UV graph, and in job->type.
      return Filter_YuvToRgb(job, a.uvGraph);
    case FilterType_Bicubic:
      return Filter_Bicubic(job, a.scaleWidth, a.scaleHeight);
    case FilterType_Lanczos3:
      return Filter_Lanczos3(job, a.scaleWidth, a.scaleHeight);
    case FilterType_Ssao:
      return Filter_Ssao(job, a.ssaoGraph, a.ssaoParams[0], a.ssaoParams[1], a.ssaoParams[2], a.ssaoParams[3],
                         a.ssaoColor, a.ssaoParam4, a.ssaoGraph2);
    case FilterType_FloatColorScale:
      return Filter_FloatColorScale(job, a.colorScale);
    default:
      return -1;
  }
}

// Blend and filter type numbers overlap, so isBlend must be tested before the type means anything.
int RunBody(FilterJob* job, const FilterArgs& a) {
  if (!job->isBlend) return RunFilterBody(job, a);
  if (job->type == BlendType_RgbaMix || job->type == BlendType_RgbaMixPremultiplied) {
    return Filter_RgbaMixBlend(job, a.mixSelectors[0], a.mixSelectors[1], a.mixSelectors[2], a.mixSelectors[3],
                               a.premultiplied);
  }
  return Filter_BasicBlend(job, a.premultiplied);
}

// The in-place down-scale empties its whole source rectangle before the result reaches it.
void ClearDownScaleSource(const FilterJob* job, int source) {
  BASEIMAGE clear;
  std::memset(&clear, 0, sizeof(clear));
  // Clearing is best effort: without memory the source keeps its pixels and the filter carries on.
  if (BaseImage_AllocARGB8(job->srcX2 - job->srcX1, job->srcY2 - job->srcY1, &clear) < 0) return;
  // Sized by pitch, not width, because a row may be longer than its pixels.
  std::memset(clear.pixels, 0, static_cast<size_t>(clear.pitch) * clear.height);
  if (GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &clear, nullptr, job->srcX1, job->srcY1, source) < 0) {
    Log_AddFormatUtf16(L"グラフィックフィルターの縮小元の消去に失敗しました Handle:0x%08x", source);
  }
  BaseImage_Free(&clear);
}

// The software renderer draws nothing in blend mode 14, so the draw screen takes the result as a
// plain copy, which is what that mode does on the hardware back ends: onto the current draw target
// and inside the draw area, as a draw there would land.
int StoreToSoftScreen(FilterJob* job) {
  const int target = DrawScreen_GetTarget();
  // A negative target stands for the main screen, which has no graph record, so the size then
  // comes from the screen mode.
  GraphHandleData* record = target >= 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
  int width = 0, height = 0;
  if (record != nullptr) {
    width = record->width;
    height = record->height;
  } else {
    ScreenMode_GetMainScreenSize(&width, &height);
  }
  int area[4] = {};
  DrawState_GetDrawArea(area);
  // Intersects the draw area with the target's surface, so that an area reaching past an edge
  // cannot lead the copy outside the pixels.
  const IntRect bounds = {std::max(area[0], 0), std::max(area[1], 0), std::min(area[2], width),
                          std::min(area[3], height)};
  IntRect rect = {job->destX, job->destY, job->destX + job->width, job->destY + job->height};
  Rect_ClipToRect(&rect, &bounds);
  // Nothing visible counts as success, as with a draw that is clipped away.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
  BASEIMAGE view;
  std::memset(&view, 0, sizeof(view));
  if (DrawScreen_LockRead(&rect, &view, -1, 0, 0, 1, 0) < 0) return -1;
  // The copy starts inside the result by the amount that was clipped off: with destX 20 and a draw
  // area starting at 50, column 30 of the result is the first one copied.
  const int result = BaseImage_CopyRect(rect.left - job->destX, rect.top - job->destY, rect.right - rect.left,
                                        rect.bottom - rect.top, 0, 0, &job->destImage, &view);
  // Must follow every successful lock, so the copy's result is kept and returned later instead of
  // returning at once.
  DrawScreen_UnlockRead();
  // Notes the write for a graph target; the main screen has no record to note it on.
  if (record != nullptr) MemImg_NotePixelsWritten(&record->memImage, rect.right - rect.left, rect.bottom - rect.top);
  return result;
}

// The caller's source and destination, which the pass loop changes per pass.
struct CallerHandles {
  int source;
  int dest;
};
// -1 outside a dispatch. Filter_DispatchV saves the old pair and puts it back, so a dispatch
// started inside another leaves the outer one's handles intact.
CallerHandles g_callerHandles = {-1, -1};

// Set only while Filter_ApplyMoviePlanes dispatches its conversion.
int g_yuvLimitedRange = 0;

// Clipping of the rectangle against the source and fitting into the destination. 1 when a
// rectangle remains.
bool ClipAndFit(FilterJob* job, int type, int isBlend, int sourceWidth, int sourceHeight, int destWidth,
                int destHeight, va_list* args) {
  // References into the job: every change below edits the rectangle that the passes will use.
  int& x1 = job->srcX1;
  int& y1 = job->srcY1;
  int& x2 = job->srcX2;
  int& y2 = job->srcY2;
  // Moving the left edge moves the destination and blend positions equally, so the surviving
  // pixels keep their places: x1 = -10 with destX = 5 becomes x1 = 0 and destX = 15.
  if (x1 < 0) {
    job->destX -= x1;
    job->blendX -= x1;
    x1 = 0;
  }
  if (y1 < 0) {
    job->destY -= y1;
    job->blendY -= y1;
    y1 = 0;
  }
  // Runs after the source clip, which may already have pushed destX up. What is still negative is
  // cut from the source: destX = -8 adds 8 to x1 and to blendX.
  if (job->destX < 0) {
    job->blendX -= job->destX;
    x1 -= job->destX;
    job->destX = 0;
  }
  if (job->destY < 0) {
    job->blendY -= job->destY;
    y1 -= job->destY;
    job->destY = 0;
  }
  if (x2 <= x1 || y2 <= y1) return false;
  if (x2 > sourceWidth) x2 = sourceWidth;
  if (y2 > sourceHeight) y2 = sourceHeight;
  // Start positions at or beyond an edge leave nothing to do. The blend position is only shifted
  // along with the others and is not compared with the blend graph's size here.
  if (x1 >= sourceWidth || y1 >= sourceHeight || x2 <= 0 || y2 <= 0 || job->destX >= destWidth ||
      job->destY >= destHeight) {
    return false;
  }
  int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return false;
  if (!isBlend && type == FilterType_DownScale) {
    // The divisor is the first variable argument and is needed for fitting, so it is consumed
    // here. The list comes by pointer so that ReadFilterArgs continues after it.
    const int step = DownScaleStep(va_arg(*args, int));
    job->scaleStep = step;
    // Compared in destination pixels, then scaled back to source pixels: 400 wide at step 4 with
    // destX 90 and a destination width of 100 needs 100 pixels but has 10, so w becomes 40.
    if (w / step + job->destX > destWidth) {
      w = (destWidth - job->destX) * step;
      x2 = x1 + w;
    }
    if (h / step + job->destY > destHeight) {
      h = (destHeight - job->destY) * step;
      y2 = y1 + h;
    }
  } else {
    // The other types are fitted one source pixel to one destination pixel.
    if (w + job->destX > destWidth) {
      w = destWidth - job->destX;
      x2 = x1 + w;
    }
    if (h + job->destY > destHeight) {
      h = destHeight - job->destY;
      y2 = y1 + h;
    }
  }
  return w > 0 && h > 0;
}

// A view of a rectangle of a software graph whose memory image the work images' reads and
// transfers copy row by row unchanged (32-bit ARGB, no palette): filtering it in place is what
// reading, filtering and transferring back would do. The image it lies in, or null.
MEMIMG* ViewOfGraph(int handle, const IntRect& rect, BASEIMAGE* view) {
  if (handle < 0 || ShadowMapHandle_IsShadowMap(handle)) return nullptr;
  GraphHandleData* record = GraphHandle_GetRecord(handle, 0);
  // Textures and cube maps are refused, as are graphs without a valid memory image; those go
  // through a copy instead.
  if (record == nullptr || record->orig == nullptr || GraphOrig_IsTexture(record->orig) ||
      record->orig->format.cubeMapFlag || !MemImg_IsValid(&record->memImage)) {
    return nullptr;
  }
  // The view does no clipping of its own, so a rectangle reaching outside the graph is refused.
  if (rect.left < 0 || rect.top < 0 || rect.right > record->width || rect.bottom > record->height ||
      rect.right <= rect.left || rect.bottom <= rect.top) {
    return nullptr;
  }
  const MemImgBase* base = record->memImage.base;
  if (base->paletteFlag || !base->alphaFlag || base->colorType != MemImgColor_32) return nullptr;
  ColorData work;
  std::memset(&work, 0, sizeof(work));
  ColorData_SetARGB8(&work);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // Both directions must be plain copies. If either one converted pixels, working directly on the
  // graph's memory would give another result than reading and transferring back.
  if (Pixels_ConvertBltPath(&work, base->colorData, false, nullptr, width, height, 0, 0, kDitherNone, 0, 0, 0, 1) !=
          PixelConvertPath::kSameLayout ||
      Pixels_ConvertBltPath(base->colorData, &work, false, nullptr, width, height, 0, 0, 0, 0, 0, 0, 0) !=
          PixelConvertPath::kSameLayout) {
    return nullptr;
  }
  std::memset(view, 0, sizeof(*view));
  view->format = work;
  view->width = width;
  view->height = height;
  view->pitch = base->pitch;
  // Top-left pixel of the rectangle, at 4 bytes per pixel: left 3, top 2 and a pitch of 1024 give
  // an offset of 2060 bytes. The view borrows this memory and must not be freed as an image.
  view->pixels = record->memImage.pixels + static_cast<intptr_t>(rect.top) * base->pitch + 4 * rect.left;
  return &record->orig->memImage;
}

bool Overlap(const BASEIMAGE& a, const BASEIMAGE& b) {
  // The end lies just past the last pixel of the last row, so padding after it does not count.
  // Address ranges are compared, not pixels: two side-by-side rectangles of one graph interleave
  // row by row and count as overlapping.
  const uint8_t* aEnd = a.pixels + static_cast<intptr_t>(a.height - 1) * a.pitch + 4 * a.width;
  const uint8_t* bEnd = b.pixels + static_cast<intptr_t>(b.height - 1) * b.pitch + 4 * b.width;
  return a.pixels < bEnd && b.pixels < aEnd;
}

// A source of the body: a view where its graph allows and the destination view does not
// overlap it (or is the very same pixels, for a body that may run in place), else a copy.
bool AcquireSource(int handle, const IntRect& area, const BASEIMAGE* destView, bool samePixel, BASEIMAGE* image,
                   int* isView) {
  *isView = 0;
  BASEIMAGE view;
  if (ViewOfGraph(handle, area, &view) != nullptr) {
    // In-place work needs the same start, pitch and size. A rectangle shifted by even one pixel
    // would have the body read pixels it had already overwritten.
    const bool inPlace = destView != nullptr && samePixel && view.pixels == destView->pixels &&
                         view.pitch == destView->pitch && view.width == destView->width &&
                         view.height == destView->height;
    if (destView == nullptr || inPlace || !Overlap(view, *destView)) {
      *image = view;
      *isView = 1;
      return true;
    }
  }
  // The fallback is an image of its own, which must be freed; isView stays 0 to say so.
  return GraphImage_ReadRectToBaseImage(handle, image, &area) == 0;
}

}  // namespace

int Filter_UsesHardware(const FilterJob*) {
  return g_GraphicsSystem.shaderSupport == 1 &&
         (g_GraphicsApiType == GraphicsApi_D3D9 || g_GraphicsApiType == GraphicsApi_D3D11);
}

// Returns -1 for a bad handle, rectangle, type or argument and when preparing a pass fails, and 0
// when clipping leaves nothing. 0 otherwise means that every pass was run: a body's own failure is
// logged and handed to Filter_CopyPassResult_PF, not returned.
int Filter_DispatchV(int isBlend, int source, int blendGraph, int dest, int blendRatio, int type, int x1, int y1,
                     int x2, int y2, int blendX, int blendY, int useBlendPos, int blendX2, int blendY2,
                     int useBlendEnd, int destX, int destY, va_list args) {
  FilterJob job;
  std::memset(&job, 0, sizeof(job));
  int sourceWidth = 0, sourceHeight = 0, destWidth = 0, destHeight = 0;
  if (ResolveHandle(source, 1, &job.sourceRecord, &sourceWidth, &sourceHeight) < 0) return -1;
  // The draw screen is not a graph, so destRecord stays null and the main screen's size bounds the
  // result.
  if (dest == kFilterDrawScreen) {
    ScreenMode_GetMainScreenSize(&destWidth, &destHeight);
  } else if (ResolveHandle(dest, 0, &job.destRecord, &destWidth, &destHeight) < 0) {
    return -1;
  }
  const int drawTarget = DrawScreen_GetTarget();
  // Recorded only for a multisampled target; otherwise the field stays null.
  if (drawTarget >= 0 && GraphHandle_IsMultisampled(drawTarget)) {
    job.drawTargetRecord = GraphHandle_GetRecord(drawTarget, 0);
  }
  // An empty rectangle from the caller is an error, unlike one that becomes empty through
  // clipping, which returns 0 further down.
  if (x2 <= x1 || y2 <= y1) return -1;
  if (isBlend) {
    job.blendRecord = GraphHandle_GetRecord(blendGraph, 0);
    if (job.blendRecord == nullptr || job.blendRecord->orig == nullptr) return -1;
    if (type < 0 || type >= kBlendTypeCount) return -1;
    if (job.blendRecord->orig->movieHandle != -1) {
      Movie_UpdateFrame(job.blendRecord->orig->movieHandle, 0);
      // Fetched again because the movie update may have moved or dropped the record.
      job.blendRecord = GraphHandle_GetRecord(blendGraph, 0);
      if (job.blendRecord == nullptr) return -1;
    }
  } else if (type < 0 || type >= kFilterTypeCount) {
    return -1;
  }
  // Clamped before scaling: 300 gives 1.0 and -5 gives 0.
  job.blendRatio = (blendRatio < 0 ? 0 : (blendRatio > 255 ? 255 : blendRatio)) / 255.0f;
  job.srcX1 = x1;
  job.srcY1 = y1;
  job.srcX2 = x2;
  job.srcY2 = y2;
  job.destX = destX;
  job.destY = destY;
  job.blendX = blendX;
  job.blendY = blendY;
  // Must be set before ClipAndFit, which replaces it for the down-scale. Other types keep 1 and so
  // are not scaled.
  job.scaleStep = 1;
  va_list local;
  // ClipAndFit and the argument readers advance this one copy in turn, so the readers start where
  // clipping stopped. Each way out after this point needs its va_end.
  va_copy(local, args);
  if (!ClipAndFit(&job, type, isBlend, sourceWidth, sourceHeight, destWidth, destHeight, &local)) {
    va_end(local);
    return 0;
  }
  FilterArgs filterArgs;
  std::memset(&filterArgs, 0, sizeof(filterArgs));
  job.linearSampling = FilterOption_PointSampling == 0 ? 1 : 0;
  job.outputBlendMode = source == dest ? 0 : FilterOption_OutputBlendMode;
  job.isBlend = isBlend ? 1 : 0;
  job.type = type;
  job.blendHandle = isBlend ? blendGraph : -1;
  job.useBlendPos = useBlendPos;
  job.blendX2 = blendX2;
  job.blendY2 = blendY2;
  job.useBlendEnd = useBlendEnd;
  // Copied into the job because the global is reset as soon as the movie conversion returns.
  job.yuvLimitedRange = g_yuvLimitedRange;
  const int readResult = isBlend ? ReadBlendArgs(type, local, &filterArgs)
                                 : ReadFilterArgs(&job, type, sourceWidth, sourceHeight, local, &filterArgs);
  va_end(local);
  if (readResult < 0) return -1;

  // A queued model reaches the device before the filter's passes.
  MV1_FlushDeferredDraw();
  // passCount is still 0 from the memset and nothing else here sets it, so this call decides how
  // often the loop runs.
  Filter_BeginPasses_PF(&job, &filterArgs);
  const CallerHandles saved = g_callerHandles;
  g_callerHandles = {source, dest};
  int current = source, output = -1, lastResult = -1, pass = 0;
  for (; pass < job.passCount; ++pass) {
    // The previous round left its own handles in the job. The pass target is chosen from the
    // caller's source and destination, so they are put back first.
    job.sourceHandle = source;
    job.destHandle = dest;
    // The pass target depends on how many passes remain, this one included.
    job.passIndex = pass;
    // May redirect both handles, which is why they go in by address. A failure leaves the loop
    // early, with pass below passCount.
    if (Filter_PreparePassTarget_PF(&job, &current, &output) < 0) break;
    GraphHandleData* unused = nullptr;
    int width = 0, height = 0;
    // Checks that the chosen output still resolves; the record and size it returns are not used.
    if (output != kFilterDrawScreen && ResolveHandle(output, 0, &unused, &width, &height) < 0) break;
    job.sourceHandle = current;
    job.destHandle = output;
    job.passIndex = pass;
    lastResult = RunBody(&job, filterArgs);
    // A failed body does not stop the loop; the remaining passes still run, and lastResult keeps
    // the result of the latest one.
    if (lastResult < 0) {
      Log_AddFormatUtf16(L"グラフィックフィルターの処理に失敗しました Type:%d Blend:%d Pass:%d", type, job.isBlend,
                         pass);
    }
    // In the hardware case the source is emptied once the first pass has read it. Otherwise
    // FilterJob_StoreResult does this, before it writes the result.
    if (job.downScaleInPlace && source == dest && pass == 0 && Filter_UsesHardware(&job)) {
      ClearDownScaleSource(&job, source);
    }
    // What this pass wrote is what the next one reads.
    current = output;
  }
  // Reached after an early break too, so the state begun before the loop is ended in both cases.
  Filter_EndPasses_PF();
  // The final copy needs the caller's handles again; the output of the last pass is given
  // separately.
  job.sourceHandle = source;
  job.destHandle = dest;
  Filter_CopyPassResult_PF(&job, output, lastResult);
  g_callerHandles = saved;
  // The two counts differ only when the loop was left by a break.
  return pass == job.passCount ? 0 : -1;
}

int Filter_Dispatch(int isBlend, int source, int blendGraph, int dest, int blendRatio, int type, int x1, int y1,
                    int x2, int y2, int blendX, int blendY, int useBlendPos, int blendX2, int blendY2,
                    int useBlendEnd, int destX, int destY, ...) {
  va_list args;
  va_start(args, destY);
  const int result = Filter_DispatchV(isBlend, source, blendGraph, dest, blendRatio, type, x1, y1, x2, y2, blendX,
                                      blendY, useBlendPos, blendX2, blendY2, useBlendEnd, destX, destY, args);
  va_end(args);
  return result;
}

// Filters the whole graph in place. With source and destination equal, the output blend mode
// option has no effect.
int Filter_Apply(int graph, int type, ...) {
  int width = 0, height = 0;
  if (GraphHandle_GetSize(graph, &width, &height) < 0) return -1;
  va_list args;
  va_start(args, type);
  const int result =
      Filter_DispatchV(0, graph, -1, graph, 0, type, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

// Filters the whole source to the destination's top-left corner; what does not fit is clipped.
int Filter_ApplyBlt(int source, int dest, int type, ...) {
  int width = 0, height = 0;
  if (GraphHandle_GetSize(source, &width, &height) < 0) return -1;
  va_list args;
  va_start(args, type);
  const int result =
      Filter_DispatchV(0, source, -1, dest, 0, type, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

// x2 and y2 are exclusive: 0 to 64 covers 64 pixels. Sizes are not looked up first, because the
// dispatch clips the rectangle against both graphs.
int Filter_ApplyRectBlt(int source, int dest, int x1, int y1, int x2, int y2, int destX, int destY, int type,
                        ...) {
  va_list args;
  va_start(args, type);
  const int result =
      Filter_DispatchV(0, source, -1, dest, 0, type, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0, destX, destY, args);
  va_end(args);
  return result;
}

int Filter_ApplyMoviePlanes(int yGraph, int uvGraph, int dest, int sideBySideAlpha) {
  int width = 0, height = 0;
  if (GraphHandle_GetSize(yGraph, &width, &height) < 0) return -1;
  // With alpha stored beside the picture, half of the Y graph's width is the picture: 1280 gives a
  // rectangle 640 wide. The UV graph is still checked against the full Y graph.
  if (sideBySideAlpha) width /= 2;
  const int type = sideBySideAlpha ? FilterType_YuvToRgbUvAlpha : FilterType_YuvToRgbUv;
  // Must be set before the dispatch, which copies it into the job, and be 0 again afterwards, or
  // the next plain conversion would run with it set too.
  g_yuvLimitedRange = 1;
  const int result =
      Filter_Dispatch(0, yGraph, -1, dest, 0, type, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, uvGraph);
  g_yuvLimitedRange = 0;
  return result;
}

int FilterJob_AcquireImages(FilterJob* job, int freshDest, int width, int height, const IntRect* area) {
  job->width = job->srcX2 - job->srcX1;
  job->height = job->srcY2 - job->srcY1;
  // A size from the caller replaces the rectangle's, for results that are not as large as their
  // source. If either number is negative, the rectangle's size stays.
  if (width >= 0 && height >= 0) {
    job->width = width;
    job->height = height;
  }
  // Cleared before anything can fail, so that FilterJob_ReleaseImages can run after a partial
  // acquire.
  std::memset(&job->sourceImage, 0, sizeof(BASEIMAGE));
  std::memset(&job->blendImage, 0, sizeof(BASEIMAGE));
  std::memset(&job->destImage, 0, sizeof(BASEIMAGE));
  job->sourceIsView = job->blendIsView = 0;
  job->destMemImage = nullptr;
  const IntRect sourceRect = {job->srcX1, job->srcY1, job->srcX2, job->srcY2};
  const IntRect* readArea = area != nullptr ? area : &sourceRect;
  const IntRect destRect = {job->destX, job->destY, job->destX + job->width, job->destY + job->height};
  // kFilterDestFilled doubles as the mask for the destination bits; kFilterSamePixel is tested
  // separately.
  const int destUse = freshDest & kFilterDestFilled;
  // The in-place down-scale empties its source after the body, which would empty a result
  // written in place as well.
  const bool clearsSource = job->downScaleInPlace && g_callerHandles.source == g_callerHandles.dest;
  // Only a destination that is read first or filled completely may be a view. One that is fresh
  // but perhaps not filled needs zeroed pixels, and a view would show the graph's old ones where
  // the body skips.
  if ((destUse == kFilterDestRead || destUse == kFilterDestFilled) && !clearsSource) {
    job->destMemImage = ViewOfGraph(job->destHandle, destRect, &job->destImage);
  }
  const BASEIMAGE* destView = job->destMemImage != nullptr ? &job->destImage : nullptr;
  // The destination view is settled first because the source may be a view only if it does not
  // clash with it.
  bool ok = AcquireSource(job->sourceHandle, *readArea, destView, (freshDest & kFilterSamePixel) != 0,
                          &job->sourceImage, &job->sourceIsView);
  if (ok && job->isBlend) {
    // The blend graph is read over the same area as the source, and it never shares the
    // destination's pixels, whatever flags the body passed.
    ok = AcquireSource(job->blendHandle, *readArea, destView, false, &job->blendImage, &job->blendIsView);
  }
  if (ok && destView == nullptr && (freshDest & kFilterDestFresh)) {
    ok = BaseImage_AllocARGB8(job->width, job->height, &job->destImage) == 0;
    // Pixels a body skips must not carry what the heap held: transparent black is all zero bytes.
    if (ok && destUse != kFilterDestFilled) {
      std::memset(job->destImage.pixels, 0, static_cast<size_t>(job->destImage.pitch) * job->height);
    }
  } else if (ok && destView == nullptr) {
    // The body builds on the existing pixels, so they are read when no view of them could be had.
    ok = GraphImage_ReadRectToBaseImage(job->destHandle, &job->destImage, &destRect) == 0;
  }
  if (ok) return 0;
  FilterJob_ReleaseImages(job);
  return -1;
}

namespace {

// A view's pixels belong to the graph, so the view is only forgotten; an owned image is freed.
void ReleaseImage(BASEIMAGE* image, int isView) {
  if (isView) {
    std::memset(image, 0, sizeof(*image));
  } else {
    BaseImage_Free(image);
  }
}

}  // namespace

void FilterJob_ReleaseImages(FilterJob* job) {
  ReleaseImage(&job->sourceImage, job->sourceIsView);
  ReleaseImage(&job->blendImage, job->blendIsView);
  // A set destMemImage is what marks the destination as a view, so it must be cleared after this
  // call, not before.
  ReleaseImage(&job->destImage, job->destMemImage != nullptr);
  job->sourceIsView = job->blendIsView = 0;
  job->destMemImage = nullptr;
}

int FilterJob_StoreResult(FilterJob* job) {
  ReleaseImage(&job->sourceImage, job->sourceIsView);
  ReleaseImage(&job->blendImage, job->blendIsView);
  job->sourceIsView = job->blendIsView = 0;
  // Must come before the result is written, or it would wipe it. The caller's handles are compared
  // because the job's own change from pass to pass. Only the first pass reads the original source.
  if (job->downScaleInPlace && job->passIndex == 0 && g_callerHandles.source == g_callerHandles.dest) {
    ClearDownScaleSource(job, g_callerHandles.source);
  }
  if (job->destMemImage != nullptr) {
    // The result is already in place.
    MemImg_NotePixelsWritten(job->destMemImage, job->width, job->height);
    // For a view this only drops the borrowed pointers; the graph keeps the result.
    FilterJob_ReleaseImages(job);
    return 0;
  }
  if (job->destImage.pixels == nullptr) return 0;
  int result = 0;
  if (job->destHandle == kFilterDrawScreen && !GraphicsCaps_HardwareActive()) {
    result = StoreToSoftScreen(job);
  } else if (job->destHandle == kFilterDrawScreen) {
    int mode = 0, param = 0;
    // The user's blend mode is saved and put back around the draw, so the filter leaves the draw
    // state as it was.
    DrawState_GetBlendMode(&mode, &param);
    DrawState_SetBlendMode(14, 255);
    result = Draw2D_BaseImage(job->destX, job->destY, &job->destImage);
    DrawState_SetBlendMode(mode, param);
  } else {
    const IntRect rect = {0, 0, job->width, job->height};
    result = GraphImage_TransferBaseImage(&rect, job->destX, job->destY, job->destHandle, &job->destImage, nullptr,
                                          0, 0, 0, 0);
  }
  if (result < 0) {
    Log_AddFormatUtf16(L"グラフィックフィルターの結果の書き込みに失敗しました Handle:0x%08x", job->destHandle);
  }
  BaseImage_Free(&job->destImage);
  // Every path returns 0; a failed write shows only in the log.
  return 0;
}

int Filter_ResetShaderHandles() {
  // The handles go first: forgetting them alone would leak them, and their delete notifications
  // would later write -1 over whatever the entries hold by then.
  for (int slot = 0; slot < kFilterShaderCacheWords; ++slot) {
    // This slot holds a number that could look like a live handle, so it must not reach the delete
    // calls.
    if (slot == kFilterLevelGammaValueSlot) continue;
    const int handle = FilterShaderCache[slot];
    const int kind = handle >= 0 ? (handle & HandleTypeMask) >> HandleTypeShift : -1;
    // Deletes only shaders and graphs that still exist; an entry may outlive the object it names.
    if ((kind == HandleType_Shader || kind == HandleType_Graph) && Handle_LookupNoLock(handle) != nullptr) {
      Handle_SetDeleteNotify(handle, nullptr);
      // Graphs have their own delete function, while shaders go through the general one.
      if (kind == HandleType_Graph) {
        GraphHandle_Delete(handle);
      } else {
        Handle_Delete(handle);
      }
    }
  }
  // Also empties the gamma value slot skipped above. FilterWorkTargetCache is left alone.
  std::memset(FilterShaderCache, 0xFF, sizeof(FilterShaderCache));
  return 0;
}

void Filter_ChoosePassSlots(const FilterJob* job, bool destinationNeedsWork, int* targetSlot, int* sourceSlot) {
  // Alternates two work targets so that no pass reads the one it writes. With a work target in use
  // and 2 passes, pass 0 writes slot 0 from slot 1, and pass 1 writes slot 1, or -1 for none, from
  // slot 0. The last pass never takes the slot 0 target, since passCount - 1 and passCount differ
  // in parity.
  const bool pingPong = job->useWorkTarget && (job->passIndex % 2) == (job->passCount % 2);
  *targetSlot = pingPong ? 0 : (destinationNeedsWork ? 1 : -1);
  *sourceSlot = pingPong ? 1 : 0;
}

void Filter_FitWorkTargetSize(const FilterJob* job, int* width, int* height) {
  // Guards the divisions below against a step of 0.
  const int scale = job->scaleStep > 0 ? job->scaleStep : 1;
  // Right edge of the result: destX 10, a source 640 wide and step 4 give 170. The sizes passed in
  // are only ever raised, never lowered.
  const int right = job->destX + (job->srcX2 - job->srcX1) / scale;
  const int bottom = job->destY + (job->srcY2 - job->srcY1) / scale;
  if (*width < right) *width = right;
  if (*height < bottom) *height = bottom;
}

bool Filter_NeedsGathering(const GraphHandleData* graph) {
  // A single piece starting at 0,0 is already whole. The count is tested first, so drawPieces[0]
  // is read only when there is exactly one piece. A null graph needs no gathering.
  return graph != nullptr && (graph->drawPieceCount != 1 || graph->drawPieces[0].sourceX != 0 ||
                              graph->drawPieces[0].sourceY != 0);
}

int Filter_SizeExponent(int size) {
  // Finds the smallest power of two that holds the size: 640 gives 10 (1024), 512 gives 9, and 1
  // or less gives 0. The limit is tested before the shift, so the shift never goes past 1 << 30.
  int exponent = 0;
  while (exponent < 31 && (1 << exponent) < size) ++exponent;
  return exponent;
}

}  // namespace DiVod
