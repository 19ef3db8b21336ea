#pragma once

// The draw settings block and the draw target block of the graphics system state, and the
// snapshot that saves and re-applies the whole draw setting as one record. The software renderer
// keeps its own copies of blend mode, brightness and clip rectangle; the setters forward to it.

#include <cstdint>

#include "media/graphics/rect_clip.h"
#include "media/model/math_types.h"

namespace DiVod {

struct MEMIMG;

constexpr int kTextureStageCount = 16;

// Screen values of the draw target.
constexpr int kDrawTargetBackScreen = -2;
constexpr int kDrawTargetFrontScreen = -4;
constexpr int kDrawTargetStoredSize = -6;

struct DepthSettings {
  int use, write, compareFunction, bias;
};

struct DrawSettingsBlock {
  int blendMode;
  int blendParam;       // 0-255
  uint32_t brightness;  // 0x00RRGGBB
  int colorAdd[3];
  float colorAddF[3];
  int alphaTestMode;  // -1: the back end's default test
  int alphaTestRef;
  int sampleMode;
  int maxAnisotropy;
  int blendGraph;  // -1: none
  int blendGraphBorderParam, blendGraphBorderRange;
  // The blend graph's image when the software renderer draws, else null.
  MEMIMG* softBlendImage;
  int addressU[kTextureStageCount], addressV[kTextureStageCount], addressW[kTextureStageCount];
  int fogEnable, fogMode;
  uint32_t fogColor;
  float fogStart, fogEnd;
  DepthSettings depth2D, depth3D;
  float drawDepth2D;
  int fillMode;
  // Read by the hardware back ends before their next draw.
  int changed;
  // Culling of 3-D and triangle drawing: 0 none, 1 back faces (clockwise on screen), 2 front
  // faces; 0 after a reset.
  int cullMode;
  int backgroundColorSet;
  // Blend mode 32 draws with these: enable, colour source factor, colour destination factor,
  // colour operation, alpha source factor, alpha destination factor, alpha operation.
  int customBlend[7];
  // 1: drawing modulates by the vertex colour even when the brightness is white (text drawing).
  int colorModulation;
  // The lighting material is the light state's default material; this flag says the back ends
  // must send it again before their next lit draw. The extra value follows it into the shaders.
  int materialChanged;
  uint32_t materialExtra[4];
  // 1: the material's diffuse (specular) colour lights the vertices; 0: the vertex colour does.
  int materialDiffuse, materialSpecular;
  // 1: lit draws leave out the specular highlight.
  int specularOff;
  // Ambient light of the whole scene (red, green, blue, alpha), added to every light's ambient.
  float globalAmbient[4];
  // 1: models are lit per pixel even with three lights or fewer, where their shaders allow it.
  int usePixelLighting;
};

struct DrawTargetBlock {
  int target;
  int surfaceIndex, mipLevel;
  int width, height;
  IntRect requestedArea;
  IntRect area;
  float areaF[4];
  int notDraw;  // 1 when the draw area is empty: every draw returns at once
};

struct DrawSettingsSnapshot {
  int hardware;
  int background[4];  // red, green, blue, alpha
  int blendMode;
  int blendParam;
  int sampleMode;
  int waitVSync;
  int drawTarget;
  Mat4D view;
  Mat4D projection;  // informative: restoring recomputes it
  Mat4D viewport;
  Mat4D world;
  int projectionMode;
  double fieldOfView;
  double orthoSize;
  double nearZ;
  double farZ;
  double dotAspect;
  Mat4D userProjection;
  int drawArea[4];
  int addressU[kTextureStageCount];
  int addressV[kTextureStageCount];
  int addressW[kTextureStageCount];
  int maxAnisotropy;
  int cullMode;
};

}  // namespace DiVod
