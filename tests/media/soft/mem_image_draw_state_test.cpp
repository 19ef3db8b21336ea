// The software draw state's tables and the packed saturating add and subtract.

#include "media/soft/mem_image_draw_state.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/media/soft/soft_reference.h"

namespace {

using namespace DiVod;

// Fills the multiplication tables before each test of this suite. The PackedOperations tests
// further down use plain TEST and do without this step.
class SoftTables : public testing::Test {
 protected:
  void SetUp() override { MemImg_InitTables(); }
};

TEST_F(SoftTables, ProductTablesHoldTheirQuotients) {
  struct Case {
    const char* name;
    int value, expected;
  };
  // The quotients are cut toward zero, not rounded or floored: 1 * 254 / 255 gives 0, 128 * 31 /
  // 255 = 15.56 gives 15, and 128 * -1 / 255 = -0.5 gives 0 where a floor would give -1.
  const Case cases[] = {
      {"Tp[255][255]", BlendMulTable[255][255], 255},
      {"Tp[128][255]", BlendMulTable[128][255], 128},
      {"Tp[1][254]", BlendMulTable[1][254], 0},
      {"Ts[128][-1] toward zero", BlendSignedMulRow(128)[-1], 0},
      {"Ts[255][-255]", BlendSignedMulRow(255)[-255], -255},
      {"Ts[64][-100]", BlendSignedMulRow(64)[-100], -25},
      {"Ts[255][255]", BlendSignedMulRow(255)[255], 255},
      {"Ts[128][31] (16-bit mode 1)", BlendSignedMulRow(128)[31], 15},
      {"Ts[128][-31]", BlendSignedMulRow(128)[-31], -15},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) ASSERT_EQ(BlendMulTable[i][j], i * j / 255) << i << "," << j;
    // A signed row is indexed from -255 to 255 around its zero entry. Mirrored entries must cancel
    // out, which holds only while both signs are cut the same way, and at j = 0 the check forces
    // the entry to be 0.
    for (int j = -255; j <= 255; ++j)
      ASSERT_EQ(BlendSignedMulRow(i)[j], -BlendSignedMulRow(i)[-j]) << i << "," << j;
  }
}

TEST_F(SoftTables, ThresholdTableRampsFromTheBorder) {
  struct Case {
    const char* name;
    int border, range, value, expected;
  };
  // With border 128 and range 64 the expected values climb by 4 per step and pass through the
  // border itself at 128. Range 0 turns the ramp into a step: 0 below the border, the border's own
  // entry at it and 255 above.
  const Case cases[] = {
      {"128/64 at 126", 128, 64, 126, 120},          {"128/64 at 127", 128, 64, 127, 124},
      {"128/64 at 128", 128, 64, 128, 128},          {"128/64 at 129", 128, 64, 129, 132},
      {"128/64 at 130", 128, 64, 130, 136},          {"range 0 below the edge", 128, 0, 127, 0},
      {"range 0 at the edge", 128, 0, 128, 128},     {"range 0 above the edge", 128, 0, 129, 255},
      {"border 255 range 0 at 254", 255, 0, 254, 0}, {"border 255 range 0 at 255", 255, 0, 255, 1},
  };
  for (const Case& c : cases) {
    // There is one shared table, so it has to be rebuilt for each case before the lookup; a second
    // build overwrites the first.
    MemImg_BuildBlendGraphTable(c.border, c.range);
    EXPECT_EQ(BlendGraphThresholdTable[c.value], c.expected) << c.name;
  }
  // Border 0 lifts every entry to 255, entry 0 included, even with a range that is not 0.
  MemImg_BuildBlendGraphTable(0, 37);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(BlendGraphThresholdTable[v], 255) << "border 0 at " << v;
}

TEST_F(SoftTables, SettersStoreTheDrawState) {
  IntRect area = {1, 2, 3, 4};
  EXPECT_EQ(MemImg_SetBlendMode(11, 77), 0);
  EXPECT_EQ(MemImg_SetDrawBright(0x123456), 0);
  EXPECT_EQ(MemImg_SetDrawArea(&area), 0);
  EXPECT_EQ(MemImgDrawStateGlobal.blendMode, 11);
  EXPECT_EQ(MemImgDrawStateGlobal.blendParam, 77);
  EXPECT_EQ(MemImgDrawStateGlobal.drawBright, 0x123456u);
  EXPECT_EQ(MemImgDrawStateGlobal.drawArea.right, 3);
  // A set top byte does not stop a colour from counting as white, but a blue of 0xFE does.
  EXPECT_TRUE(MemImg_IsWhiteBright(0xFFFFFFFF));
  EXPECT_FALSE(MemImg_IsWhiteBright(0x00FFFFFE));
}

TEST(PackedOperations, KeepTheirChannelLeaks) {
  struct Case {
    const char* name;
    uint32_t (*op)(uint32_t, uint32_t);
    uint32_t d, s, expected;
  };
  // Bit 0 of green and red is where the packed forms depart from exact arithmetic. In 16 bits,
  // 0x1234 minus 0 turns red 2 into 3 and green 17 into 16, giving 0x1A14. Adding green 2 and 62
  // leaves green at 62, not 63, and the overflow sets red bit 0, giving 0x0FC0.
  const Case cases[] = {
      {"32 add saturates with a carry in the fourth byte", PackedAdd32, 0x00808080, 0x00808080, 0x01FFFFFF},
      {"32 add of small values", PackedAdd32, 0x00102030, 0x00010101, 0x00112131},
      {"32 add: blue exact", PackedAdd32, 0x00000001, 0x00000001, 0x00000002},
      {"32 add: green bit 0 is an OR", PackedAdd32, 0x00000100, 0x00000100, 0x00000100},
      {"32 add: (200,1,1) + (100,1,1)", PackedAdd32, 0x000101C8, 0x00010164, 0x000101FF},
      {"32 add: red 2 green 1 blue 1 on white", PackedAdd32, 0x00FFFFFF, 0x00020101, 0x01FFFFFF},
      {"32 add: 1 each on white", PackedAdd32, 0x00FFFFFF, 0x00010101, 0x00FFFFFF},
      {"32 sub of nothing sets green and red bit 0", PackedSub32, 0, 0, 0x00010100},
      {"32 sub of small values", PackedSub32, 0x00FFFFFF, 0x00102030, 0x00EFDFCF},
      {"32 sub clamps at 0", PackedSub32, 0x00102030, 0x00FFFFFF, 0},
      {"32 sub (10,20,30) - (5,6,7)", PackedSub32, 0x001E140A, 0x00070605, 0x00190F05},
      {"32 sub clears the fourth byte", PackedSub32, 0xFF123456, 0, 0x00133556},
      {"16 sub of nothing", PackedSub16, 0x0000, 0, 0x0800},
      {"16 sub 0xFFFF - 0xFFFF", PackedSub16, 0xFFFF, 0xFFFF, 0x0800},
      {"16 sub of nothing from 0x1234", PackedSub16, 0x1234, 0, 0x1A14},
      {"16 add blue carry sets green bit 0", PackedAdd16, 0x0001, 0x001F, 0x003F},
      {"16 add green overflow sets red bit 0", PackedAdd16, 0x0040, 0x07C0, 0x0FC0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(c.d, c.s), c.expected) << c.name;
}

// The per-channel reading of every source value against one target value, tabled per channel:
// each channel's value for each source channel value and each carry from the channel below.
struct ChannelTables16 {
  uint32_t addBlue[32], addBlueCarry[32], subBlue[32];
  // The second index is the carry out of blue. Green's subtraction has no such index because it
  // takes no input from blue; its own clamp flag is kept to choose between the two red results.
  uint32_t addGreen[64][2], addGreenCarry[64][2], subGreen[64], subGreenClamped[64];
  uint32_t addRed[32][2], subRed[32][2];

  explicit ChannelTables16(uint32_t d) {
    using namespace SoftReference;
    // Splits the target as 5-6-5 with blue in the low bits. The target stays fixed for the life of
    // the tables, and v below runs over the source channel.
    const int db = d & 31, dg = (d >> 5) & 63, dr = (d >> 11) & 31;
    for (int v = 0; v < 32; ++v) {
      ChannelResult add = AddBlue16(v, db);
      addBlue[v] = add.value, addBlueCarry[v] = add.carry, subBlue[v] = SubBlue16(v, db).value;
      // Red, like green below, is stored already shifted into place, so that a whole pixel is put
      // together by OR alone.
      for (int c = 0; c < 2; ++c)
        addRed[v][c] = AddRed16(v, dr, c) << 11, subRed[v][c] = SubRed16(v, dr, c) << 11;
    }
    for (int v = 0; v < 64; ++v) {
      ChannelResult sub = SubGreen16(v, dg);
      subGreen[v] = sub.value << 5, subGreenClamped[v] = sub.carry;
      for (int c = 0; c < 2; ++c) {
        ChannelResult add = AddGreen16(v, dg, c);
        addGreen[v][c] = add.value << 5, addGreenCarry[v][c] = add.carry;
      }
    }
  }
};

// Differences between the packed forms and the tables over all 65536 sources; the innermost loop
// runs over blue so that it needs no table lookups it cannot vectorise.
__attribute__((optimize("O3"), no_sanitize("undefined"))) uint32_t DifferencesForTarget(uint32_t d) {
  const ChannelTables16 t(d);
  // Gathers every mismatched bit of both operations by OR. The result is 0 only if all sources
  // agree, and a non-zero result tells neither the source nor the operation.
  uint32_t differences = 0;
  for (uint32_t sr = 0; sr < 32; ++sr) {
    for (uint32_t sg = 0; sg < 64; ++sg) {
      const uint32_t high = (sr << 11) | (sg << 5);
      // Green and red of a difference do not depend on the source's blue, so they are settled once
      // before the blue loop.
      const uint32_t subHigh = t.subGreen[sg] | t.subRed[sr][t.subGreenClamped[sg]];
      for (uint32_t sb = 0; sb < 32; ++sb) {
        const uint32_t s = high | sb;
        // The carry ripples upward, so the order is blue, then green, then red. Both candidates of
        // each choice stay fixed throughout the blue loop.
        const uint32_t carry = t.addBlueCarry[sb];
        const uint32_t green = carry ? t.addGreen[sg][1] : t.addGreen[sg][0];
        const uint32_t greenCarry = carry ? t.addGreenCarry[sg][1] : t.addGreenCarry[sg][0];
        const uint32_t red = greenCarry ? t.addRed[sr][1] : t.addRed[sr][0];
        differences |= PackedAdd16(d, s) ^ (t.addBlue[sb] | green | red);
        differences |= PackedSub16(d, s) ^ (t.subBlue[sb] | subHigh);
      }
    }
  }
  return differences;
}

TEST(PackedOperations, SixteenBitFormsMatchThePerChannelReadingForEveryPair) {
  for (uint32_t d = 0; d < 65536; ++d) ASSERT_EQ(DifferencesForTarget(d), 0u) << "target " << std::hex << d;
}

TEST(PackedOperations, ThirtyTwoBitFormsMatchThePerChannelReading) {
  // The fixed seed gives the same sequence of pairs on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 10000000; ++i) {
    // The source's fourth byte is cleared in each pair, so agreement is checked for such sources
    // only. The target keeps a random fourth byte except on every fourth pass, where it is cleared
    // too.
    uint32_t d = rng(), s = rng() & 0x00FFFFFF;
    if (i % 4 == 0) d &= 0x00FFFFFF;
    uint32_t add = PackedAdd32(d, s), sub = PackedSub32(d, s);
    if (add != SoftReference::Add32(d, s) || sub != SoftReference::Sub32(d, s)) {
      FAIL() << std::hex << d << " " << s << ": " << add << " " << sub;
    }
  }
}

}  // namespace
