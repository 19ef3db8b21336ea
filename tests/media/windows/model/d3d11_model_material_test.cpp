// The blend preset of each model blend mode, the texture filters and the texture-scale bound, as
// tables.
#include <gtest/gtest.h>

#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/model/d3d11_model_material.h"

namespace {

using namespace DiVod;

// Each row gives the expected return value in `sets` and the expected output in `preset`. The
// function reports 1 when it picks a preset and 0 when the current blend stays, so a caller must
// check the result before using the index. The premultiplied flag moves modes 1 and 2 to presets
// 17 and 18 but changes nothing for mode 3.
TEST(D3D11ModelMaterial, BlendPresetOfEveryMode) {
  struct Case {
    const char* what;
    int mode, premultiplied, sets, preset;
  };
  const Case cases[] = {
      {"no blending", 0, 0, 1, 0},
      {"alpha", 1, 0, 1, 1},
      {"alpha, premultiplied", 1, 1, 1, 17},
      {"additive", 2, 0, 1, 2},
      {"additive, premultiplied", 2, 1, 1, 18},
      {"subtractive", 3, 0, 1, 16},
      {"subtractive, premultiplied: the same preset", 3, 1, 1, 16},
      {"multiply", 4, 0, 1, 4},
      {"inverted source", 10, 1, 1, 10},
      {"alpha multiply", 11, 0, 1, 11},
      {"mode 14", 14, 0, 1, 14},
      {"mode 5 keeps the blend", 5, 0, 0, -1},
      {"mode 9 keeps the blend", 9, 0, 0, -1},
      {"mode 12 keeps the blend", 12, 0, 0, -1},
      {"mode 13 keeps the blend", 13, 1, 0, -1},
      {"above 14 keeps the blend", 15, 0, 0, -1},
      {"negative keeps the blend", -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    // Reset for each row, so the rows expecting -1 also prove that a mode returning 0 leaves the
    // output unwritten.
    int preset = -1;
    EXPECT_EQ(MV1_D3D11_BlendPreset(c.mode, c.premultiplied, &preset), c.sets) << c.what;
    EXPECT_EQ(preset, c.preset) << c.what;
  }
  // The presets the model uses blend as their names say.
  EXPECT_EQ(D3D11BlendPresetTable[17].colourSource, D3D11_BLEND_ONE);
  // A premultiplied colour already contains its alpha, so the source factor is one and only the
  // destination is scaled by the inverse alpha.
  EXPECT_EQ(D3D11BlendPresetTable[17].colourDestination, D3D11_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(D3D11BlendPresetTable[18].colourDestination, D3D11_BLEND_ONE);
  // Reverse subtract computes destination minus source, so the model darkens what lies behind it.
  EXPECT_EQ(D3D11BlendPresetTable[16].colourOp, D3D11_BLEND_OP_REV_SUBTRACT);
}

TEST(D3D11ModelMaterial, TextureFilterOfEachMode) {
  EXPECT_EQ(MV1_D3D11_TextureFilter(0), D3D11_FILTER_MIN_MAG_MIP_POINT);
  EXPECT_EQ(MV1_D3D11_TextureFilter(1), D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(MV1_D3D11_TextureFilter(2), D3D11_FILTER_ANISOTROPIC);
}

TEST(D3D11ModelMaterial, TextureScaleNeedsMoreThan1e4) {
  struct Case {
    const char* what;
    float scaleU, scaleV;
    int scaled;
  };
  // Either axis alone is enough to count as scaled. As floats, 1.0001f and 0.9999f both lie about
  // 1.00017e-4 from 1, slightly over the bound, yet both must give 0, so a bare float comparison
  // with 1e-4 would fail these rows.
  const Case cases[] = {
      {"no scale", 1.0f, 1.0f, 0},
      {"1 + 1e-4 across, as a file stores it", 1.0001f, 1.0f, 0},
      {"1 - 1e-4 down", 1.0f, 0.9999f, 0},
      {"within the bound", 1.00005f, 0.99995f, 0},
      {"past the bound across", 1.0002f, 1.0f, 1},
      {"past the bound down", 1.0f, 0.9998f, 1},
      {"twice the size", 2.0f, 2.0f, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MV1_IsTextureScale(c.scaleU, c.scaleV), c.scaled) << c.what;
}

}  // namespace
