// The RGBA mix's shader choice: selectors to family, slot, code-table entry, file name and swap.
#include "media/image/rgba_mix_shader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace DiVod;

// The table pins the slot arithmetic with literal numbers. Source selectors are 0 to 3 and blend
// selectors 4 to 7, so 0, 1, 2, 3 gives 3 + 4 * (2 + 4 * (1 + 4 * 0)) = 27, doubled to code index
// 54 and offset by 126 to slot 180. The premultiplied variant takes the odd number right after its
// plain one.
TEST(RgbaMixShader, ChoosesFamilySlotFileAndSwap) {
  struct Case {
    const char* what;
    int selectors[4];
    int pma;
    // Outside the code-table family codeIndex is -1, and a file name identifies the shader
    // instead. Code-table rows have an empty name.
    int family, slot, codeIndex, swapped;
    const char* fileName;
    // The selectors left after the choice. When swapped is 1, source and blend have traded places,
    // so 6, 6, 6, 0 comes back as 2, 2, 2, 4; otherwise they equal the input.
    int shaderSelectors[4];
  };
  // clang-format off
  const Case cases[] = {
      {"source as it is: code table", {0, 1, 2, 3}, 0, RgbaMixFamily_CodeTable, 180, 54, 0, "", {0, 1, 2, 3}},
      {"premultiplied source as it is", {0, 1, 2, 3}, 1, RgbaMixFamily_CodeTable, 181, 55, 0, "", {0, 1, 2, 3}},
      {"the blend graph as it is swaps", {4, 5, 6, 7}, 0, RgbaMixFamily_CodeTable, 180, 54, 1, "", {0, 1, 2, 3}},
      {"red and blue exchanged", {2, 1, 0, 3}, 0, RgbaMixFamily_CodeTable, 126 + 2 * (3 + 4 * (0 + 4 * (1 + 4 * 2))),
       2 * (3 + 4 * (0 + 4 * (1 + 4 * 2))), 0, "", {2, 1, 0, 3}},
      {"the last code-table entry", {7, 7, 7, 7}, 1, RgbaMixFamily_CodeTable, 126 + 511, 511, 1, "", {3, 3, 3, 3}},
      {"one colour channel with blend alpha", {2, 2, 2, 7}, 0, RgbaMixFamily_SingleChannel, 116, -1, 0,
       "RGBAMix_SBSBSBBA.pso", {2, 2, 2, 7}},
      {"premultiplied single channel", {2, 2, 2, 7}, 1, RgbaMixFamily_SingleChannel, 117, -1, 0,
       "RGBAMix_SBSBSBBA_PMA.pso", {2, 2, 2, 7}},
      {"a blend channel with source alpha swaps", {6, 6, 6, 0}, 0, RgbaMixFamily_SingleChannel, 110, -1, 1,
       "RGBAMix_SBSBSBBR.pso", {2, 2, 2, 4}},
      {"colour with the blend's green as alpha", {0, 1, 2, 5}, 0, RgbaMixFamily_ColourBlendAlpha, 88, -1, 0,
       "RGBAMix_SRSGSBBG.pso", {0, 1, 2, 5}},
      {"its mirror image swaps to the same file", {4, 5, 6, 1}, 0, RgbaMixFamily_ColourBlendAlpha, 88, -1, 1,
       "RGBAMix_SRSGSBBG.pso", {0, 1, 2, 5}},
      {"premultiplied colour and blend alpha", {0, 1, 2, 7}, 1, RgbaMixFamily_ColourBlendAlpha, 93, -1, 0,
       "RGBAMix_SRSGSBBA_PMA.pso", {0, 1, 2, 7}},
      {"alpha three times is generic", {3, 3, 3, 4}, 0, RgbaMixFamily_Generic, 84, -1, 0, "RGBAMix_Base.pso",
       {3, 3, 3, 4}},
      {"mixed colour channels are generic", {0, 0, 1, 4}, 0, RgbaMixFamily_Generic, 84, -1, 0, "RGBAMix_Base.pso",
       {0, 0, 1, 4}},
      {"premultiplied generic", {4, 1, 2, 3}, 1, RgbaMixFamily_Generic, 85, -1, 0, "RGBAMix_Base_PMA.pso",
       {4, 1, 2, 3}},
      {"a selector of 8 is generic whatever the rest", {0, 1, 2, 8}, 0, RgbaMixFamily_Generic, 84, -1, 0,
       "RGBAMix_Base.pso", {0, 1, 2, 8}},
      {"a selector of 15 is generic", {15, 5, 6, 7}, 0, RgbaMixFamily_Generic, 84, -1, 0, "RGBAMix_Base.pso",
       {15, 5, 6, 7}},
  };
  // clang-format on
  for (const Case& c : cases) {
    RgbaMixShaderChoice choice;
    Filter_ChooseRgbaMixShader(c.selectors, c.pma, &choice);
    EXPECT_EQ(choice.family, c.family) << c.what;
    EXPECT_EQ(choice.slot, c.slot) << c.what;
    EXPECT_EQ(choice.codeIndex, c.codeIndex) << c.what;
    EXPECT_EQ(choice.swapped, c.swapped) << c.what;
    // Wrapping the name in std::string makes this a comparison of characters, not of addresses.
    EXPECT_EQ(std::string(choice.fileName), c.fileName) << c.what;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(choice.selectors[i], c.shaderSelectors[i]) << c.what << " selector " << i;
  }
}

// Every selection of channels 0-7 and its mirror image use one shader, one of them swapped, and
// every code-table entry is reached by exactly one unswapped selection.
TEST(RgbaMixShader, MirrorImagesShareTheirShader) {
  // Counts the unswapped selections that reach each entry, summed over both pma values because
  // plain and premultiplied shaders have separate entries.
  int codeEntries[kRgbaMixCodeTableSize] = {};
  for (int pma = 0; pma < 2; ++pma) {
    for (int code = 0; code < 8 * 8 * 8 * 8; ++code) {
      // Each selector takes three bits of the code, the first one highest: code 83 is 0 * 512 + 1
      // * 64 + 2 * 8 + 3 and unpacks to 0, 1, 2, 3.
      const int selectors[4] = {code >> 9, (code >> 6) & 7, (code >> 3) & 7, code & 7};
      const int mirror[4] = {RgbaMix_MirrorSelector(selectors[0]), RgbaMix_MirrorSelector(selectors[1]),
                             RgbaMix_MirrorSelector(selectors[2]), RgbaMix_MirrorSelector(selectors[3])};
      RgbaMixShaderChoice choice, mirrored;
      Filter_ChooseRgbaMixShader(selectors, pma, &choice);
      Filter_ChooseRgbaMixShader(mirror, pma, &mirrored);
      ASSERT_EQ(choice.slot, mirrored.slot) << code;
      ASSERT_EQ(std::string(choice.fileName), mirrored.fileName) << code;
      // Generic choices keep their selectors and report no swap even when blend channels come
      // first, as for 4, 1, 2, 3, so only the slot and file name can be compared for them.
      if (choice.family != RgbaMixFamily_Generic) {
        ASSERT_NE(choice.swapped, mirrored.swapped) << code;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(choice.selectors[i], mirrored.selectors[i]) << code;
      }
      // The loop also visits each mirror image in its own right, so counting swapped choices too
      // would give every entry two hits.
      if (choice.family == RgbaMixFamily_CodeTable && !choice.swapped) ++codeEntries[choice.codeIndex];
    }
  }
  for (int entry = 0; entry < kRgbaMixCodeTableSize; ++entry) EXPECT_EQ(codeEntries[entry], 1) << entry;
}

}  // namespace
