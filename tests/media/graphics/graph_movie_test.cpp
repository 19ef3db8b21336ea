// Movie graphs through the platform movie back end's frame source: a file that is no image opens as a movie,
// a side-by-side alpha frame gives a half-width graph with alpha, and each update copies the new
// frame; the control calls reach the bound movie. Also the screen capture's size check.

#include "media/graphics/graph_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/soft/soft_image.h"
#include "media/sound/movie.h"
#include "tests/support/movie_frame_source.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "tests/media/graphics/graph_load_support.h"
#include "tests/media/sound/movie_fixtures.h"

namespace {

using namespace DiVod;
using namespace GraphLoadSupport;

// Frame i: colour (x + i, y, 3 * i) in the left half; the right half holds the alpha as grey.
uint32_t FrameColour(int x, int y, int frame) {
  // Each channel is cut to 8 bits so that a large x cannot spill into its neighbour: pixel (300,
  // 10) of frame 1 has red 301 & 0xFF = 45, which gives 0x2D0A03. The top byte stays 0.
  return static_cast<uint32_t>((x + frame) & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 |
         static_cast<uint32_t>(3 * frame & 0xFF);
}
// Changes along both axes and wraps at 256, so a shifted or swapped picture shows: (40, 5) gives
// 285 & 0xFF = 29.
uint32_t FrameAlpha(int x, int y) { return static_cast<uint32_t>((x * 7 + y) & 0xFF); }

// The painter handed to the frame source. Column x of the left half takes its alpha from column
// half + x, so a 640 wide frame describes a 320 wide picture.
void PaintSideBySide(BASEIMAGE* frame, int index, void*) {
  const int half = frame->width / 2;
  for (int y = 0; y < frame->height; ++y) {
    // The pitch counts bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels.
    auto row = reinterpret_cast<uint32_t*>(frame->pixels + y * frame->pitch);
    for (int x = 0; x < half; ++x) {
      const uint32_t alpha = FrameAlpha(x, y);
      row[x] = FrameColour(x, y, index);
      row[half + x] = alpha << 16 | alpha << 8 | alpha;
    }
  }
}

class GraphMovie : public GraphicsSession {
 protected:
  void TearDown() override {
    // The tests register the address of a local, which is gone once the test body has ended, so
    // the source is taken back before the library ends.
    TestSupport::SetMovieFrameSource(nullptr);
    GraphicsSession::TearDown();
  }
  // A file that no image reader takes.
  std::wstring MovieFile() {
    const std::wstring path = folder_.File(L"clip.ogv");
    // These bytes hold no picture; what a loaded graph shows comes from the registered frame
    // source, and without one the load returns -1.
    TestSupport::WriteFileBytes(path, std::vector<unsigned char>(256, 0x4F));
    return path;
  }
  // Each test has its own fixture object, and its members are destroyed after TearDown, so the
  // folder outlasts the library session that opened the clip.
  TestSupport::ScratchFolder folder_{L"graph_movie"};
};

TEST_F(GraphMovie, SideBySideAlphaGivesAHalfWidthGraphWithAlphaCopiedPerUpdate) {
  // The third value is 1 only in this test, the one that expects the frame to be split into colour
  // and alpha.
  const TestSupport::MovieFrameSource source = {640, 240, 1, 4, 33333, PaintSideBySide, nullptr};
  TestSupport::SetMovieFrameSource(&source);
  const int graph = GraphHandle_LoadFileWide(MovieFile().c_str(), 1, 0, 0);
  ASSERT_GE(graph, 0);
  int width = 0, height = 0;
  EXPECT_EQ(GraphHandle_GetSize(graph, &width, &height), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  GraphOrigData* orig = GraphHandle_GetRecord(graph, 0)->orig;
  EXPECT_EQ(orig->format.alphaChannelFlag, 1);
  ASSERT_GE(orig->movieHandle, 0);
  // ExpectColours masks the top byte out, so this says nothing about the alpha before the first
  // update.
  ExpectColours(
      graph, 320, 240, [](int, int) { return 0u; }, "filled black until the first update");

  // Counting starts at 1 because the first update already brings the painter's index 1. Play is
  // never called here: each Movie_UpdateFrame moves one frame on by itself.
  for (int frame = 1; frame <= 2; ++frame) {
    ASSERT_EQ(Movie_UpdateFrame(orig->movieHandle, 0), 0);
    const GraphPixels pixels = ReadGraph(graph);
    ASSERT_EQ(pixels.width, 320);
    int wrong = 0;
    // A grid of 35 rows by 64 columns stands for the whole picture.
    for (int y = 0; y < 240; y += 7) {
      for (int x = 0; x < 320; x += 5) {
        // At (5, 7) in frame 1 the alpha is 5 * 7 + 7 = 42 and the colour (6, 7, 3), so the graph
        // must hold 0x2A060703. Neither painted half has a top byte, so the alpha can only come
        // from the right half.
        const uint32_t want = FrameAlpha(x, y) << 24 | FrameColour(x, y, frame);
        if (pixels.At(x, y) != want && wrong++ < 3) {
          ADD_FAILURE() << "frame " << frame << " (" << x << ", " << y << "): " << std::hex << pixels.At(x, y)
                        << " wanted " << want;
        }
      }
    }
    EXPECT_EQ(Movie_GetRecord(orig->movieHandle)->frameShown, 1);
  }
}

TEST_F(GraphMovie, ControlCallsReachTheBoundMovie) {
  const TestSupport::MovieFrameSource source = {64, 32, 0, 9, 40000, PaintSideBySide, nullptr};
  TestSupport::SetMovieFrameSource(&source);
  const int graph = GraphHandle_LoadFileWide(MovieFile().c_str(), 1, 0, 0);
  ASSERT_GE(graph, 0);
  const int movieHandle = GraphHandle_GetRecord(graph, 0)->orig->movieHandle;
  MovieHandleData* movie = Movie_GetRecord(movieHandle);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(GraphMovie_SetVolume(77, graph), 0);
  EXPECT_EQ(movie->platform.volume, 77) << "the volume comes first";
  EXPECT_EQ(GraphMovie_Play(graph, 0, 0), 0);
  EXPECT_EQ(GraphMovie_GetPlayState(graph), 1);
  EXPECT_EQ(GraphMovie_Seek(graph, 1234), 0);
  EXPECT_EQ(GraphMovie_GetPosition(graph), 1234);
  EXPECT_EQ(GraphMovie_GetFrameCount(graph), 9);
  EXPECT_EQ(GraphMovie_GetFrameDuration(graph), 40000);
  EXPECT_EQ(GraphMovie_SetPlaybackRate(graph, 1.5), 0);
  EXPECT_EQ(movie->platform.speedRate, 1.5);

  // A valid graph without a movie answers 0, and only an invalid handle gives -1.
  const int plain = GraphHandle_CreateBlank(8, 8, 0);
  EXPECT_EQ(GraphMovie_GetFrameDuration(plain), 0) << "no movie bound";
  EXPECT_EQ(GraphMovie_Play(plain, 0, 0), 0);
  EXPECT_EQ(GraphMovie_Play(-1, 0, 0), -1) << "invalid graph";
}

// The movie belongs to the image data that a graph and its derived graphs share, so deleting the
// graph that loaded it does not close it.
TEST_F(GraphMovie, TheMovieGoesWithTheLastGraphOfItsImage) {
  const TestSupport::MovieFrameSource source = {32, 16, 0, 3, 40000, PaintSideBySide, nullptr};
  TestSupport::SetMovieFrameSource(&source);
  const int graph = GraphHandle_LoadFileWide(MovieFile().c_str(), 1, 0, 0);
  ASSERT_GE(graph, 0);
  // Taken while the graph exists, as the handle is needed for the lookups after its deletion.
  const int movieHandle = GraphHandle_GetRecord(graph, 0)->orig->movieHandle;
  const int derived = GraphHandle_DeriveRect(4, 4, 8, 8, graph);
  ASSERT_GE(derived, 0);
  ASSERT_EQ(GraphHandle_Delete(graph), 0);
  EXPECT_NE(Movie_GetRecord(movieHandle), nullptr) << "the derived graph still shows it";
  EXPECT_EQ(GraphMovie_GetFrameCount(derived), 3);
  ASSERT_EQ(GraphHandle_Delete(derived), 0);
  EXPECT_EQ(Movie_GetRecord(movieHandle), nullptr);
}

int64_t g_fakeNow = 0;
int64_t FakeMicroseconds() { return g_fakeNow; }

// The largest difference per channel between a graph and ffmpeg's bgr0 frame.
int LargestDifference(const GraphPixels& pixels, const std::vector<unsigned char>& bgr0) {
  // Stays 0 for an empty read-back, so callers check the size before they trust the result.
  int largest = 0;
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      const uint32_t got = pixels.At(x, y);
      // The reference rows follow each other without padding, 4 bytes to a pixel.
      const unsigned char* want = &bgr0[static_cast<size_t>(y * pixels.width + x) * 4];
      for (int channel = 0; channel < 3; ++channel) {
        // Channel 0 is the lowest byte, blue, which matches the B, G, R order of the reference;
        // the fourth byte is not compared.
        const int value = static_cast<int>(got >> (8 * channel) & 0xFF);
        largest = std::max(largest, std::abs(value - want[channel]));
      }
    }
  }
  return largest;
}

TEST_F(GraphMovie, ATheoraMoviePlaysIntoItsGraphOnTheClock) {
  g_fakeNow = 5000000;
  System_SetMicrosecondSource(FakeMicroseconds);
  const int graph = GraphHandle_LoadFileWide(MovieFixtures::FixturePath("av_320x240.ogv").c_str(), 1, 0, 0);
  ASSERT_GE(graph, 0);
  const int movieHandle = GraphHandle_GetRecord(graph, 0)->orig->movieHandle;
  MovieHandleData* movie = Movie_GetRecord(movieHandle);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->theoraFlag, 1);
  EXPECT_EQ(movie->ownerGraph, graph);
  ASSERT_EQ(GraphMovie_Play(graph, 1, 0), 0);
  struct Case {
    int64_t playTime;
    int frame;
  };
  // At 30 fps frame n begins at ceil(n x 33333.33) microseconds.
  const Case cases[] = {{0, 0}, {1233333, 36}, {1233334, 37}};
  // 37 x 33333.33 is 1233333.33, so frame 37 begins at 1233334 and one microsecond earlier still
  // belongs to frame 36.
  const int64_t start = g_fakeNow;
  for (const Case& c : cases) {
    g_fakeNow = start + c.playTime;
    ASSERT_EQ(Movie_UpdateFrame(movieHandle, 0), 0);
    EXPECT_EQ(Theora_GetCurrentFrame(movie->theoraDecoder), c.frame);
    // Frame 36 only pins the boundary; its pixels are not compared.
    if (c.frame == 36) continue;
    const std::vector<unsigned char> bgr0 =
        MovieFixtures::Load("av_320x240.ogv.f" + std::to_string(c.frame) + ".bgr0");
    const GraphPixels pixels = ReadGraph(graph);
    ASSERT_EQ(pixels.width, 320);
    ASSERT_EQ(pixels.height, 240);
    EXPECT_LE(LargestDifference(pixels, bgr0), 2) << "frame " << c.frame;
  }
  // The position is in whole milliseconds: 1233334 microseconds of play give 1233.
  EXPECT_EQ(GraphMovie_GetPosition(graph), 1233);
  System_SetMicrosecondSource(nullptr);
}

TEST_F(GraphMovie, WithoutADecoderTheFileFails) {
  const int before = GraphHandle_GetCount();
  EXPECT_EQ(GraphHandle_LoadFileWide(MovieFile().c_str(), 1, 0, 0), -1);
  // The failed load leaves no graph handle behind.
  EXPECT_EQ(GraphHandle_GetCount(), before);
}

TEST_F(GraphMovie, SoftImageCaptureNeedsRoomForTheRectangle) {
  const HandleId soft = SoftImage_NewXRGB8(320, 240);
  ASSERT_GE(soft, 0);
  BASEIMAGE* image = SoftImage_GetImage(soft);
  // Fills the row padding too, so the loop below proves that refused captures wrote nothing
  // anywhere in the buffer.
  std::fill(image->pixels, image->pixels + image->pitch * image->height, 0x5A);
  EXPECT_EQ(SoftImage_CaptureScreen(0, 0, 640, 480, soft), -1) << "640 x 480 into 320 x 240";
  // From -1 to 319 is 320 wide and would fit, so the negative edge alone is refused.
  EXPECT_EQ(SoftImage_CaptureScreen(-1, 0, 319, 240, soft), -1);
  EXPECT_EQ(SoftImage_CaptureScreen(10, 0, 10, 240, soft), -1) << "empty";
  for (int i = 0; i < image->pitch * image->height; ++i) ASSERT_EQ(image->pixels[i], 0x5A);
  SoftImage_Free(soft);
}

TEST_F(GraphMovie, LockReadOfAGraphViewsItsPixelsWithinItsSize) {
  const int graph = GraphHandle_CreateBlank(30, 20, 0);
  ASSERT_GE(graph, 0);
  GraphHandle_FillColor(graph, 40, 50, 60, 255, 0);
  struct Case {
    const char* what;
    IntRect rect;
    int result;
  };
  const Case cases[] = {
      {"right equal to the width", {20, 0, 30, 20}, 0},
      {"right one past the width", {20, 0, 31, 20}, -1},
      {"bottom one past the height", {0, 10, 5, 21}, -1},
      {"empty", {4, 4, 4, 8}, -1},
      {"negative", {-1, 0, 5, 5}, -1},
  };
  for (const Case& c : cases) {
    BASEIMAGE view{};
    EXPECT_EQ(DrawScreen_LockRead(&c.rect, &view, graph, -1, -1, 1, 0), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(view.width, c.rect.right - c.rect.left);
      // The view's last pixel (9, 19) is the graph's corner (29, 19); 40, 50, 60 is 0x28, 0x32,
      // 0x3C.
      EXPECT_EQ(TestSupport::ImageArgbAt(view, view.width - 1, view.height - 1) & 0xFFFFFF, 0x28323Cu);
      // Only a lock that succeeded is released.
      EXPECT_EQ(DrawScreen_UnlockRead(), 0);
    }
  }
}

}  // namespace
