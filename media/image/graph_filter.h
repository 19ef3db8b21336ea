#pragma once

// Graph filters and blends: the public entry points, the dispatcher that checks handles, clips
// the rectangle, reads each type's variable arguments into FilterArgs and runs the passes, and
// the software bodies' work images. Every body chooses its own path: the library's shaders when
// a Direct3D device runs them (Filter_UsesHardware), otherwise software over 32-bit BGRA work
// images, whatever kind of graph the handles name.

#include <cstdarg>
#include <cstdint>

#include "media/graphics/rect_clip.h"
#include "media/image/base_image.h"
#include "media/image/color_value.h"

namespace DiVod {

struct GraphHandleData;
struct MEMIMG;

// Filter types (isBlend 0); 21-28 are types 3-10 on premultiplied-alpha images.
enum FilterType : int {
  FilterType_Mono = 0,
  FilterType_Gauss = 1,
  FilterType_DownScale = 2,
  FilterType_BrightClip = 3,
  FilterType_BrightnessScale = 4,
  FilterType_Hsb = 5,
  FilterType_Invert = 6,
  FilterType_Level = 7,
  FilterType_TwoColor = 8,
  FilterType_GradientMap = 9,
  FilterType_Replacement = 10,
  FilterType_PremultipliedAlpha = 11,
  FilterType_InterpolatedAlpha = 12,
  FilterType_YuvToRgb = 13,
  FilterType_YuvToRgbUv = 14,
  FilterType_YuvToRgbAlpha = 15,
  FilterType_YuvToRgbUvAlpha = 16,
  FilterType_Bicubic = 17,
  FilterType_Lanczos3 = 18,
  FilterType_Ssao = 19,
  FilterType_FloatColorScale = 20,
  FilterType_PremultipliedFirst = 21,
  FilterType_Last = 28,
};
constexpr int kFilterTypeCount = 29;
constexpr int kBlendTypeCount = 34;
constexpr int kFilterDrawScreen = -2;

struct FilterJob {
  int linearSampling;
  int outputBlendMode;
  int isBlend;
  int type;
  int sourceHandle;
  int blendHandle;
  int destHandle;
  int downScaleInPlace;
  float blendRatio;
  int passIndex;
  int srcX1, srcY1, srcX2, srcY2;
  int scaleStep;
  int blendX, blendY;
  int useBlendPos;
  int blendX2, blendY2;
  int useBlendEnd;
  int destX, destY;
  int passCount;
  int useWorkTarget;
  int width, height;
  BASEIMAGE sourceImage, blendImage, destImage;
  GraphHandleData* sourceRecord;
  GraphHandleData* destRecord;
  GraphHandleData* blendRecord;
  GraphHandleData* drawTargetRecord;
  // Work images that are views into a software graph's own pixels rather than copies: never
  // freed, and a destination view (destMemImage, the memory image it lies in) is the result in
  // place.
  int sourceIsView, blendIsView;
  MEMIMG* destMemImage;
  // The YUV conversion's planes are at limited range (a movie's): the hardware conversion
  // stretches them to full range in its constants.
  int yuvLimitedRange;
};

// Replacement colours: blue, green, red, alpha in that order (blue in the low byte as a uint32).
struct FilterBgra {
  uint8_t blue, green, red, alpha;
};

struct FilterArgs {
  int gaussPixelWidth;
  float gaussStrength;
  int brightClipCompare;
  float brightClipThreshold;
  int brightClipFill;
  ColorF brightClipFillColor;
  int brightnessMin, brightnessMax;
  int hsbMode;
  float hsbHue, hsbSaturation, hsbBrightness;
  float monoCb, monoCr;
  float levelMin, levelMax, levelGamma, levelOutMin, levelOutMax;
  float twoColorThreshold;
  ColorF twoColorBelow, twoColorAbove;
  int gradientGraph, gradientReverse;
  int uvGraph;
  int scaleWidth, scaleHeight;
  FilterBgra replaceTarget, replaceColor;
  int ssaoGraph;
  float ssaoParams[4];
  int ssaoColor;
  float ssaoParam4;
  int ssaoGraph2;
  float colorScale[8];
  // Blend jobs: the RGBA-mix selectors and the premultiplied flag of both kinds of job.
  int mixSelectors[4];
  int premultiplied;
};

// The shader handles of the hardware bodies, with the level filter's gamma texture and gamma
// among them; -1 where none is made.
constexpr int kFilterShaderCacheWords = 638;
extern int32_t FilterShaderCache[kFilterShaderCacheWords];

// FilterShaderCache slots that hold no shader: the level filter's 256 x 1 gamma lookup graph and
// the gamma it was made for (float bits).
constexpr int kFilterLevelGammaGraphSlot = 27;
constexpr int kFilterLevelGammaValueSlot = 28;

// The shader file names of the hardware bodies, one table per API, by shader number (null where
// a number has no shader).
struct FilterShaderNameTables {
  const char* d3d9[84];
  const char* d3d11[88];
};
extern const FilterShaderNameTables FilterShaderNames;

// The work render targets of the hardware passes, by key (power-of-two size exponents 0-17,
// float format, slot); -1 where none is made. Each entry is its graph's delete notification.
constexpr int kFilterWorkTargetExponents = 18;
struct FilterWorkTargetTables {
  int32_t d3d9[2592];
  int32_t d3d11[1296];
};
extern FilterWorkTargetTables FilterWorkTargetCache;
// The smallest e with 2^e >= size (0 for size <= 1).
int Filter_SizeExponent(int size);

// The work-target slots of a hardware pass: the slot it draws into (-1: the destination itself)
// and the slot a gathered source goes into. A ping-pong pass (an even number of passes left, this
// one included, with work targets in use) draws into slot 0 and reads slot 1; otherwise a
// destination that needs a work target takes slot 1.
void Filter_ChoosePassSlots(const FilterJob* job, bool destinationNeedsWork, int* targetSlot, int* sourceSlot);
// A work target's size grown to hold the result, which is drawn at the destination position.
void Filter_FitWorkTargetSize(const FilterJob* job, int* width, int* height);
// A graph that must be gathered into a work target before a pass reads it: more than one piece,
// or one that does not start at its texture's origin.
bool Filter_NeedsGathering(const GraphHandleData* graph);

// Library options, 0 at load; nothing in the library writes them.
extern int FilterOption_PointSampling;
extern int FilterOption_OutputBlendMode;

// Public entry points: 0, or -1 on refusal.
int Filter_Apply(int graph, int type, ...);
int Filter_ApplyBlt(int source, int dest, int type, ...);
int Filter_ApplyRectBlt(int source, int dest, int x1, int y1, int x2, int y2, int destX, int destY, int type,
                        ...);
// A movie's limited-range Y and UV planes converted into dest: the whole Y graph, or with
// sideBySideAlpha its left half with the right half as alpha (types 14 and 16).
int Filter_ApplyMoviePlanes(int yGraph, int uvGraph, int dest, int sideBySideAlpha);
int Filter_Dispatch(int isBlend, int source, int blendGraph, int dest, int blendRatio, int type, int x1, int y1,
                    int x2, int y2, int blendX, int blendY, int useBlendPos, int blendX2, int blendY2,
                    int useBlendEnd, int destX, int destY, ...);
int Filter_DispatchV(int isBlend, int source, int blendGraph, int dest, int blendRatio, int type, int x1, int y1,
                     int x2, int y2, int blendX, int blendY, int useBlendPos, int blendX2, int blendY2,
                     int useBlendEnd, int destX, int destY, va_list args);

// How a body uses its destination work image (the freshDest argument of FilterJob_AcquireImages):
// read from the destination, or fresh (transparent black); a fresh one whose every pixel the body
// writes needs no clearing. Where each pixel comes from the same source pixel alone the body may
// filter in place, the source being the destination itself.
constexpr int kFilterDestRead = 0;
constexpr int kFilterDestFresh = 1;
constexpr int kFilterDestFilled = 3;
constexpr int kFilterSamePixel = 4;

// Software work images: width and height below 0 take the source rectangle's size; area (null:
// the source rectangle) is what is read from the source. A fresh destination starts transparent
// black. Where a software graph holds its pixels as the work images do, the images are views of
// them instead of copies (the destination only when the body reads it or fills it). 0, or -1
// with every work image released.
int FilterJob_AcquireImages(FilterJob* job, int freshDest, int width, int height, const IntRect* area);
// Frees the work images the job owns (views are left alone) and forgets them all.
void FilterJob_ReleaseImages(FilterJob* job);
// Releases the source images and puts the destination image into place. Always 0; a failed
// transfer is logged.
int FilterJob_StoreResult(FilterJob* job);
int Filter_ResetShaderHandles();

// 1 when this job's body takes the hardware path: a Direct3D back end runs the library's shaders
// (each has a body for every filter and blend type).
int Filter_UsesHardware(const FilterJob* job);

// Luminance in 12-bit fixed point: the weights add up to 4094.
inline int Filter_Luma12(int red, int green, int blue) { return 1224 * red + 2404 * green + 466 * blue; }

// Bodies, one call per pass: 0 or -1.
int Filter_Mono(FilterJob* job, float cb, float cr);
int Filter_Gauss(FilterJob* job, int pixelWidth, float strength);
int Filter_DownScale(FilterJob* job, int step);
int Filter_BrightClip(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                      int premultiplied);
int Filter_BrightnessScale(FilterJob* job, int minimum, int maximum, int premultiplied);
int Filter_Hsb(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied);
int Filter_Invert(FilterJob* job, int premultiplied);
int Filter_Level(FilterJob* job, float minimum, float maximum, float gamma, float outMin, float outMax,
                 int premultiplied);
int Filter_TwoColor(FilterJob* job, float threshold, const ColorF* below, const ColorF* above, int premultiplied);
int Filter_GradientMap(FilterJob* job, int gradientGraph, int reverse, int premultiplied);
int Filter_Replacement(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied);
int Filter_PremultipliedAlpha(FilterJob* job);
int Filter_InterpolatedAlpha(FilterJob* job);
int Filter_YuvToRgb(FilterJob* job, int uvGraph);
int Filter_Bicubic(FilterJob* job, int width, int height);
int Filter_Lanczos3(FilterJob* job, int width, int height);
int Filter_Ssao(FilterJob* job, int graph, float p0, float p1, float p2, float p3, int colour, float p4,
                int graph2);
int Filter_FloatColorScale(FilterJob* job, const float* values);

// The pass framework: a switch on the graphics API. Without a hardware body for the job it plans
// the software run: two passes for the Gauss filter, else one; each pass writes the destination.
int Filter_BeginPasses_PF(FilterJob* job, const FilterArgs* args);
int Filter_PreparePassTarget_PF(FilterJob* job, int* passSource, int* passTarget);
int Filter_CopyPassResult_PF(FilterJob* job, int target, int result);
int Filter_EndPasses_PF();

// Per-API entry points of the hardware bodies.
int Filter_Mono_PF(FilterJob* job, float cb, float cr);
int Filter_Gauss_PF(FilterJob* job, int kernelSize, float strength, const float* weights);
int Filter_DownScale_PF(FilterJob* job, int step);
int Filter_BrightClip_PF(FilterJob* job, int compare, float threshold, int fill, const ColorF* fillColor,
                         int premultiplied);
int Filter_BrightnessScale_PF(FilterJob* job, int minimum, int maximum, int premultiplied);
int Filter_Hsb_PF(FilterJob* job, int mode, float hue, float saturation, float brightness, int premultiplied);
int Filter_Invert_PF(FilterJob* job, int premultiplied);
int Filter_Level_PF(FilterJob* job, float minimum, float maximum, float gamma, float outMin, float outMax,
                    int premultiplied);
int Filter_TwoColor_PF(FilterJob* job, float threshold, const ColorF* below, const ColorF* above,
                       int premultiplied);
int Filter_GradientMap_PF(FilterJob* job, int gradientGraph, int reverse, int premultiplied);
int Filter_Replacement_PF(FilterJob* job, uint32_t target, uint32_t replacement, int premultiplied);
int Filter_PremultipliedAlpha_PF(FilterJob* job);
int Filter_InterpolatedAlpha_PF(FilterJob* job);
int Filter_YuvToRgb_PF(FilterJob* job, int uvGraph);
int Filter_Bicubic_PF(FilterJob* job, int width, int height);
int Filter_Lanczos3_PF(FilterJob* job, int width, int height);
int Filter_Ssao_PF(FilterJob* job, int graph, float p0, float p1, float p2, float p3, int colour, float p4,
                   int graph2);
int Filter_FloatColorScale_PF(FilterJob* job, const float* values);

}  // namespace DiVod
