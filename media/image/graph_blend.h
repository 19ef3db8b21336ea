#pragma once

// The bodies of the graph blends (types 0-33): each pixel of the source rectangle combined with
// the pixel at the same place of the blend graph. Types 17-33 are types 0-16 on premultiplied-alpha
// images; 1 and 18 are the RGBA mix, every other type the basic blend.

namespace DiVod {

struct FilterJob;

enum BlendType : int {
  BlendType_Normal = 0,
  BlendType_RgbaMix = 1,
  BlendType_Multiple = 2,
  BlendType_Difference = 3,
  BlendType_Add = 4,
  BlendType_Screen = 5,
  BlendType_Overlay = 6,
  BlendType_Dodge = 7,
  BlendType_Burn = 8,
  BlendType_Darken = 9,
  BlendType_Lighten = 10,
  BlendType_SoftLight = 11,
  BlendType_HardLight = 12,
  BlendType_Exclusion = 13,
  BlendType_NormalAlpha = 14,
  BlendType_AddAlpha = 15,
  BlendType_MultipleAlphaOnly = 16,
  BlendType_PremultipliedFirst = 17,
  BlendType_RgbaMixPremultiplied = 18,
};

// RGBA-mix selectors: 0-3 the source's red, green, blue, alpha, 4-7 the blend graph's. The
// dispatcher refuses anything else.
constexpr int kRgbaMixSelectorCount = 8;

// The blend result F(S, Bl) of colour type 0 or 2-13 for one channel: the value the source moves
// towards by the weight b x Ab. -1 for any other type.
int Filter_BlendResult(int type, int source, int blend);

int Filter_BasicBlend(FilterJob* job, int premultiplied);
int Filter_RgbaMixBlend(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied);

// Per-API entry points of the hardware bodies.
int Filter_BasicBlend_PF(FilterJob* job, int premultiplied);
int Filter_RgbaMixBlend_PF(FilterJob* job, int selR, int selG, int selB, int selA, int premultiplied);

}  // namespace DiVod
