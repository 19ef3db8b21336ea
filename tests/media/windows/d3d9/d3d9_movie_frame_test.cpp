// A movie frame copied from a YUV surface into a graph on the machine's Direct3D 9 (under Wine):
// the first frame of a Theora fixture, put into a YUY2 surface, comes out of the graph as the
// BT.601 conversion of its planes within the movie tests' tolerance: in video range that is the
// picture the software renderer and Direct3D 11 show (the decoder's conversion, itself checked
// against ffmpeg's); a device that converts in full range, as Wine's does, gives that picture
// instead, and the test says which range it saw. Without a device the copy reports -1.
// The device makes a Theora movie's graph drawable, with or without the library's shaders, so
// that such a surface can be stretched into it; a platform movie's graph is drawable only where
// the shaders' conversion writes into it.
#include "media/windows/d3d9/d3d9_movie_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/support/d3d9_shader_pack_faults.h"
#include "tests/support/library_session.h"
#include "tests/support/movie_frame_source.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;

constexpr int kMovieWidth = 320, kMovieHeight = 240;

// Pixels as 0x00RRGGBB, rows first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The largest difference of one channel between two pictures, over the top-left width x height.
int LargestDifference(const Picture& a, const Picture& b, int width, int height) {
  int largest = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int shift : {0, 8, 16}) {
        const int difference = std::abs(int(a.At(x, y) >> shift & 255) - int(b.At(x, y) >> shift & 255));
        largest = std::max(largest, difference);
      }
    }
  }
  return largest;
}

// A graph's pixels through the back end's read lock.
Picture ReadGraph(int graph, int width, int height) {
  Picture picture;
  const IntRect rect = {0, 0, width, height};
  BASEIMAGE image = {};
  if (DrawScreen_LockRead(&rect, &image, graph, 0, 0, 1, 0) < 0) return picture;
  if (image.format.bytesPerPixel == 4) {
    picture.width = width, picture.height = height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t value;
        std::memcpy(&value, image.pixels + size_t(y) * image.pitch + x * 4, 4);
        picture.pixels.push_back(value & 0xFFFFFF);
      }
    }
  }
  DrawScreen_UnlockRead();
  return picture;
}

double MeanDifference(const Picture& a, const Picture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) sum += std::abs(int(a.pixels[i] >> shift & 255) - int(b.pixels[i] >> shift & 255));
  return sum / (3.0 * static_cast<double>(a.pixels.size()));
}

// The planes in RGB by the BT.601 equations, in video range (luma 16-235) or full range.
Picture Bt601(const TheoraPlanes& planes, bool fullRange) {
  Picture picture;
  picture.width = planes.yWidth, picture.height = planes.yHeight;
  const auto clamp = [](double value) { return static_cast<uint32_t>(std::clamp(std::lround(value), 0L, 255L)); };
  for (int y = 0; y < planes.yHeight; ++y) {
    for (int x = 0; x < planes.yWidth; ++x) {
      const uint8_t* chroma = planes.uv + size_t(y / 2) * planes.uvWidth * 2 + (x / 2) * 2;
      const double u = chroma[0] - 128.0, v = chroma[1] - 128.0;
      const double luma = planes.y[size_t(y) * planes.yWidth + x];
      double r, g, b;
      if (fullRange) {
        r = luma + 1.402 * v, g = luma - 0.344136 * u - 0.714136 * v, b = luma + 1.772 * u;
      } else {
        const double scaled = 1.164383 * (luma - 16.0);
        r = scaled + 1.596027 * v, g = scaled - 0.391762 * u - 0.812968 * v, b = scaled + 2.017232 * u;
      }
      picture.pixels.push_back(clamp(r) << 16 | clamp(g) << 8 | clamp(b));
    }
  }
  return picture;
}

Picture FromBgr0(const std::vector<unsigned char>& bgr0, int width, int height) {
  Picture picture;
  picture.width = width, picture.height = height;
  for (size_t i = 0; i + 4 <= bgr0.size(); i += 4)
    picture.pixels.push_back(uint32_t(bgr0[i + 2]) << 16 | uint32_t(bgr0[i + 1]) << 8 | bgr0[i]);
  return picture;
}

// A YUY2 surface holding the planes (4:2:0, so each chroma row serves two rows); null when the
// device offers none.
IDirect3DSurface9* MakeYuy2Surface(const TheoraPlanes& planes) {
  IDirect3DSurface9* surface = nullptr;
  if (D3D9Dev_CreateOffscreenPlainSurface(planes.yWidth, planes.yHeight, D3DFMT_YUY2, D3DPOOL_DEFAULT, &surface,
                                          nullptr) != D3D_OK)
    return nullptr;
  D3DLOCKED_RECT locked = {};
  if (D3D9Surf_LockRect(surface, &locked, nullptr, 0) != D3D_OK) {
    g_D3D9Calls.Release(surface);
    return nullptr;
  }
  for (int y = 0; y < planes.yHeight; ++y) {
    uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    const uint8_t* luma = planes.y + size_t(y) * planes.yWidth;
    const uint8_t* chroma = planes.uv + size_t(y / 2) * planes.uvWidth * 2;
    for (int x = 0; x + 1 < planes.yWidth; x += 2) {
      row[x * 2] = luma[x];
      row[x * 2 + 1] = chroma[x];  // U of pair x / 2
      row[x * 2 + 2] = luma[x + 1];
      row[x * 2 + 3] = chroma[x + 1];  // its V
    }
  }
  D3D9Surf_UnlockRect(surface);
  return surface;
}

TEST(D3D9MovieFrame, WithoutADeviceTheCopyFails) {
  EXPECT_EQ(Graphics_Hardware_D3D9_CopyMovieFrameSurface_PF(nullptr, nullptr), -1);
}

class D3D9MovieFrameCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphicsConfig_SetUseDirect3D11(0);
    ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
    ASSERT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_movie_frame"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
  }
  void TearDown() override {
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
};

TEST_F(D3D9MovieFrameCopy, TheFirstFrameMatchesTheOtherConversions) {
  const int movieGraph = GraphHandle_LoadFileWide(MovieFixtures::FixturePath("av_320x240.ogv").c_str(), 1, 0, 0);
  ASSERT_GE(movieGraph, 0);
  MovieHandleData* movie = Movie_GetRecord(GraphHandle_GetRecord(movieGraph, 0)->orig->movieHandle);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(Movie_UpdateFrame(GraphHandle_GetRecord(movieGraph, 0)->orig->movieHandle, 0), 0);
  ASSERT_EQ(Theora_GetCurrentFrame(movie->theoraDecoder), 0);
  TheoraPlanes planes = {};
  ASSERT_EQ(Theora_CopyCurrentPlanes(movie->theoraDecoder, &planes), 0);
  ASSERT_EQ(planes.yWidth, kMovieWidth);
  ASSERT_EQ(planes.yHeight, kMovieHeight);
  std::vector<uint8_t> luma(size_t(planes.yWidth) * planes.yHeight);
  std::vector<uint8_t> chroma(size_t(planes.uvWidth) * planes.uvHeight * 2);
  planes.y = luma.data();
  planes.uv = chroma.data();
  ASSERT_EQ(Theora_CopyCurrentPlanes(movie->theoraDecoder, &planes), 0);

  // The decoder's own conversion: what the software renderer and Direct3D 11 put into the graph.
  BASEIMAGE converted = {};
  ASSERT_EQ(BaseImage_AllocXRGB8(kMovieWidth, kMovieHeight, &converted), 0);
  Theora_ConvertI420Blocks(planes.y, planes.yWidth, planes.uv, planes.uvWidth * 2, kMovieWidth, kMovieHeight,
                           &converted);
  Picture decoder;
  decoder.width = kMovieWidth, decoder.height = kMovieHeight;
  for (int y = 0; y < kMovieHeight; ++y) {
    for (int x = 0; x < kMovieWidth; ++x) {
      uint32_t value;
      std::memcpy(&value, converted.pixels + size_t(y) * converted.pitch + x * 4, 4);
      decoder.pixels.push_back(value & 0xFFFFFF);
    }
  }
  BaseImage_Free(&converted);
  const Picture ffmpeg = FromBgr0(MovieFixtures::Load("av_320x240.ogv.f0.bgr0"), kMovieWidth, kMovieHeight);
  ASSERT_EQ(ffmpeg.pixels.size(), decoder.pixels.size());

  IDirect3DSurface9* yuv = MakeYuy2Surface(planes);
  ASSERT_NE(yuv, nullptr) << "a YUY2 surface on this device";
  // A drawable graph cleared to another colour first, so that a copy that does not happen shows.
  const int target = GraphHandle_CreateRenderTarget(kMovieWidth, kMovieHeight, 0);
  ASSERT_GE(target, 0);
  ASSERT_EQ(DrawScreen_SetTarget(target), 0);
  g_GraphicsSystem.backgroundRed = 0x12, g_GraphicsSystem.backgroundGreen = 0x34, g_GraphicsSystem.backgroundBlue = 0x56;
  ASSERT_EQ(DrawScreen_ClearAll(), 0);
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(Graphics_D3D9_CopyYuvSurfaceToGraph(yuv, GraphHandle_GetRecord(target, 0)), 0);
  g_D3D9Calls.Release(yuv);

  const Picture copied = ReadGraph(target, kMovieWidth, kMovieHeight);
  ASSERT_EQ(copied.pixels.size(), decoder.pixels.size());
  // The software renderer and Direct3D 11 show the decoder's picture, as close to ffmpeg's as the
  // movie tests ask.
  EXPECT_LE(LargestDifference(decoder, ffmpeg, kMovieWidth, kMovieHeight), 2);
  // The colours of the copy are the device's conversion: in video range it is the same picture;
  // a device converting in full range (Wine does) gives that conversion of the same planes.
  const Picture video = Bt601(planes, false), full = Bt601(planes, true);
  const bool videoRange = MeanDifference(copied, video) <= MeanDifference(copied, full);
  RecordProperty("device_yuv_range", videoRange ? "video" : "full");
  if (videoRange) {
    EXPECT_LE(LargestDifference(copied, decoder, kMovieWidth, kMovieHeight), 2) << "the decoder's conversion";
    EXPECT_LE(LargestDifference(copied, ffmpeg, kMovieWidth, kMovieHeight), 2) << "ffmpeg's conversion";
  } else {
    EXPECT_LE(LargestDifference(copied, full, kMovieWidth, kMovieHeight), 2)
        << "full-range conversion of the planes";
  }
}

// Direct3D 9 with the library's shaders, and without them (a base shader missing from the packs).
class D3D9MovieGraphs : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) TestSupport::SetMissingShaderPackFile("ps_nonetex_type4_ach0.pso");
    GraphicsConfig_SetUseDirect3D11(0);
    ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
    ASSERT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d9_movie_graphs"), 0);
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
    ASSERT_EQ(g_GraphicsSystem.shaderSupport, GetParam() ? 1 : 0);
  }
  void TearDown() override {
    TestSupport::SetMovieFrameSource(nullptr);
    Library_End();
    TestSupport::SetMissingShaderPackFile(nullptr);
    GraphicsConfig_SetUseDirect3D11(1);
  }
};

uint32_t PlatformColour(int x, int y, int frame) {
  return uint32_t(x * 3 & 255) << 16 | uint32_t(y * 5 & 255) << 8 | uint32_t(frame * 40);
}

void PaintPlatformFrame(BASEIMAGE* frame, int index, void*) {
  for (int y = 0; y < frame->height; ++y) {
    auto row = reinterpret_cast<uint32_t*>(frame->pixels + size_t(y) * frame->pitch);
    for (int x = 0; x < frame->width; ++x) row[x] = PlatformColour(x, y, index);
  }
}

TEST_P(D3D9MovieGraphs, ATheoraGraphIsDrawableAPlatformGraphOnlyWithShaders) {
  const bool shaders = GetParam();
  const int theora = GraphHandle_LoadFileWide(MovieFixtures::FixturePath("av_320x240.ogv").c_str(), 1, 0, 0);
  ASSERT_GE(theora, 0);
  const GraphOrigData* orig = GraphHandle_GetRecord(theora, 0)->orig;
  EXPECT_EQ(orig->format.drawableFlag, 1);
  ASSERT_EQ(Movie_UpdateFrame(orig->movieHandle, 0), 0);
  const Picture shown = ReadGraph(theora, kMovieWidth, kMovieHeight);
  ASSERT_EQ(shown.pixels.size(), size_t(kMovieWidth) * kMovieHeight);
  const Picture ffmpeg = FromBgr0(MovieFixtures::Load("av_320x240.ogv.f0.bgr0"), kMovieWidth, kMovieHeight);
  // The processor's conversion and the shaders' (from the 8-bit planes) are both within 2 of ffmpeg's.
  EXPECT_LE(LargestDifference(shown, ffmpeg, kMovieWidth, kMovieHeight), 2);
  if (shaders) {
    // The planes are a one-channel and a two-channel 8-bit graph; this device keeps both kinds in
    // 32-bit textures, the only format its table gives them.
    TheoraDecoder* decoder = Movie_GetRecord(orig->movieHandle)->theoraDecoder;
    const struct {
      int graph, channels;
    } planes[] = {{Theora_GetYGraph(decoder), 1}, {Theora_GetUvGraph(decoder), 2}};
    for (const auto& plane : planes) {
      const GraphHandleData* record = GraphHandle_GetRecord(plane.graph, 0);
      ASSERT_NE(record, nullptr) << plane.channels;
      const ColorData* format = ColorData_ForFormatCode(record->orig->formatCode);
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->channelCount, plane.channels);
      EXPECT_EQ(format->channelBits, 8);
      D3DSURFACE_DESC desc = {};
      ASSERT_EQ(D3D9Surf_GetDesc(D3D9GraphTexture_Of(&record->orig->pieces[0])->surfaces[0], &desc), D3D_OK);
      EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8) << plane.channels;
    }
  }

  const TestSupport::ScratchFolder folder(L"d3d9_movie_graphs");
  const std::wstring file = folder.File(L"clip.avi");
  ASSERT_TRUE(TestSupport::WriteFileBytes(file, std::vector<unsigned char>(256, 0x4F)));
  const TestSupport::MovieFrameSource source = {64, 32, 0, 3, 40000, PaintPlatformFrame, nullptr};
  TestSupport::SetMovieFrameSource(&source);
  const int platform = GraphHandle_LoadFileWide(file.c_str(), 1, 0, 0);
  ASSERT_GE(platform, 0);
  const GraphOrigData* platformOrig = GraphHandle_GetRecord(platform, 0)->orig;
  EXPECT_EQ(platformOrig->format.drawableFlag, shaders ? 1 : 0);
  ASSERT_EQ(Movie_UpdateFrame(platformOrig->movieHandle, 0), 0);
  const Picture frame = ReadGraph(platform, 64, 32);
  ASSERT_EQ(frame.pixels.size(), size_t(64 * 32));
  for (int y = 0; y < 32; y += 5) {
    for (int x = 0; x < 64; x += 7) EXPECT_EQ(frame.At(x, y), PlatformColour(x, y, 1)) << x << ", " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(ShadersOrNot, D3D9MovieGraphs, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithShaders" : "WithoutShaders");
                         });

}  // namespace
