// The Theora decoder against two independent decodes: ffmpeg's planes (hashes) and RGB
// conversion, and libtheora run directly. Sequential play, wraps, seeks between keyframes and
// random seeks with the decode thread running all end on the wanted frame's exact planes. Opens
// that cannot have an allocation or a running decode thread fail cleanly.

#include "media/sound/theora_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/image/image_tables.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/support/counting_heap.h"  // the one file of this program that includes it

namespace {

using namespace DiVod;
using MovieFixtures::Bytes;

// A decoder over a memory copy of a fixture.
class OpenMovie {
 public:
  explicit OpenMovie(const std::string& name) : OpenMovie(MovieFixtures::Load(name)) {}
  explicit OpenMovie(Bytes bytes) : bytes_(std::move(bytes)) {
    stream_ = MemStream_Open(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    decoder_ = Theora_Open(File_GetMemStreamFunctions(), stream_, 20, 0, nullptr);
  }
  ~OpenMovie() {
    Theora_Close(decoder_);
    MemStream_Close(stream_);
  }
  TheoraDecoder* get() const { return decoder_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  void* stream_ = nullptr;
  TheoraDecoder* decoder_ = nullptr;
};

MovieFixtures::Picture CurrentPlanes(TheoraDecoder* decoder) {
  TheoraPlanes planes{};
  Theora_CopyCurrentPlanes(decoder, &planes);
  MovieFixtures::Picture picture;
  picture.y.resize(static_cast<size_t>(planes.yWidth) * planes.yHeight);
  picture.uv.resize(static_cast<size_t>(planes.uvWidth) * planes.uvHeight * 2);
  planes.y = picture.y.data();
  planes.uv = picture.uv.data();
  EXPECT_EQ(Theora_CopyCurrentPlanes(decoder, &planes), 0);
  return picture;
}

uint64_t CurrentHash(TheoraDecoder* decoder) {
  const MovieFixtures::Picture picture = CurrentPlanes(decoder);
  return MovieFixtures::Fnv1a(picture.uv.data(), picture.uv.size(),
                              MovieFixtures::Fnv1a(picture.y.data(), picture.y.size()));
}

// Opens a memory stream of the movie with the allocation after `after` set to fail, noting the
// bytes in use before the open. The failure stays set until the caller cancels it.
TheoraDecoder* OpenFailingAllocation(Bytes& bytes, int64_t after, void** stream, int64_t* inUse) {
  *stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  *inUse = TestSupport::HeapBytesInUse();
  TestSupport::FailAllocationAfter(after);
  return Theora_Open(File_GetMemStreamFunctions(), *stream, 20, 0, nullptr);
}

// A resume that the system refuses, as ResumeThread reports it.
DWORD WINAPI RefuseResume(HANDLE) { return static_cast<DWORD>(-1); }

// Waits of the library on a handle while resumes are refused: each one is counted and answered at
// once as timed out, so that a wait for a thread that can never end shows instead of taking seconds.
std::atomic<int> waitsForAnEnd{0};
DWORD WINAPI CountWait(HANDLE, DWORD) {
  ++waitsForAnEnd;
  return WAIT_TIMEOUT;
}

// While it lives, every thread resume of the library is refused and its waits are counted; the
// system's are put back after.
class ResumesRefused {
 public:
  ResumesRefused() {
    WinApi_EnsureLoaded();
    systemResume_ = WinApi.ResumeThread;
    systemWait_ = WinApi.WaitForSingleObject;
    waitsForAnEnd = 0;
    WinApi.ResumeThread = RefuseResume;
    WinApi.WaitForSingleObject = CountWait;
  }
  ~ResumesRefused() {
    WinApi.ResumeThread = systemResume_;
    WinApi.WaitForSingleObject = systemWait_;
  }

 private:
  decltype(WinApi.ResumeThread) systemResume_;
  decltype(WinApi.WaitForSingleObject) systemWait_;
};

class TheoraDecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    Log_SetFileOutput(0);
    ImageTables_Build();
  }
};

TEST_F(TheoraDecoderTest, PlayingThroughShowsFfmpegsPlanesAndWrapsToTheStart) {
  for (const char* name : {"av_320x240.ogv", "small_100x60.ogv"}) {
    SCOPED_TRACE(name);
    const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes(name);
    OpenMovie movie(name);
    ASSERT_NE(movie.get(), nullptr);
    TheoraInfo info{};
    ASSERT_EQ(Theora_GetInfo(movie.get(), &info), 0);
    ASSERT_EQ(info.frameCount, static_cast<int>(hashes.size()));
    EXPECT_DOUBLE_EQ(info.framesPerSecond, 30.0);
    EXPECT_EQ(Theora_GetCurrentFrame(movie.get()), 0);
    // Through the end twice: the second pass needs the thread's rewind.
    for (int step = 0; step < info.frameCount * 2 + 3; ++step) {
      const int frame = step % info.frameCount;
      ASSERT_EQ(Theora_GetCurrentFrame(movie.get()), frame);
      ASSERT_EQ(CurrentHash(movie.get()), hashes[static_cast<size_t>(frame)]) << "frame " << frame;
      Theora_AdvanceFrames(movie.get(), step % 5 == 4 ? 3 : 1);
      if (step % 5 == 4) step += 2;
    }
  }
}

// A memory stream whose first read after a rewind to the start, once armed, stops until released:
// the decode thread is held inside a seek's reread of the file.
struct HeldReread {
  static inline const StreamFunctions* memory = nullptr;
  static inline std::atomic<bool> armed{false};
  static inline std::atomic<bool> rewound{false};
  static inline HANDLE entered = nullptr;
  static inline HANDLE release = nullptr;
  static int Seek(void* stream, int64_t offset, int origin) {
    if (armed && origin == SEEK_SET && offset == 0) rewound = true;
    return memory->Seek(stream, offset, origin);
  }
  static int64_t Read(void* buffer, size_t elementSize, size_t count, void* stream) {
    if (rewound.exchange(false)) {
      armed = false;
      SetEvent(entered);
      WaitForSingleObject(release, INFINITE);
    }
    return memory->Read(buffer, elementSize, count, stream);
  }
};

// A seek rereads the file from its start without holding the decoder's lock: the main thread
// moves the target meanwhile, and the picture of the target it moved to comes after.
TEST_F(TheoraDecoderTest, TheMainThreadAdvancesWhileASeekRereadsTheFile) {
  const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes("av_320x240.ogv");
  const Bytes bytes = MovieFixtures::Load("av_320x240.ogv");
  HeldReread::memory = File_GetMemStreamFunctions();
  StreamFunctions held = *HeldReread::memory;
  held.Seek = HeldReread::Seek;
  held.Read = HeldReread::Read;
  HeldReread::entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HeldReread::release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  void* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TheoraDecoder* decoder = Theora_Open(&held, stream, 20, 0, nullptr);
  ASSERT_NE(decoder, nullptr);
  HeldReread::armed = true;
  Theora_SeekToFrame(decoder, 40);
  // Hang guards only: each wait ends as soon as the other thread gets there.
  ASSERT_EQ(WaitForSingleObject(HeldReread::entered, 60000), WAIT_OBJECT_0) << "the seek's reread began";
  HANDLE advanced = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread mainThreadStep([decoder, advanced] {
    Theora_AdvanceFrames(decoder, 1);
    SetEvent(advanced);
  });
  EXPECT_EQ(WaitForSingleObject(advanced, 60000), WAIT_OBJECT_0) << "the advance is held by the reread";
  SetEvent(HeldReread::release);
  mainThreadStep.join();
  EXPECT_EQ(Theora_GetCurrentFrame(decoder), 41);
  EXPECT_EQ(CurrentHash(decoder), hashes[41]);
  Theora_Close(decoder);
  MemStream_Close(stream);
  for (HANDLE event : {HeldReread::entered, HeldReread::release, advanced}) CloseHandle(event);
}

TEST_F(TheoraDecoderTest, SeeksLandOnTheTargetFramesPlanes) {
  const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes("av_320x240.ogv");
  OpenMovie movie("av_320x240.ogv");
  ASSERT_NE(movie.get(), nullptr);
  struct Case {
    const char* what;
    int frame;
    int shown;
  };
  const Case cases[] = {
      {"between keyframes", 37, 37}, {"on a keyframe", 24, 24},  {"just before a keyframe", 35, 35},
      {"back to the start", 0, 0},   {"the last frame", 59, 59}, {"past the end clamps", 500, 59},
      {"below zero clamps", -4, 0},  {"forward again", 13, 13},
  };
  for (const Case& c : cases) {
    Theora_SeekToFrame(movie.get(), c.frame);
    EXPECT_EQ(Theora_GetCurrentFrame(movie.get()), c.shown) << c.what;
    EXPECT_EQ(CurrentHash(movie.get()), hashes[static_cast<size_t>(c.shown)]) << c.what;
  }
  Theora_SeekToTime(movie.get(), 1000000);
  EXPECT_EQ(Theora_GetCurrentFrame(movie.get()), 30);
  EXPECT_EQ(CurrentHash(movie.get()), hashes[30]);
}

TEST_F(TheoraDecoderTest, RandomSeeksAndAdvancesWhileTheThreadRunsEndOnExactPlanes) {
  const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes("small_100x60.ogv");
  OpenMovie movie("small_100x60.ogv");
  ASSERT_NE(movie.get(), nullptr);
  const int count = static_cast<int>(hashes.size());
  std::mt19937 random(1234);
  int expected = 0, wrong = 0;
  for (int i = 0; i < 1000; ++i) {
    if (random() % 3 == 0) {
      expected = static_cast<int>(random() % count);
      Theora_SeekToFrame(movie.get(), expected);
    } else {
      const int steps = 1 + static_cast<int>(random() % 25);
      Theora_AdvanceFrames(movie.get(), steps);
      expected = (expected + steps) % count;
    }
    // Only some rounds look, so the thread is often caught mid-decode by the next move.
    if (random() % 4 != 0) continue;
    if (Theora_GetCurrentFrame(movie.get()) != expected ||
        CurrentHash(movie.get()) != hashes[static_cast<size_t>(expected)]) {
      if (wrong++ < 5) {
        ADD_FAILURE() << "round " << i << ": frame " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(TheoraDecoderTest, OtherChromaLayoutsMatchLibtheoraCutToThePicture) {
  for (const char* name : {"yuv422_64x48.ogv", "yuv444_64x48.ogv", "small_100x60.ogv"}) {
    SCOPED_TRACE(name);
    OpenMovie movie(name);
    ASSERT_NE(movie.get(), nullptr);
    const std::vector<MovieFixtures::Picture> reference = MovieFixtures::DecodeWithLibtheora(movie.bytes());
    ASSERT_FALSE(reference.empty());
    for (size_t frame = 0; frame < reference.size(); ++frame) {
      if (frame > 0) Theora_AdvanceFrames(movie.get(), 1);
      const MovieFixtures::Picture got = CurrentPlanes(movie.get());
      ASSERT_EQ(got.y, reference[frame].y) << "frame " << frame;
      ASSERT_EQ(got.uv, reference[frame].uv) << "frame " << frame;
    }
  }
}

// Largest difference per channel between the decoder's image and ffmpeg's bgr0 frame.
int LargestDifference(const BASEIMAGE* image, const Bytes& bgr0) {
  int largest = 0;
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* row = image->pixels + static_cast<intptr_t>(y) * image->pitch;
    for (int x = 0; x < image->width * 4; ++x) {
      if (x % 4 == 3) continue;
      largest = std::max(largest, std::abs(row[x] - bgr0[static_cast<size_t>(y * image->width * 4 + x)]));
    }
  }
  return largest;
}

TEST_F(TheoraDecoderTest, RgbImageStaysWithinTwoOfFfmpegsConversion) {
  struct Case {
    const char* movie;
    std::vector<int> frames;
  };
  const Case cases[] = {
      {"av_320x240.ogv", {0, 37}},  // 2 x 2 table path
      {"small_100x60.ogv", {0, 13, 29}},
      {"yuv422_64x48.ogv", {0, 7}},  // per-pixel path
      {"yuv444_64x48.ogv", {0, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.movie);
    const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes(c.movie);
    OpenMovie movie(c.movie);
    ASSERT_NE(movie.get(), nullptr);
    int compared = 0;
    for (int frame : c.frames) {
      Theora_SeekToFrame(movie.get(), frame);
      // ffmpeg's own planes differ from libtheora's on some frames of these layouts.
      if (CurrentHash(movie.get()) != hashes[static_cast<size_t>(frame)]) continue;
      const BASEIMAGE* image = Theora_GetFrameImage(movie.get());
      ASSERT_NE(image, nullptr);
      const Bytes bgr0 = MovieFixtures::Load(std::string(c.movie) + ".f" + std::to_string(frame) + ".bgr0");
      ASSERT_EQ(bgr0.size(), static_cast<size_t>(image->width * image->height * 4));
      EXPECT_LE(LargestDifference(image, bgr0), 2) << "frame " << frame;
      EXPECT_EQ(image->pixels[3], 255) << "alpha";
      ++compared;
    }
    EXPECT_GT(compared, 0) << "no frame where ffmpeg's planes agree";
  }
}

// A pixel of the 2 x 2 block conversion worked out from its formula: in 1/16384, Y term
// 19070 (Y - 16), red 26148 (V - 128), green -6406 (U - 128) - 13320 (V - 128), blue
// 33062 (U - 128); each channel (Y term + its chroma terms) >> 14, clamped to a byte; alpha 255.
uint32_t BlockPixel(int luma, int u, int v) {
  const auto channel = [](int sum) { return static_cast<uint32_t>(std::clamp(sum >> 14, 0, 255)); };
  const int l = 19070 * (luma - 16);
  return 0xFF000000u | channel(l + 26148 * (v - 128)) << 16 |
         channel(l - 6406 * (u - 128) - 13320 * (v - 128)) << 8 | channel(l + 33062 * (u - 128));
}

// The first pixel of the image, given as planes of Y (pitch width) and U, V interleaved (pitch
// 2 x chroma width), that differs from the block conversion of its 2 x 2 block's chroma sample.
std::string FirstBlockPixelOff(const uint8_t* y, const uint8_t* uv, int width, int height, const BASEIMAGE& image) {
  const int uvPitch = (width + 1) / 2 * 2;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* sample = uv + (row / 2) * uvPitch + (x / 2) * 2;
      const uint32_t want = BlockPixel(y[row * width + x], sample[0], sample[1]);
      uint32_t got;
      std::memcpy(&got, image.pixels + row * image.pitch + x * 4, 4);
      if (got != want) {
        char text[96];
        std::snprintf(text, sizeof(text), "(%d, %d): 0x%08X, not 0x%08X", x, row, got, want);
        return text;
      }
    }
  }
  return "";
}

// The 2 x 2 block conversion gives exactly the values of its formula, for every sample value, odd
// widths and heights (the last column and row share a chroma sample with none) and rows longer than
// the conversion's run of 256 columns, not a multiple of it.
TEST_F(TheoraDecoderTest, BlockConversionIsExactOnOddSizesAndLongRows) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {3, 3}, {7, 5}, {16, 2}, {255, 3}, {257, 3}, {263, 1}, {513, 5}, {600, 4}};
  std::mt19937 random(136);
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    std::vector<uint8_t> y(static_cast<size_t>(size.width) * size.height);
    std::vector<uint8_t> uv(static_cast<size_t>((size.width + 1) / 2 * 2) * ((size.height + 1) / 2));
    // Every value appears, the extremes included, so the clamping at both ends is met.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i % 3 == 0 ? random() : i * 7);
    for (size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<uint8_t>(i % 2 == 0 ? random() : i * 5);
    BASEIMAGE image{};
    ASSERT_EQ(BaseImage_AllocXRGB8(size.width, size.height, &image), 0);
    Theora_ConvertI420Blocks(y.data(), size.width, uv.data(), (size.width + 1) / 2 * 2, size.width, size.height,
                             &image);
    EXPECT_EQ(FirstBlockPixelOff(y.data(), uv.data(), size.width, size.height, image), "");
    BaseImage_Free(&image);
  }
  // The same through a movie whose picture is odd in both ways and wider than one run.
  for (int width : {261, 33}) {
    SCOPED_TRACE("movie " + std::to_string(width));
    OpenMovie movie(MovieFixtures::EncodeTheora({272, 48, 0, 0, width, 37, TH_PF_420, 3}));
    ASSERT_NE(movie.get(), nullptr);
    for (int frame = 0; frame < 3; ++frame) {
      Theora_SeekToFrame(movie.get(), frame);
      const MovieFixtures::Picture planes = CurrentPlanes(movie.get());
      const BASEIMAGE* image = Theora_GetFrameImage(movie.get());
      ASSERT_EQ(image->width, width);
      EXPECT_EQ(FirstBlockPixelOff(planes.y.data(), planes.uv.data(), width, 37, *image), "") << "frame " << frame;
    }
  }
}

TEST_F(TheoraDecoderTest, APictureRegionAwayFromTheOriginShowsNoPadding) {
  struct Case {
    const char* what;
    MovieFixtures::EncodeSettings settings;
  };
  const Case cases[] = {
      {"4:2:0, even offset", {64, 48, 8, 6, 40, 30, TH_PF_420, 4}},
      {"4:2:0, odd offset and size", {64, 48, 5, 3, 41, 33, TH_PF_420, 4}},
      {"4:2:2, odd offset", {64, 48, 3, 2, 50, 40, TH_PF_422, 4}},
      {"4:4:4", {48, 32, 7, 1, 33, 29, TH_PF_444, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenMovie movie(MovieFixtures::EncodeTheora(c.settings));
    ASSERT_NE(movie.get(), nullptr);
    TheoraInfo info{};
    Theora_GetInfo(movie.get(), &info);
    EXPECT_EQ(info.width, c.settings.pictureWidth);
    EXPECT_EQ(info.height, c.settings.pictureHeight);
    const std::vector<MovieFixtures::Picture> reference = MovieFixtures::DecodeWithLibtheora(movie.bytes());
    ASSERT_EQ(static_cast<int>(reference.size()), c.settings.frames);
    for (int frame = 0; frame < c.settings.frames; ++frame) {
      Theora_SeekToFrame(movie.get(), frame);
      const MovieFixtures::Picture got = CurrentPlanes(movie.get());
      EXPECT_EQ(got.y, reference[static_cast<size_t>(frame)].y) << "frame " << frame;
      EXPECT_EQ(got.uv, reference[static_cast<size_t>(frame)].uv) << "frame " << frame;
      // The padding's luma 235 would show as near white; the picture stays below 180.
      const BASEIMAGE* image = Theora_GetFrameImage(movie.get());
      ASSERT_EQ(image->width, c.settings.pictureWidth);
      ASSERT_EQ(image->height, c.settings.pictureHeight);
      int brightest = 0;
      for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
          const uint8_t* pixel = image->pixels + y * image->pitch + x * 4;
          brightest = std::max(brightest, (pixel[0] + 2 * pixel[1] + pixel[2]) / 4);
        }
      }
      EXPECT_LT(brightest, 230) << "frame " << frame;
    }
  }
}

// Sets the frame-rate numerator of the identification header (first page) to 0, with a fresh CRC.
void ZeroFrameRateNumerator(Bytes* file) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file->size()));
  std::memcpy(buffer, file->data(), file->size());
  ogg_sync_wrote(&sync, static_cast<long>(file->size()));
  ogg_page page;
  ASSERT_EQ(ogg_sync_pageout(&sync, &page), 1);
  // 0x80 "theora", version (3), coded size in macroblocks (2 x 2), picture size (2 x 3), offset (2).
  std::memset(page.body + 22, 0, 4);
  ogg_page_checksum_set(&page);
  std::memcpy(file->data(), page.header, static_cast<size_t>(page.header_len));
  std::memcpy(file->data() + page.header_len, page.body, static_cast<size_t>(page.body_len));
  ogg_sync_clear(&sync);
}

TEST_F(TheoraDecoderTest, RefusesWhatIsNotATheoraMovie) {
  struct Case {
    const char* what;
    Bytes bytes;
    int damaged;  // a Theora stream refused for its content, which no other reader is to be given
  };
  Bytes truncated = MovieFixtures::Load("small_100x60.ogv");
  truncated.resize(200);
  // The timing divides by the frame rate's numerator and by the packet count.
  Bytes zeroRate = MovieFixtures::EncodeTheora({32, 32, 0, 0, 32, 32, TH_PF_420, 3});
  ZeroFrameRateNumerator(&zeroRate);
  const Case cases[] = {
      {"a Vorbis-only Ogg", MovieFixtures::Load("vorbis_only.ogg"), 0},
      {"not Ogg", Bytes(300, 0x4F), 0},
      {"cut inside the headers", truncated, 1},
      {"empty", Bytes(), 0},
      {"no data packets", MovieFixtures::EncodeTheora({32, 32, 0, 0, 32, 32, TH_PF_420, 0}), 1},
      {"a zero frame rate", zeroRate, 1},
  };
  for (const Case& c : cases) {
    void* stream = MemStream_Open(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    int damaged = -1;
    TheoraDecoder* decoder = Theora_Open(File_GetMemStreamFunctions(), stream, 20, 0, &damaged);
    EXPECT_EQ(decoder, nullptr) << c.what;
    EXPECT_EQ(damaged, c.damaged) << c.what;
    Theora_Close(decoder);
    MemStream_Close(stream);
  }
}

// Opens the movie from memory; (the decoder's frame count or -1 when it is refused, the damaged
// flag, whether the frame table's log line was written).
struct ClaimOpen {
  int frameCount;
  int damaged;
  bool frameTableLine;
};
ClaimOpen OpenClaiming(const Bytes& bytes) {
  const std::string frameTableLine =
      TestSupport::Utf8(u8"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました");
  TestSupport::LogCapture log;
  void* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ClaimOpen result{-1, -1, false};
  TheoraDecoder* decoder = Theora_Open(File_GetMemStreamFunctions(), stream, 20, 0, &result.damaged);
  if (decoder) {
    TheoraInfo info{};
    Theora_GetInfo(decoder, &info);
    result.frameCount = info.frameCount;
  }
  result.frameTableLine = log.Contains(frameTableLine);
  Theora_Close(decoder);
  MemStream_Close(stream);
  return result;
}

// The frames a page's granule position claims are bounded by the file, counted from the stream's
// own first picture: every frame takes at least one byte of it (the lacing value of its packet). A
// claim past that is a damaged page: the open ends with the frame table's log line instead of
// building a table for it (before, a huge granule held the open for hours), and says the file is
// damaged. A claim the file can hold opens, the frames up to it shown by the packet whose granule
// claims them. A clip cut from a longer stream, whose first page claims a frame far past the
// file's size, opens as a stream starting at 0 does: its frames are counted from its first picture.
TEST_F(TheoraDecoderTest, AGranuleClaimingMoreFramesThanTheFileCanHoldIsADamagedFile) {
  // Several data pages, so that the first one and the last one are not the same page.
  const Bytes genuine = MovieFixtures::EncodeTheora({64, 64, 0, 0, 64, 64, TH_PF_420, 40});
  const std::vector<size_t> pages = MovieFixtures::PageOffsets(genuine);
  ASSERT_GE(pages.size(), 5u) << "three header pages and two data pages at the least";
  const int64_t fileBytes = static_cast<int64_t>(genuine.size());
  struct Case {
    const char* what;
    int64_t lastFrame;  // claimed by the last page, counted from the stream's first picture
    bool opens;
  };
  const Case cases[] = {
      {"a frame past the 62nd bit", int64_t{1} << 58, false},
      {"a frame past what an int counts", int64_t{1} << 31, false},
      {"one frame more than the file has bytes", fileBytes, false},
      {"as many frames as the file has bytes", fileBytes - 1, true},
      {"a genuine gap of a few frames", 60, true},
  };
  // Where the stream's frame numbers start: at 0, and as a clip from further on than the file has
  // bytes.
  for (const int64_t firstFrame : {int64_t{0}, 20 * fileBytes}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", from frame " + std::to_string(firstFrame));
      Bytes damaged = genuine;
      MovieFixtures::StartAtFrame(&damaged, firstFrame);
      MovieFixtures::SetPageGranule(&damaged, pages.back(), MovieFixtures::GranuleOfFrame(firstFrame + c.lastFrame));
      const ClaimOpen opened = OpenClaiming(damaged);
      EXPECT_EQ(opened.frameTableLine, !c.opens);
      EXPECT_EQ(opened.damaged, c.opens ? 0 : 1);
      EXPECT_EQ(opened.frameCount, c.opens ? c.lastFrame + 1 : -1);
    }
  }
}

// The first data page's claim is bounded as every other one is. A damaged first page (its granule
// claiming a frame far on, the pages after it counting from 0) is refused as damaged: before, it
// opened as a movie of as many frames as it claimed (2,000,001 for frame 2,000,000, days long at
// 10 frames a second) or built a table of up to 16 GiB for a claim near 2^31, whose refused memory
// then sent the file on to the platform's decoders as undamaged. The same claims made by every page
// (a clip cut from a longer stream) open as the 40 frames the file holds. A granule shift of 0 lets
// a granule claim a frame near 2^63.
TEST_F(TheoraDecoderTest, AFirstPageClaimIsBoundedByTheFileAndAClipCountsFromItsFirstPicture) {
  constexpr int kFrames = 40;
  struct Case {
    const char* what;
    int shift;
    int64_t claimedFrame;  // by the first data page alone, or the frame the clip starts at
    bool wholeClip;
  };
  const int64_t nearTop = std::numeric_limits<int64_t>::max() - 2 * kFrames;
  const Case cases[] = {
      {"a first page claiming frame 2,000,000", 3, 2000000, false},
      {"a first page claiming a frame near 2^31", 3, (int64_t{1} << 31) - 2, false},
      {"a first page claiming a frame near 2^63, shift 0", 0, nearTop, false},
      {"a clip from frame 2,000,000", 3, 2000000, true},
      {"a clip from a frame near 2^31", 3, (int64_t{1} << 31) - 2, true},
      {"a clip from a frame near 2^63, shift 0", 0, nearTop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovieFixtures::EncodeSettings settings{64, 64, 0, 0, 64, 64, TH_PF_420, kFrames};
    settings.keyframeGranuleShift = c.shift;
    Bytes bytes = MovieFixtures::EncodeTheora(settings);
    ASSERT_EQ(OpenClaiming(bytes).frameCount, kFrames) << "the genuine stream";
    const size_t firstPage = MovieFixtures::FirstDataPage(bytes);
    ASSERT_LT(firstPage, MovieFixtures::PageOffsets(bytes).back()) << "more than one data page";
    if (c.wholeClip) {
      MovieFixtures::StartAtFrame(&bytes, c.claimedFrame, c.shift);
    } else {
      MovieFixtures::SetPageGranule(&bytes, firstPage,
                                    MovieFixtures::GranuleOfFrame(c.claimedFrame, c.shift));
    }
    const ClaimOpen opened = OpenClaiming(bytes);
    EXPECT_EQ(opened.frameCount, c.wholeClip ? kFrames : -1);
    EXPECT_EQ(opened.damaged, c.wholeClip ? 0 : 1);
    EXPECT_EQ(opened.frameTableLine, !c.wholeClip);
  }
}

// The tables of the index grow by doubling: a movie four times as long opens with only a few more
// allocations, not one more per thousand packets for each table. A stock of one picture keeps the
// decode thread from allocating ahead while the open is counted.
TEST_F(TheoraDecoderTest, ALongMovieIndexesWithoutRegrowingItsTablesStepByStep) {
  const auto allocationsOfTheOpen = [](int frames) {
    Bytes bytes = MovieFixtures::EncodeTheora({16, 16, 0, 0, 16, 16, TH_PF_420, frames});
    void* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const int64_t before = TestSupport::HeapAllocationCount();
    TheoraDecoder* decoder = Theora_Open(File_GetMemStreamFunctions(), stream, 1, 0, nullptr);
    const int64_t made = TestSupport::HeapAllocationCount() - before;
    EXPECT_NE(decoder, nullptr);
    TheoraInfo info{};
    Theora_GetInfo(decoder, &info);
    EXPECT_EQ(info.frameCount, frames);
    Theora_Close(decoder);
    MemStream_Close(stream);
    return made;
  };
  const int64_t shorter = allocationsOfTheOpen(5000);
  const int64_t longer = allocationsOfTheOpen(20000);
  // Each of the three tables doubles twice or three times more.
  EXPECT_LE(longer - shorter, 12) << shorter << " allocations for 5000 frames, " << longer << " for 20000";
}

TEST_F(TheoraDecoderTest, RefreshRebuildsTheImageAndNoSurfaceIsEverMade) {
  OpenMovie movie("small_100x60.ogv");
  ASSERT_NE(movie.get(), nullptr);
  BASEIMAGE* image = Theora_GetFrameImage(movie.get());
  ASSERT_NE(image, nullptr);
  const uint32_t first = *reinterpret_cast<uint32_t*>(image->pixels);
  *reinterpret_cast<uint32_t*>(image->pixels) = 0x12345678;  // as a lost device would leave it
  EXPECT_EQ(Theora_UpdateImages(movie.get(), 1, 0, 0, 0), 0) << "already made";
  EXPECT_EQ(Theora_RequestRefresh(movie.get()), 0);
  EXPECT_EQ(Theora_UpdateImages(movie.get(), 1, 0, 0, 0), 1);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(image->pixels), first);
  EXPECT_EQ(Theora_GetYuvSurface(movie.get()), nullptr);
  EXPECT_EQ(Theora_GetYGraph(movie.get()), -1) << "no shader model: RGB only";
}

// Each allocation of the open up to its picture stock fails in turn: the open gives null with the
// log line of what it could not have, leaves nothing allocated, and the next open works again.
TEST_F(TheoraDecoderTest, AnOpenWhoseAllocationsFailGivesNullWithItsLogLine) {
  Bytes bytes = MovieFixtures::Load("small_100x60.ogv");
  const std::string lines[] = {
      TestSupport::Utf8(u8"Theora ムービーデコード処理用のメモリ確保に失敗しました"),
      TestSupport::Utf8(u8"Theora ページ情報格納用メモリの確保に失敗しました"),
      TestSupport::Utf8(u8"Theora キーフレーム情報格納用メモリの確保に失敗しました"),
      TestSupport::Utf8(u8"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました"),
      TestSupport::Utf8(u8"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました"),
  };
  std::vector<std::string> seen;
  // Up to the stock's line: what fails after it is the decode thread's and the first picture's.
  for (int64_t after = 0; seen.size() < std::size(lines) && after < 64; ++after) {
    SCOPED_TRACE("allocation " + std::to_string(after));
    TestSupport::LogCapture log;
    void* stream = nullptr;
    int64_t inUse = 0;
    TheoraDecoder* decoder = OpenFailingAllocation(bytes, after, &stream, &inUse);
    const bool failedInTheOpen = !TestSupport::FailedAllocationPending();
    TestSupport::CancelAllocationFailure();
    if (decoder != nullptr) Theora_Close(decoder);
    MemStream_Close(stream);
    if (!failedInTheOpen) {
      ADD_FAILURE() << "the open made no allocation that failed";
      break;
    }
    ASSERT_EQ(decoder, nullptr) << "the open went on without what it could not have";
    EXPECT_EQ(TestSupport::HeapBytesInUse(), inUse) << "a failed open leaves nothing allocated";
    std::string found;
    for (const std::string& line : lines) {
      if (log.Contains(line)) found = line;
    }
    EXPECT_FALSE(found.empty()) << "no line names the allocation: " << log.Text();
    if (!found.empty() && (seen.empty() || seen.back() != found)) seen.push_back(found);
  }
  // Step by step the open gets further, so every line comes, in the order of the open.
  EXPECT_EQ(seen, std::vector<std::string>(std::begin(lines), std::end(lines)));
  OpenMovie again("small_100x60.ogv");
  EXPECT_NE(again.get(), nullptr);
}

// Past the stock the allocations are the decode thread's: the first picture, which the open waits
// for, then the pictures decoded ahead. Each one failing in turn: the open and the first frames
// neither hang nor crash, the failure is logged, every picture shown is the right one and none
// comes after the first missing one, and closing leaves nothing allocated.
TEST_F(TheoraDecoderTest, AnAllocationFailingWhileDecodingLeavesAMovieThatCloses) {
  Bytes bytes = MovieFixtures::Load("small_100x60.ogv");
  const std::vector<uint64_t> hashes = MovieFixtures::PlaneHashes("small_100x60.ogv");
  const std::string stockLine =
      TestSupport::Utf8(u8"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました");
  constexpr int kFrames = 24;  // more than the stock of 20, fewer than the movie's 30
  ASSERT_GE(hashes.size(), static_cast<size_t>(kFrames));
  TheoraPlanes sizes{};
  {
    OpenMovie movie(bytes);
    ASSERT_NE(movie.get(), nullptr);
    Theora_CopyCurrentPlanes(movie.get(), &sizes);
  }
  // Had before the failing allocation is set, so that only the decoder allocates meanwhile.
  std::vector<uint8_t> y(static_cast<size_t>(sizes.yWidth) * sizes.yHeight);
  std::vector<uint8_t> uv(static_cast<size_t>(sizes.uvWidth) * sizes.uvHeight * 2);
  std::vector<uint64_t> shownHashes(kFrames);
  bool sawNoPicture = false, sawSomePictures = false;
  int64_t after = 0;
  for (; after < 400; ++after) {
    SCOPED_TRACE("allocation " + std::to_string(after));
    TestSupport::LogCapture log;
    void* stream = nullptr;
    int64_t inUse = 0;
    TheoraDecoder* decoder = OpenFailingAllocation(bytes, after, &stream, &inUse);
    int shown = 0;
    bool shownAfterAGap = false;
    for (int frame = 0; decoder != nullptr && frame < kFrames; ++frame) {
      TheoraPlanes planes = sizes;
      planes.y = y.data();
      planes.uv = uv.data();
      Theora_GetFrameImage(decoder);
      if (Theora_CopyCurrentPlanes(decoder, &planes) == 0) {
        if (shown < frame) shownAfterAGap = true;
        shownHashes[static_cast<size_t>(shown++)] =
            MovieFixtures::Fnv1a(uv.data(), uv.size(), MovieFixtures::Fnv1a(y.data(), y.size()));
      }
      Theora_AdvanceFrames(decoder, 1);
    }
    const bool failed = !TestSupport::FailedAllocationPending();
    TestSupport::CancelAllocationFailure();
    if (decoder != nullptr) Theora_Close(decoder);
    MemStream_Close(stream);
    EXPECT_EQ(TestSupport::HeapBytesInUse(), inUse) << "a closed movie leaves nothing allocated";
    if (!failed) break;  // past every allocation of the open and the first frames
    if (decoder == nullptr) continue;  // failed within the open: its own test
    EXPECT_TRUE(log.Contains(stockLine)) << log.Text();
    // The thread decodes ahead of the frames walked, as far as the processor lets it: the picture
    // that could not be stored may lie past them, and then every frame walked shows.
    EXPECT_FALSE(shownAfterAGap) << "a picture came after one that could not";
    for (int frame = 0; frame < shown; ++frame) {
      EXPECT_EQ(shownHashes[static_cast<size_t>(frame)], hashes[static_cast<size_t>(frame)]) << "frame " << frame;
    }
    (shown == 0 ? sawNoPicture : sawSomePictures) = true;
  }
  EXPECT_LT(after, 400) << "the first frames never got past their allocations";
  EXPECT_TRUE(sawNoPicture) << "no case failed the first picture, the one the open waits for";
  EXPECT_TRUE(sawSomePictures) << "no case failed a picture decoded ahead";
  OpenMovie again(bytes);
  EXPECT_NE(again.get(), nullptr);
}

// A decode thread that cannot be resumed never runs: the open gives null with the thread's log line
// at once, without waiting for the thread's end, leaves nothing allocated, and the next open works again.
TEST_F(TheoraDecoderTest, AnOpenWhoseThreadCannotBeResumedGivesNullWithItsLogLine) {
  Bytes bytes = MovieFixtures::Load("small_100x60.ogv");
  TestSupport::LogCapture log;
  void* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const int64_t inUse = TestSupport::HeapBytesInUse();
  TheoraDecoder* decoder = nullptr;
  {
    ResumesRefused refused;
    decoder = Theora_Open(File_GetMemStreamFunctions(), stream, 20, 0, nullptr);
  }
  EXPECT_EQ(decoder, nullptr);
  EXPECT_EQ(waitsForAnEnd.load(), 0) << "the open waited for the end of a thread that never ran";
  if (decoder != nullptr) Theora_Close(decoder);
  MemStream_Close(stream);
  EXPECT_EQ(TestSupport::HeapBytesInUse(), inUse) << "a failed open leaves nothing allocated";
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"Theora ムービーデコード用スレッドの作成に失敗しました"))) << log.Text();
  OpenMovie again(bytes);
  EXPECT_NE(again.get(), nullptr);
}

}  // namespace
