/*
 * Checks how an image is cut into textures and how the pieces are mapped back to the graph. Forced
 * capabilities stand in for devices with power-of-two, square or size limits, so the cutting cases
 * need no Direct3D device. The cases follow the path of the data: sizes along one axis, then
 * pieces over both axes, then the part of each piece a graph draws, then clipping for transfers.
 * Mip level sizes and the set-up of memory graphs close the file. The clipping, mip and draw piece
 * cases work on plain structures and run without a started graphics system.
 */
#include "media/graphics/graph_texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/image/color_value.h"
#include "media/soft/standard_color_data.h"
#include "tests/media/graphics/graph_test_support.h"
#include "tests/support/graphics_caps_forcing.h"

using namespace DiVod;

namespace {

// Turns a refusal into the list {-1}, so a table of cases can state failures and size lists in the
// same column.
std::vector<int> ListSizes(int size, int callerMax = 0, int block = 0) {
  uint16_t sizes[kTextureSizeListMax];
  const int count = Texture_ListSizes(size, sizes, 1, 0, callerMax, block);
  if (count < 0) return {-1};
  return std::vector<int>(sizes, sizes + count);
}

// The override stands over the answers of a started device.
class TextureCut : public TestSupport::GraphicsSession {
 protected:
  // May be called several times in one case, each call replacing the capabilities before it. The
  // session's TearDown removes the override, so it doesn't reach the next case.
  static void Force(const TestSupport::GraphicsCapsOverride& caps) {
    TestSupport::SetGraphicsCapsOverride(&caps);
  }
};

TEST_F(TextureCut, SizeListsOfAPowerOfTwoDevice) {
  Force(TestSupport::PowerOfTwoCaps(256));
  struct Case {
    const char* name;
    int size, callerMax, block;
    std::vector<int> sizes;
  };
  // 300 with a maximum of 256 takes 256, leaving 44; then 32, leaving 12; then 8 and 4, with
  // nothing wasted. 1000 takes three times 256, and the 232 left are close enough to 256 that one
  // more full piece is used. The same happens to the 228 left of 484.
  const Case cases[] = {
      {"300 in pieces", 300, 0, 0, {256, 32, 8, 4}},
      {"1000 in four maximum pieces", 1000, 0, 0, {256, 256, 256, 256}},
      {"200 in one rounded-up piece", 200, 0, 0, {256}},
      {"at most the minimum", 1, 0, 0, {1}},
      {"block-compressed minimum", 3, 0, 1, {4}},
      {"a caller maximum", 100, 64, 0, {64, 32, 4}},
      {"600 halving to the remainder", 600, 0, 0, {256, 256, 64, 16, 8}},
      {"a remainder near the piece size doubles it", 484, 0, 0, {256, 256}},
      {"more sizes than a list holds", 300, 1, 0, {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sizes, ListSizes(c.size, c.callerMax, c.block)) << c.name;
}

// Without the power-of-two rule a size within the maximum is kept as it is. Above the maximum the
// list is again made of powers of two: 3000 takes 2048, and the 952 left get a 1024 piece.
TEST_F(TextureCut, SizeListsOfAFreeSizeDevice) {
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.maxTextureSize = 2048;
  Force(caps);
  EXPECT_EQ(std::vector<int>{1000}, ListSizes(1000));
  EXPECT_EQ(std::vector<int>{32}, ListSizes(30, 0, 1)) << "block-compressed: a multiple of 4";
  EXPECT_EQ((std::vector<int>{2048, 1024}), ListSizes(3000)) << "over the maximum it splits";
}

GraphCreateParams TextureParams() {
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  return params;
}

TEST_F(TextureCut, PiecesOfPowerOfTwoAndFreeSizeDevices) {
  GraphTexturePiece pieces[kGraphTexturePieceMax];
  const GraphCreateParams params = TextureParams();
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.maxTextureSize = 4096;
  Force(caps);
  ASSERT_EQ(1, GraphTexture_CutPieces(&params, 1000, 700, 0, pieces));
  EXPECT_EQ(1000, pieces[0].textureWidth);
  EXPECT_EQ(700, pieces[0].textureHeight);

  Force(TestSupport::PowerOfTwoCaps(2048));
  // The texture is rounded up to 1024 x 1024, while the used size keeps the image's 1000 x 700.
  // Later steps need both to tell picture from padding.
  ASSERT_EQ(1, GraphTexture_CutPieces(&params, 1000, 700, 0, pieces));
  EXPECT_EQ(1024, pieces[0].textureWidth);
  EXPECT_EQ(1024, pieces[0].textureHeight);
  EXPECT_EQ(1000, pieces[0].usedWidth);
  EXPECT_EQ(700, pieces[0].usedHeight);

  Force(TestSupport::PowerOfTwoCaps(256));
  // 300 is cut into 256, 32, 8 and 4 on each axis, which makes 4 x 4 pieces. Piece 3 ends the
  // first row at x = 256 + 32 + 8 = 296.
  ASSERT_EQ(16, GraphTexture_CutPieces(&params, 300, 300, 0, pieces));
  // Row by row: the second row starts under the first piece.
  EXPECT_EQ(0, pieces[4].x);
  EXPECT_EQ(256, pieces[4].y);
  EXPECT_EQ(296, pieces[3].x);
  EXPECT_EQ(4, pieces[3].usedWidth);

  GraphCreateParams drawable = params;
  drawable.drawableFlag = 1;
  EXPECT_EQ(-1, GraphTexture_CutPieces(&drawable, 300, 10, 0, pieces)) << "a drawable graph is one texture";
  GraphCreateParams unsplit = params;
  // The flag sets the limits aside: 300 is over the maximum of 256 and no power of two, and still
  // gives one texture 300 wide.
  unsplit.unsplitFlag = 1;
  ASSERT_EQ(1, GraphTexture_CutPieces(&unsplit, 300, 10, 0, pieces));
  EXPECT_EQ(300, pieces[0].textureWidth);
}

TEST_F(TextureCut, SquareOnlyDeviceCutsNonSquarePiecesIntoSquares) {
  GraphTexturePiece pieces[kGraphTexturePieceMax];
  const GraphCreateParams params = TextureParams();
  Force(TestSupport::PowerOfTwoCaps(256, 1));
  // The shorter side gives the edge of the squares: 256 x 64 becomes four squares of 64 side by
  // side, at x = 0, 64, 128 and 192.
  ASSERT_EQ(4, GraphTexture_CutPieces(&params, 256, 64, 0, pieces));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(64 * i, pieces[i].x) << i;
    EXPECT_EQ(0, pieces[i].y) << i;
    EXPECT_EQ(64, pieces[i].textureWidth) << i;
    EXPECT_EQ(64, pieces[i].textureHeight) << i;
    EXPECT_EQ(64, pieces[i].usedWidth) << i;
  }
  // The width of 40 needs a 64-wide texture, so the height is cut into four squares of 64. The
  // used width stays 40 in each.
  ASSERT_EQ(4, GraphTexture_CutPieces(&params, 40, 256, 0, pieces));
  EXPECT_EQ(192, pieces[3].y) << "a tall piece is cut along y";
  EXPECT_EQ(40, pieces[3].usedWidth);
}

TEST_F(TextureCut, AnImageOfMoreThan256PiecesIsRefused) {
  GraphTexturePiece pieces[kGraphTexturePieceMax];
  const GraphCreateParams params = TextureParams();
  Force(TestSupport::PowerOfTwoCaps(16));
  // 16 pieces on each axis make exactly 256, the most that is accepted. With a width of 272 there
  // are 17 x 16 = 272 pieces, and the whole request fails instead of being cut short.
  EXPECT_EQ(256, GraphTexture_CutPieces(&params, 256, 256, 0, pieces));
  EXPECT_EQ(-1, GraphTexture_CutPieces(&params, 272, 256, 0, pieces));
}

TEST(DrawPieces, EachAxisTakesThePartOfThePieceTheGraphCovers) {
  // The piece covers image columns 64 to 127. A graph from 40 to 80 therefore meets it 24 pixels
  // in and uses its first 16 columns; one from 100 to 150 starts at its column 36 and gets the 28
  // that remain.
  GraphTexturePiece piece = {nullptr, 64, 0, 64, 32, 64, 32};
  struct Case {
    const char* name;
    int useX, width;
    int destX, sourceX, partWidth;
  };
  const Case cases[] = {
      {"starts before the piece", 40, 40, 24, 0, 16},
      {"starts inside the piece", 70, 10, 0, 6, 10},
      {"runs past the piece", 100, 50, 0, 36, 28},
      {"covers the whole piece", 0, 200, 64, 0, 64},
  };
  for (const Case& c : cases) {
    GraphDrawPiece out;
    GraphDrawPiece_Fill(&out, &piece, 0, c.useX, 0, c.width, 32, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(c.destX, out.destX) << c.name;
    EXPECT_EQ(c.sourceX, out.sourceX) << c.name;
    EXPECT_EQ(c.partWidth, out.width) << c.name;
    EXPECT_FLOAT_EQ(static_cast<float>(c.partWidth), out.widthF) << c.name;
    // The right-hand corner's u is the end of the part divided by the texture width: (36 + 28) /
    // 64 = 1 for the part that runs past the piece.
    EXPECT_FLOAT_EQ(static_cast<float>(c.sourceX + c.partWidth) / 64.0f, out.vertices[3].u) << c.name;
  }
}

TEST(DrawPieces, SideFlagsMarkCornersOnOrAboveTheRisingDiagonal) {
  GraphTexturePiece piece = {nullptr, 0, 0, 32, 32, 32, 32};
  GraphDrawPiece out;
  GraphDrawPiece_Fill(&out, &piece, 0, 0, 0, 32, 32, 0.0f, 0.0f, 0.0f, 0.0f);
  // Corners (0,0), (32,0), (0,32), (32,32): only the bottom-right lies below the line.
  EXPECT_EQ(1, out.sideFlags[0]);
  EXPECT_EQ(1, out.sideFlags[1]);
  EXPECT_EQ(1, out.sideFlags[2]);
  EXPECT_EQ(0, out.sideFlags[3]);
}

TEST(DrawPieces, FloatPartEndingInsideATexelTakesTheWholeTexel) {
  GraphTexturePiece piece = {nullptr, 0, 0, 30, 16, 32, 16};
  GraphDrawPiece out;
  // The float rectangle is used here and the integer one is left at zero. The start 20.5 goes down
  // to 20 and the end 29.8 goes up to 30, giving 10 texels.
  GraphDrawPiece_Fill(&out, &piece, 1, 0, 0, 0, 0, 20.5f, 0.0f, 9.3f, 16.0f);
  EXPECT_EQ(20, out.sourceX);
  EXPECT_EQ(10, out.width) << "20.5 + 9.3 reaches into texel 29";
}

TEST(TextureClip, OverlapIsGivenInTextureAndImageTerms) {
  GraphDrawPiece piece = {};
  piece.destX = 32;
  piece.destY = 0;
  piece.sourceX = 8;
  piece.sourceY = 4;
  piece.width = 32;
  piece.height = 32;
  const int offset[2] = {100, 200};
  IntRect texture, image;
  // The 20 x 10 image lies at (20, 5), so it covers x 20 to 40, and the piece starts at 32. The
  // overlap of 8 columns begins 12 columns into the image: 100 + 12 = 112 with the offset, and 8 +
  // 0 = 8 in the texture.
  ASSERT_EQ(0, GraphTexture_ClipToOrigPiece(&piece, offset, 20, 10, 20, 5, &texture, &image, 0));
  EXPECT_EQ(8, texture.left) << "from the piece's start plus its source x";
  EXPECT_EQ(9, texture.top);
  EXPECT_EQ(16, texture.right);
  EXPECT_EQ(19, texture.bottom);
  EXPECT_EQ(112, image.left);
  EXPECT_EQ(200, image.top);
  EXPECT_EQ(120, image.right);
  // At (0, 0) a 10 x 10 image ends before the piece starts at x = 32; an empty overlap is reported
  // as -1.
  EXPECT_EQ(-1, GraphTexture_ClipToOrigPiece(&piece, offset, 10, 10, 0, 0, &texture, &image, 0));

  GraphTexturePiece texturePiece = {nullptr, 64, 64, 30, 30, 32, 32};
  // A null offset counts as (0, 0). The image covers x 61 to 71 and the piece starts at 64, so 7
  // columns overlap, beginning 3 into the image, before both are raised to block bounds.
  ASSERT_EQ(0, GraphTexture_ClipToDrawPiece(&texturePiece, nullptr, 10, 10, 61, 63, &texture, &image, 1));
  EXPECT_EQ(0, texture.left);
  EXPECT_EQ(8, texture.right) << "7 raised to a multiple of 4";
  EXPECT_EQ(4, image.left) << "3 raised to a multiple of 4";
}

TEST(MipLevels, HalvesAndStopsAtOne) {
  int width = 0, height = 0;
  Texture_CalcMipLevelSize(256, 64, 3, &width, &height);
  EXPECT_EQ(32, width);
  EXPECT_EQ(8, height);
  Texture_CalcMipLevelSize(256, 64, 8, &width, nullptr);
  EXPECT_EQ(1, width);
  // 64 halved seven times would reach 0, so the result is held at 1. Either output may be null
  // when the caller wants one side only.
  Texture_CalcMipLevelSize(256, 64, 7, nullptr, &height);
  EXPECT_EQ(1, height);
}

class MemoryGraphSetup : public TestSupport::GraphicsSession {};

TEST_F(MemoryGraphSetup, MemoryGraphKeysWithTheRequestsTransparentColour) {
  GraphCreateSetting_SetTransColor(255, 0, 255);
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  params.transparentColor = 0x00ff00;
  // The setting changes after the request was made; the graph keeps the request's colour.
  GraphCreateSetting_SetTransColor(0, 0, 255);
  const int graph = TestSupport::MakeMemoryGraph(16, 8, &params);
  ASSERT_GE(graph, 0);
  const GraphOrigData* orig = GraphHandle_GetRecord(graph, 0)->orig;
  EXPECT_EQ(GraphFormat_Memory16, orig->formatCode) << "the default 16-bit screen";
  EXPECT_EQ(0x00ff00u, orig->transparentColor);
  // The request keeps the colour as 0x00ff00, but the memory image compares stored pixels, so its
  // key is the same green packed in the 16-bit format.
  const uint32_t green = ColorData_PackColor(MemImg_StandardColorData(kSoftColor16, 0, 0), 0, 255, 0, 255);
  EXPECT_EQ(green, orig->memImage.base->transparentColor);
  EXPECT_EQ(16, GraphHandle_GetRecord(graph, 0)->memImage.width);

  // The same request with this flag gives an 8-bit grey image whatever the screen's colour depth.
  params.blendImageFlag = 1;
  const int blend = TestSupport::MakeMemoryGraph(16, 8, &params);
  ASSERT_GE(blend, 0);
  EXPECT_EQ(kSoftColorGray8, GraphHandle_GetRecord(blend, 0)->orig->memImage.base->colorType);
}

// Uses no fixture, because the colour depth has to be set before the system starts and a fixture
// would have started it already. The case therefore ends the system itself.
TEST(MemoryGraphSetup32, ThirtyTwoBitScreenGivesThirtyTwoBitCodes) {
  g_GraphicsSystem.colorBits = 32;
  ASSERT_EQ(0, GraphicsSystem_Initialize());
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  const int plain = TestSupport::MakeMemoryGraph(4, 4, &params);
  const int alpha = TestSupport::MakeMemoryGraph(4, 4, &params, 1);
  EXPECT_EQ(GraphFormat_Memory32, GraphHandle_GetRecord(plain, 0)->orig->formatCode);
  EXPECT_EQ(GraphFormat_Memory32Alpha, GraphHandle_GetRecord(alpha, 0)->orig->formatCode);
  GraphicsSystem_Terminate();
}

}  // namespace
