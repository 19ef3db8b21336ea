#pragma once

// Which shader the hardware RGBA mix draws with. A selection and its mirror image (source and
// blend graph exchanged, selectors 0-3 and 4-7 exchanged) share one shader: the body exchanges
// the two graphs for the pass when the choice says so. Families, tried in this order: the generic
// shader for any selector above 7; the code table for four channels of one graph; the
// single-channel files for one colour channel three times with the other graph's alpha; the
// colour-and-blend-alpha files for red, green, blue of one graph with the other's alpha; the
// generic shader for anything else.

namespace DiVod {

enum RgbaMixFamily : int {
  RgbaMixFamily_Generic = 0,
  RgbaMixFamily_CodeTable = 1,
  RgbaMixFamily_ColourBlendAlpha = 2,
  RgbaMixFamily_SingleChannel = 3,
};

constexpr int kRgbaMixCodeTableSize = 512;
constexpr int kRgbaMixFileNameSize = 64;

struct RgbaMixShaderChoice {
  int family;
  // 1 when the pass reads the blend graph as its source and the source as its blend graph.
  int swapped;
  // The selectors the shader receives (after the swap).
  int selectors[4];
  // The slot of FilterShaderCache.
  int slot;
  // The entry of the back end's code table, or -1.
  int codeIndex;
  // The shader file of the named and generic families; empty for the code table.
  char fileName[kRgbaMixFileNameSize];
};

// selectors: output red, green, blue, alpha; premultiplied: 1 for blend type 18.
void Filter_ChooseRgbaMixShader(const int selectors[4], int premultiplied, RgbaMixShaderChoice* choice);

// The selector naming the same channel of the other graph (0-3 and 4-7 exchanged); others kept.
inline int RgbaMix_MirrorSelector(int selector) {
  return selector >= 0 && selector < 4 ? selector + 4
                                       : (selector >= 4 && selector < 8 ? selector - 4 : selector);
}

}  // namespace DiVod
