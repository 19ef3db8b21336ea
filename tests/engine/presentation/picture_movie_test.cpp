// Movie pictures with the front end's own graph calls on the software renderer: a Theora movie
// shown as a picture plays on the library clock with its sound track, loops when its name says
// so, obeys the effect codes for play, seek and volume, and plays on from where it stood after a
// save is loaded and after a graphics reset.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/data/save_cursor.h"
#include "engine/data/text_conversion.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_reload.h"
#include "engine/presentation/picture_save.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/soft/mem_image.h"
#include "media/sound/movie.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_playback.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/support/scratch_files.h"

namespace {

int64_t g_movieClock = 0;
int64_t MovieClock() { return g_movieClock; }

// av_320x240.ogv: 60 frames at 30 a second with a sound track, two seconds long.
constexpr int64_t kMovieMicroseconds = 2000000;
// The real time a movie's sound track may take to end after the movie's last frame: far above
// its two seconds, however slowly a loaded machine feeds the device.
constexpr ULONGLONG kSoundTrackEndBoundMs = 120000;

class PictureMovieTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    DiVod::MemImg_SetDefaultColorType(1);
    GraphicsFixture::Session::SetUp();
    const MovieFixtures::Bytes movie = MovieFixtures::Load("av_320x240.ogv");
    ASSERT_FALSE(movie.empty());
    for (const wchar_t* name : {L"clip_loop.ogv", L"clip.ogv"})
      ASSERT_TRUE(TestSupport::WriteFileBytes(folder_.File(name), movie));
    DataFolderPath = std::string(WideToUtf8(folder_.path())) + "\\";
    g_movieClock = 7000000;
    DiVod::System_SetMicrosecondSource(MovieClock);
    ClearPictures(true);
    GameSystemState.soundVolumes[0] = 100;
    FrameStep = 1;
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  }
  void TearDown() override {
    ClearPictures(true);
    DiVod::System_SetMicrosecondSource(nullptr);
    GraphicsFixture::Session::TearDown();
  }

  static PictureRecord& Show(int32_t number, const std::string& source) {
    PictureShowRequest request;
    request.source = source;
    ShowPicture(number, number, request);
    PictureRecord* record = GamePictureList.Find(number);
    EXPECT_NE(record, nullptr) << source;
    return *record;
  }
  // One frame of the scene: the pictures updated, then drawn (which brings their movies up).
  static void Frame(int64_t advance) {
    g_movieClock += advance;
    UpdateAllPictures();
    for (const int32_t layer : {-2, -1, 0, 1}) DrawAllPictures(layer);
  }
  static DiVod::MovieHandleData* MovieOf(const PictureRecord& record) {
    DiVod::GraphHandleData* graph = DiVod::GraphHandle_GetRecord(record.graph, 0);
    return graph != nullptr && graph->orig != nullptr ? DiVod::Movie_GetRecord(graph->orig->movieHandle)
                                                      : nullptr;
  }
  // The centibels the movie's sound track plays at.
  static int SoundCentibels(const PictureRecord& record) {
    const DiVod::MovieHandleData* movie = MovieOf(record);
    if (movie == nullptr) return 1;
    const DiVod::SoundHandleData* sound = DiVod::Sound_GetRecord(movie->soundHandle);
    return sound != nullptr ? sound->volume[0] : 1;
  }

  TestSupport::ScratchFolder folder_{L"picture_movie"};
};

TEST_F(PictureMovieTest, AShownMoviePlaysWithItsSoundAndLoopsOnlyByItsName) {
  PictureRecord& looping = Show(1, "clip_loop.ogv");
  PictureRecord& once = Show(2, "clip.ogv");
  ASSERT_TRUE(GraphicsFixture::Boxes().empty());
  for (PictureRecord* record : {&looping, &once}) {
    EXPECT_EQ(record->isMovie, 1);
    EXPECT_EQ(record->moviePlaying, 1);
    EXPECT_EQ(DiVod::GraphMovie_GetPlayState(record->graph), 1) << record->source;
    ASSERT_NE(MovieOf(*record), nullptr);
    EXPECT_GE(MovieOf(*record)->soundHandle, 0) << "the sound track is loaded";
    EXPECT_EQ(DiVod::Sound_IsPlaying(MovieOf(*record)->soundHandle), 1) << record->source;
    EXPECT_EQ(SoundCentibels(*record), 0) << "full volume at a full BGM master volume";
  }
  EXPECT_EQ(looping.movieLoop, 1);
  EXPECT_EQ(once.movieLoop, 0);

  Frame(0);
  Frame(1233334);
  EXPECT_EQ(DiVod::GraphMovie_GetPosition(looping.graph), 1233);
  EXPECT_EQ(DiVod::Theora_GetCurrentFrame(MovieOf(looping)->theoraDecoder), 37);

  // Past the end: the looping movie starts over, the other one stops and stays stopped. A movie
  // ends once its last frame is shown and its sound track, which plays in real time, has ended:
  // two seconds of sound at most, the bound only a sound device that stopped reaches.
  Frame(kMovieMicroseconds);
  const ULONGLONG deadline = GetTickCount64() + kSoundTrackEndBoundMs;
  while (once.moviePlaying != 0 && GetTickCount64() < deadline) {
    Sleep(20);
    Frame(0);
  }
  ASSERT_EQ(once.moviePlaying, 0) << "the once-played movie's sound track never ended in " << kSoundTrackEndBoundMs
                                  << " ms of real time";
  Frame(0);
  EXPECT_EQ(looping.moviePlaying, 1);
  EXPECT_EQ(DiVod::GraphMovie_GetPlayState(looping.graph), 1);
  EXPECT_LT(looping.moviePosition, 100);
  EXPECT_EQ(once.moviePlaying, 0);
  EXPECT_EQ(DiVod::GraphMovie_GetPlayState(once.graph), 0);
  Frame(500000);
  EXPECT_EQ(once.moviePlaying, 0);
  EXPECT_NEAR(DiVod::GraphMovie_GetPosition(looping.graph), 500, 40);
}

TEST_F(PictureMovieTest, EffectCodesPlaySeekAndSetTheVolume) {
  PictureRecord& record = Show(1, "clip.ogv");
  Frame(0);
  struct Step {
    int32_t code, value;
    int64_t advance;
    int32_t playing, position, centibels;
  };
  // Volume 50 of a full master volume: 10000 - 50^3 / 100 = 8750, -1250 centibels.
  const Step steps[] = {
      {19, 800, 0, 1, 800, 0},          // seek
      {20, 50, 0, 1, 800, -1250},       // volume
      {18, 0, 300000, 0, 800, -1250},   // paused: the clock runs, the movie stands
      {18, 100, 300000, 1, 1100, -1250},  // played again from where it stood
      {19, 200, 0, 1, 200, -1250},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("code " + std::to_string(step.code) + " value " + std::to_string(step.value));
    ApplyPictureEffect(1, 1, step.code, step.value, 0, 0, 0);
    Frame(step.advance);
    Frame(0);
    EXPECT_EQ(record.moviePlaying, step.playing);
    EXPECT_EQ(DiVod::GraphMovie_GetPlayState(record.graph), step.playing);
    EXPECT_NEAR(DiVod::GraphMovie_GetPosition(record.graph), step.position, 40);
    EXPECT_EQ(SoundCentibels(record), step.centibels);
    EXPECT_EQ(DiVod::Sound_IsPlaying(MovieOf(record)->soundHandle), step.playing);
  }
}

TEST_F(PictureMovieTest, AMoviePlaysOnAfterASaveIsLoadedAndAfterAGraphicsReset) {
  Show(1, "clip.ogv");
  ApplyPictureEffect(1, 1, 20, 50, 0, 0, 0);
  Frame(0);
  Frame(600000);
  ASSERT_NEAR(GamePictureList.Find(1)->moviePosition, 600, 40);

  SaveCursor& cursor = GameSaveCursor;
  cursor = SaveCursor();
  cursor.BeginWrite(true);
  SavePictures(GamePictureList);
  cursor.BeginWrite(false);
  SavePictures(GamePictureList);
  std::vector<uint8_t> block = cursor.buffer;
  // The running game moves on and its pictures go before the save is loaded.
  Frame(900000);
  ClearPictures(true);
  cursor = SaveCursor();
  cursor.BeginRead(std::move(block));
  ASSERT_TRUE(RestorePictures(GamePictureList, true));
  cursor = SaveCursor();
  ASSERT_NE(GamePictureList.Find(1), nullptr);
  Frame(0);
  {
    const PictureRecord& loaded = *GamePictureList.Find(1);
    EXPECT_NEAR(DiVod::GraphMovie_GetPosition(loaded.graph), 600, 40) << "from the saved position";
    EXPECT_EQ(DiVod::GraphMovie_GetPlayState(loaded.graph), 1);
    EXPECT_EQ(SoundCentibels(loaded), -1250) << "at the saved volume";
  }
  Frame(300000);
  EXPECT_NEAR(GamePictureList.Find(1)->moviePosition, 900, 40);

  DiVod::GraphicsSystem_RestoreDevice();
  ReloadPictureGraphics(kReloadRemake);
  Frame(0);
  const PictureRecord& reset = *GamePictureList.Find(1);
  EXPECT_NEAR(DiVod::GraphMovie_GetPosition(reset.graph), 900, 40) << "from where it stood";
  EXPECT_EQ(DiVod::GraphMovie_GetPlayState(reset.graph), 1);
  EXPECT_EQ(SoundCentibels(reset), -1250);
  Frame(300000);
  EXPECT_NEAR(GamePictureList.Find(1)->moviePosition, 1200, 40);
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

}  // namespace
