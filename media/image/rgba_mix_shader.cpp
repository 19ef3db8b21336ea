/*
 * Maps four channel selectors and a premultiplied flag to a cache slot plus either a code-table
 * index or a shader file name. The choice is zeroed, given a copy of the selectors and tried
 * against one family after another, with the generic shader as the fallback. Slot, index and name
 * come from the selectors as they stand after a possible swap.
 */
#include "media/image/rgba_mix_shader.h"

#include <cstdio>
#include <cstring>

namespace DiVod {

namespace {

// The slot ranges do not overlap: generic 84-85, colour with blend alpha 86-93, single channel
// 94-117, code table 126-637. The bases 78 and 86 lie 8 below their first slot because the alpha
// selector, doubled and added, is at least 4 there.
constexpr int kGenericSlot = 84;
constexpr int kCodeTableSlot = 126;
constexpr int kColourBlendAlphaSlot = 78;
constexpr int kSingleChannelSlot = 86;

bool AllWithin(const int* selectors, int low, int high) {
  for (int i = 0; i < 4; ++i) {
    if (selectors[i] < low || selectors[i] > high) return false;
  }
  return true;
}

void Swap(RgbaMixShaderChoice* choice) {
  choice->swapped = 1;
  for (int& selector : choice->selectors) selector = RgbaMix_MirrorSelector(selector);
}

// "RGBAMix_S<r>S<g>S<b>B<a>[_PMA].pso": the letters of the three colour selectors and of the
// alpha selector, which names a channel of the blend graph.
void NameFile(RgbaMixShaderChoice* choice, int premultiplied) {
  static const char* const kLetters[4] = {"R", "G", "B", "A"};
  const int* s = choice->selectors;
  std::snprintf(choice->fileName, sizeof(choice->fileName), "RGBAMix_S%sS%sS%sB%s%s.pso", kLetters[s[0]],
                kLetters[s[1]], kLetters[s[2]], kLetters[s[3] - 4], premultiplied ? "_PMA" : "");
}

}  // namespace

void Filter_ChooseRgbaMixShader(const int selectors[4], int premultiplied, RgbaMixShaderChoice* choice) {
  const int pma = premultiplied ? 1 : 0;
  std::memset(choice, 0, sizeof(*choice));
  std::memcpy(choice->selectors, selectors, sizeof(choice->selectors));
  choice->codeIndex = -1;
  int* s = choice->selectors;
  const bool sameColour = s[0] == s[1] && s[1] == s[2];
  const bool colourTriple = (s[0] == 0 && s[1] == 1 && s[2] == 2) || (s[0] == 4 && s[1] == 5 && s[2] == 6);
  if (AllWithin(s, 0, 7)) {
    if (AllWithin(s, 0, 3) || AllWithin(s, 4, 7)) {
      // s points into the choice, so the index uses the mirrored selectors. They are base-4 digits
      // above the premultiplied bit: 0, 1, 2, 3 without it gives 2 * 27 = 54, slot 180.
      if (s[0] >= 4) Swap(choice);
      choice->family = RgbaMixFamily_CodeTable;
      choice->codeIndex = pma + 2 * (s[3] + 4 * (s[2] + 4 * (s[1] + 4 * s[0])));
      choice->slot = kCodeTableSlot + choice->codeIndex;
      return;
    }
    // From here the selectors name channels of both graphs.
    if (sameColour && s[0] != 3 && s[0] != 7) {
      // One-graph selections have returned above, so alpha is 4-7 after the swap and NameFile's
      // s[3] - 4 stays within 0-3.
      if (s[0] >= 4) Swap(choice);
      choice->family = RgbaMixFamily_SingleChannel;
      choice->slot = kSingleChannelSlot + pma + 2 * (s[3] + 4 * s[0]);
      NameFile(choice, pma);
      return;
    }
    if (colourTriple) {
      if (s[0] >= 4) Swap(choice);
      choice->family = RgbaMixFamily_ColourBlendAlpha;
      choice->slot = kColourBlendAlphaSlot + pma + 2 * s[3];
      NameFile(choice, pma);
      return;
    }
  }
  choice->family = RgbaMixFamily_Generic;
  choice->slot = kGenericSlot + pma;
  std::snprintf(choice->fileName, sizeof(choice->fileName), "%s",
                pma ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso");
}

}  // namespace DiVod
