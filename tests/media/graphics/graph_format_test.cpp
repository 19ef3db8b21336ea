/*
 * Checks how a creation request turns into a format description, and the description into a
 * numeric format code and its colour data. Requests are filled from the current settings or by a
 * filler for textures or render targets; GraphFormatDesc_Setup then combines them with size, alpha
 * and palette, and GraphFormat_CodeFromDesc picks the code. Screen depth, graphics interface and
 * creation settings are global state, so the tests set the values they depend on before building a
 * request. No graphics device is started: the hardware cases just set the globals that say one is
 * in use.
 */
#include "media/graphics/graph_format.h"

#include <gtest/gtest.h>

#include "media/graphics/graphics_system.h"
#include "media/image/color_data.h"
#include "media/image/image_loader.h"

using namespace DiVod;

namespace {

// The format description as a Direct3D back end would see it: hardware in use.
class HardwareFormats : public testing::Test {
 protected:
  // These globals are enough for the description to take its hardware branch; nothing here creates
  // a texture.
  void SetUp() override {
    g_GraphicsSystem.hardwareInUse = 1;
    g_GraphicsApiType = GraphicsApi_D3D11;
    g_GraphicsSystem.colorBits = 32;
  }
  // Hardware has to be off again afterwards, because the memory graph test below expects a
  // hardwareFlag of 0.
  void TearDown() override {
    g_GraphicsSystem.hardwareInUse = 0;
    g_GraphicsApiType = GraphicsApi_None;
  }
  // The last argument, -1, means that no mip level count is forced, so the request's own mipCount
  // decides. The defaults describe an 8-bit palette depth, used only when a palette is asked for,
  // and an uncompressed image.
  static GraphFormatDesc Describe(const GraphCreateParams& params, int width, int height, int alpha,
                                  int palette, int paletteBits = 8, int kind = 0) {
    GraphFormatDesc desc;
    GraphFormatDesc_Setup(&desc, &params, width, height, alpha, palette, paletteBits, kind, -1);
    return desc;
  }
};

// The longer side decides and halves are rounded down: 3 x 5 goes 5, 2, 1 and has three levels,
// 256 x 64 needs nine until 256 has come down to 1.
TEST_F(HardwareFormats, MipChainCountsHalvingsDownToOnePixel) {
  GraphCreateParams params;
  GraphCreateParams_InitTexture(&params, 32, 0, 0);
  // A count of -1 asks for the full chain.
  params.mipCount = -1;
  struct Case {
    int width, height, levels;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{1024, 1, 11}, Case{256, 64, 9}, Case{3, 5, 3}}) {
    EXPECT_EQ(c.levels, Describe(params, c.width, c.height, 0, 0).mipLevelCount)
        << c.width << "x" << c.height;
  }
  params.mipCount = 0;
  EXPECT_EQ(1, Describe(params, 64, 64, 0, 0).mipLevelCount) << "0 counts as one level";
  GraphFormatDesc desc;
  // A last argument other than -1 replaces the request's count, here 3 against the 0 still set
  // above.
  GraphFormatDesc_Setup(&desc, &params, 64, 64, 0, 0, 0, 0, 3);
  EXPECT_EQ(3, desc.mipLevelCount) << "the override wins";
}

TEST_F(HardwareFormats, FormatCodesOfTexturesAndDrawables) {
  struct Case {
    const char* name;
    int bits, alpha, alphaTest, palette, paletteBits, drawable, blend, kind;
    int code;
  };
  // Codes go in pairs, the lower for 16 bits or a 4-bit palette, the upper for 32 bits or an 8-bit
  // one: 6 and 7 plain, 8 and 9 alpha, 10 and 11 alpha test. Palettes follow the same plan from 0,
  // so a 2-bit palette with alpha test, counted as 8, gives 4 + 1 = 5. A blend image ends at 9
  // whatever depth and alpha test were asked for.
  const Case cases[] = {
      {"16-bit plain", 16, 0, 0, 0, 0, 0, 0, 0, 6},
      {"32-bit plain", 32, 0, 0, 0, 0, 0, 0, 0, 7},
      {"16-bit alpha", 16, 1, 0, 0, 0, 0, 0, 0, 8},
      {"32-bit alpha", 32, 1, 0, 0, 0, 0, 0, 0, 9},
      {"16-bit alpha test", 16, 0, 1, 0, 0, 0, 0, 0, 10},
      {"32-bit alpha test", 32, 0, 1, 0, 0, 0, 0, 0, 11},
      {"alpha drops the alpha test", 16, 1, 1, 0, 0, 0, 0, 0, 8},
      {"palette 4", 0, 0, 0, 1, 4, 0, 0, 0, 0},
      {"palette 4 alpha", 0, 1, 0, 1, 4, 0, 0, 0, 2},
      {"palette 4 alpha test", 0, 0, 1, 1, 4, 0, 0, 0, 4},
      {"palette 8", 0, 0, 0, 1, 8, 0, 0, 0, 1},
      {"palette 2 counts as 8", 0, 0, 1, 1, 2, 0, 0, 0, 5},
      {"blend image, 16 asked", 16, 0, 1, 0, 0, 0, 1, 0, 9},
      {"DXT1", 32, 0, 0, 0, 0, 0, 0, 1, 12},
      {"kind 11", 32, 0, 0, 0, 0, 0, 0, 11, 22},
      {"drawable 16", 16, 0, 0, 0, 0, 1, 0, 0, 35},
      {"drawable 32", 32, 0, 0, 0, 0, 1, 0, 0, 36},
      {"drawable alpha", 32, 1, 0, 0, 0, 1, 0, 0, 37},
  };
  for (const Case& c : cases) {
    GraphCreateParams params;
    if (c.drawable) {
      GraphCreateParams_InitRenderTarget(&params, c.bits, c.alpha);
    } else {
      GraphCreateParams_InitTexture(&params, c.bits, 0, c.alphaTest);
    }
    // Set after the filler has run, so that the filler cannot replace it.
    params.blendImageFlag = c.blend;
    const GraphFormatDesc desc = Describe(params, 16, 16, c.alpha, c.palette, c.paletteBits, c.kind);
    EXPECT_EQ(1, desc.hardwareFlag) << c.name;
    EXPECT_EQ(c.code, GraphFormat_CodeFromDesc(&desc)) << c.name;
  }
}

// The descriptions are written by hand, without the setup step, to reach combinations of channels
// and depths directly. A channel count of 0 stands for four channels.
TEST(GraphFormatCodes, ChannelAndFloatImages) {
  struct Case {
    const char* name;
    int channels, channelBits, colorBits, isFloat, drawable;
    int code;
  };
  // Where the bits per channel are 0 they follow from the colour bits: 32 bits over two channels
  // make 16 each, code 32, and 128 over four make 32 each, code 26. Drawable codes lie 14 above
  // their texture codes, so 2 x 16 moves from 32 to 46.
  const Case cases[] = {
      {"4 x 16 integer", 0, 16, 64, 0, 0, 24},
      {"4 x 16 float", 0, 16, 64, 1, 0, 25},
      {"4 x 32 float", 0, 32, 128, 1, 0, 26},
      {"4 x float by colour bits", 0, 0, 128, 1, 0, 26},
      {"1 x 8", 1, 8, 0, 0, 0, 27},
      {"1 x 16", 1, 16, 0, 0, 0, 28},
      {"1 x by colour bits 16", 1, 0, 16, 0, 0, 28},
      {"1 x 32 float", 1, 32, 0, 1, 0, 30},
      {"2 x 8", 2, 8, 0, 0, 0, 31},
      {"2 x by colour bits 16", 2, 0, 16, 0, 0, 31},
      {"2 x by colour bits 32", 2, 0, 32, 0, 0, 32},
      {"2 x float by colour bits 32", 2, 0, 32, 1, 0, 33},
      {"2 x float by colour bits 64", 2, 0, 64, 1, 0, 34},
      {"drawable 4 x 16", 0, 16, 64, 0, 1, 38},
      {"drawable float by bits", 0, 0, 128, 1, 1, 40},
      {"drawable 1 x 16 float", 1, 16, 0, 1, 1, 43},
      {"drawable 2 x 16", 2, 16, 0, 0, 1, 46},
  };
  for (const Case& c : cases) {
    // Zeroed first, since the code is chosen from fields the table does not set as well.
    GraphFormatDesc desc = {};
    desc.channelCount = static_cast<uint8_t>(c.channels);
    desc.channelBitDepth = static_cast<uint8_t>(c.channelBits);
    desc.colorBitDepth = static_cast<uint8_t>(c.colorBits);
    desc.floatFlag = static_cast<uint8_t>(c.isFloat);
    desc.drawableFlag = static_cast<uint8_t>(c.drawable);
    EXPECT_EQ(c.code, GraphFormat_CodeFromDesc(&desc)) << c.name;
  }
}

TEST(GraphFormatCodes, ColourDataOfCodesAndStandardFormats) {
  const ColorData* argb1555 = ColorData_ForTextureFormat(0, 1, 0, 0);
  ASSERT_NE(nullptr, argb1555);
  // The same pointer, not just equal content: both lookups lead to one shared table entry.
  EXPECT_EQ(argb1555, ColorData_ForFormatCode(10));
  EXPECT_EQ(0x7c00u, argb1555->redMask);
  EXPECT_EQ(0x8000u, argb1555->alphaMask);
  EXPECT_EQ(0xff000000u, ColorData_ForTextureFormat(1, 0, 1, 1)->alphaMask) << "drawable ARGB8888";
  // Four alpha bits for the 16-bit alpha format, against the single top bit of the alpha test
  // format above.
  EXPECT_EQ(0xf000u, ColorData_ForFormatCode(8)->alphaMask);
  EXPECT_EQ(1, ColorData_ForFormatCode(12)->formatKind);
  // DXT1 stores a block of 4 x 4 pixels in 8 bytes, which makes 4 bits a pixel.
  EXPECT_EQ(4, ColorData_ForFormatCode(12)->colorBitDepth);
  EXPECT_EQ(2, ColorData_ForFormatCode(13)->formatKind);
  EXPECT_EQ(8, ColorData_ForFormatCode(13)->colorBitDepth);
  EXPECT_EQ(2, ColorData_ForFormatCode(34)->channelCount);
  EXPECT_EQ(32, ColorData_ForFormatCode(34)->channelBits);
  EXPECT_EQ(1, ColorData_ForFormatCode(34)->floatFlag);
  EXPECT_EQ(0, ColorData_ForFormatCode(3)->bytesPerPixel) << "palette codes stay empty";
  // Codes outside the table give null, unlike the palette codes, which have an entry with nothing
  // in it. A caller has to tell the two apart.
  EXPECT_EQ(nullptr, ColorData_ForFormatCode(49));
  EXPECT_EQ(nullptr, ColorData_ForFormatCode(-1));

  EXPECT_EQ(0x07c0u, ColorData_GetStandardFormat(1)->greenMask);
  EXPECT_EQ(0x000000ffu, ColorData_GetStandardFormat(3)->redMask);
  EXPECT_EQ(0u, ColorData_GetStandardFormat(4)->alphaMask);
  EXPECT_EQ(nullptr, ColorData_GetStandardFormat(5));
}

// Without hardware the graph lives in memory: it takes its depth from the screen, has no mip
// levels and drops the compressed kind 3 that is passed in.
TEST(GraphFormatMemory, MemoryGraphsTakeTheScreenDepthAndNoTextureFields) {
  g_GraphicsSystem.colorBits = 32;
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  GraphFormatDesc desc;
  GraphFormatDesc_Setup(&desc, &params, 10, 10, 1, 0, 0, 3, -1);
  EXPECT_EQ(0, desc.hardwareFlag);
  EXPECT_EQ(1, desc.memoryFlag);
  EXPECT_EQ(32, desc.colorBitDepth);
  EXPECT_EQ(0, desc.imageKind) << "memory graphs hold decoded pixels";
  EXPECT_EQ(0, desc.mipLevelCount);
  EXPECT_EQ(1, desc.drawableFlag);
  EXPECT_EQ(1, desc.alphaChannelFlag);
  params.blendImageFlag = 1;
  GraphFormatDesc_Setup(&desc, &params, 10, 10, 0, 0, 0, 0, -1);
  EXPECT_EQ(0, desc.drawableFlag) << "a blend image is never drawn into";
}

TEST(GraphCreateSettings, RequestsCopyTheSettingsOfTheirMoment) {
  // Only the low byte of 0x112 counts, 0x12, which gives 0x123456 for the three components.
  ASSERT_EQ(0, GraphCreateSetting_SetTransColor(0x112, 0x34, 0x56));
  // The request stores these three switches the other way round: a setting of 0 becomes a 1 in
  // keptByDeleteAll, noAlphaImageFile and transColorNotUsed.
  GraphCreateSetting_SetIncludeInDeleteAll(0);
  GraphCreateSetting_SetUseAlphaImageFile(0);
  GraphCreateSetting_SetUseTransColor(0);
  GraphLoadParams load;
  GraphLoadParams_Init(&load);
  // Changed after the request: the request keeps its values.
  GraphCreateSetting_SetTransColor(1, 2, 3);
  GraphCreateSetting_SetIncludeInDeleteAll(1);
  GraphCreateSetting_SetUseTransColor(1);
  EXPECT_EQ(0x123456u, load.create.transparentColor) << "each component taken as a byte";
  EXPECT_EQ(1, load.create.keptByDeleteAll);
  EXPECT_EQ(1, load.create.noAlphaImageFile);
  EXPECT_EQ(1, load.transColorNotUsed);
  EXPECT_EQ(1, load.create.managedTextureFlag);
  EXPECT_EQ(1, load.create.depthBufferFlag);
  EXPECT_EQ(0x010203u, ImageLoad_Settings().transColor) << "the image layer follows the setting";
  int red = 0, green = 0, blue = 0;
  ASSERT_EQ(0, GraphCreateSetting_GetTransColor(&red, &green, &blue));
  EXPECT_EQ(1, red);
  EXPECT_EQ(3, blue);
}

// On an 8-bit screen both setter and getter decline, and the colour set earlier must survive until
// the depth is higher again.
TEST(GraphCreateSettings, EightBitScreenHasNoTransparentColour) {
  g_GraphicsSystem.colorBits = 16;
  ASSERT_EQ(0, GraphCreateSetting_SetTransColor(0, 0, 0));
  g_GraphicsSystem.colorBits = 8;
  GraphCreateSetting_SetTransColor(9, 9, 9);
  // A value no colour component can have, so an output written by the refused getter would be
  // noticed.
  int red = -5;
  EXPECT_EQ(-1, GraphCreateSetting_GetTransColor(&red, nullptr, nullptr));
  EXPECT_EQ(-5, red);
  g_GraphicsSystem.colorBits = 16;
  ASSERT_EQ(0, GraphCreateSetting_GetTransColor(&red, nullptr, nullptr));
  EXPECT_EQ(0, red) << "the ignored call changed nothing";
}

TEST(GraphCreateSettings, HandleArrayIsCopiedPerRequest) {
  int handles[3] = {11, 22, 33};
  GraphCreateSetting_SetHandleArray(handles, 3);
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  // Changed after the request was filled: the request must still read 22, which proves that it
  // owns a copy.
  handles[1] = 99;
  ASSERT_NE(nullptr, params.handleArray);
  EXPECT_NE(handles, params.handleArray);
  EXPECT_EQ(3, params.handleArrayCount);
  EXPECT_EQ(22, params.handleArray[1]);
  // The plain texture filler keeps the request's array.
  GraphCreateParams_InitTexture(&params, 16, 1, 0);
  EXPECT_EQ(3, params.handleArrayCount);
  // The filler sets its own transparent colour and does not take the one from the settings.
  EXPECT_EQ(0xff00ffu, params.transparentColor);
  EXPECT_EQ(1, params.mipCount);
  EXPECT_EQ(1, params.alphaChannelFlag);
  // The copy belongs to the request and has to be released through this call, which also clears
  // the pointer.
  GraphCreateParams_FreeHandleArray(&params);
  EXPECT_EQ(nullptr, params.handleArray);
  // Clears the setting as well, or requests made later would go on copying the array.
  GraphCreateSetting_SetHandleArray(nullptr, 0);
  GraphCreateParams_FromSettings(&params);
  EXPECT_EQ(nullptr, params.handleArray);
  EXPECT_EQ(0, params.handleArrayCount);
}

TEST(GraphCreateSettings, RenderTargetFillerAsksForADrawableWithoutDepthBuffer) {
  GraphCreateParams params;
  // Emptied by hand, as this request was never filled from the settings.
  params.handleArray = nullptr;
  params.handleArrayCount = 0;
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  EXPECT_EQ(1, params.drawableFlag);
  EXPECT_EQ(1, params.drawableAlphaFlag);
  EXPECT_EQ(1, params.alphaChannelFlag);
  EXPECT_EQ(0, params.depthBufferFlag);
  EXPECT_EQ(0, params.managedTextureFlag);
  EXPECT_EQ(1, params.noAlphaImageFile);
}

}  // namespace
