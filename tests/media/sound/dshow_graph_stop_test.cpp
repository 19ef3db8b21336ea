// ctest: RESOURCE_LOCK directshow_graph (Wine rebuilds its filter and renderer lists in the
// prefix's registry whenever a graph is built; a graph built beside another may miss the sound
// renderer or the splitter and come out without the filters these tests put in)
// An MP3 graph whose Stop never comes back (Wine's GStreamer parser that cannot end its stream
// thread on a damaged file) does not hold the program: the decoder reports its failure and the
// next conversion goes on. When that Stop comes back after all, its own thread lets the graph go,
// after the caller's clean-up, whether the module ended meanwhile or not, and also when the process
// is ending by then.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/sound/sound_convert.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/media/windows/sound/dshow_graph_doubles.h"
#include "tests/support/child_program.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

// Only the DirectShow MP3 decoder: no WAVE reader, no compression manager, no Media Foundation.
constexpr int kOnlyDirectShow = SoundConvertFlags_NoWave | SoundConvertFlags_NoAcmWave | SoundConvertFlags_NoAcmMp3 |
                                SoundConvertFlags_NoMediaFoundation;

class DShowGraphStop : public SoundConvertStartedTest {};

TEST_F(DShowGraphStop, AnMp3GraphThatNeverStopsFailsTheConversionAndItsThreadLetsTheGraphGoWhenItStops) {
  using DShowDoubles::HeldStop;
  struct Case {
    const char* name;
    HeldStop::LetGo letGo;
  };
  const Case cases[] = {
      {"the Stop comes back while the caller cleans up: the graph goes once the caller is done",
       HeldStop::LetGoAsTheCallerGivesUp},
      {"the Stop comes back after the module's end, without the library's function table", HeldStop::LetGoByTheTest},
  };
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldStop held(c.letGo);
    ASSERT_TRUE(held.Ready());
    DShowDoubles::WatchedGraphs watched(held.Watch());
    {
      TestSupport::LogCapture log;
      Conversion stuck(file, kOnlyDirectShow);
      EXPECT_FALSE(stuck.Ok());
      EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"MP3変換の途中でエラーが発生しました")));
      EXPECT_EQ(held.Stops(), 1);
      EXPECT_FALSE(held.HeldOn(GetCurrentThreadId())) << "the stop was waited for on a thread of its own";
    }
    // The record the stuck graph's grabber wrote into is gone; the next file decodes.
    {
      Conversion next(file, kOnlyDirectShow);
      ASSERT_TRUE(next.Ok());
      EXPECT_EQ(next.Method(), SoundConvertMethod_DShowMp3);
      EXPECT_GT(next.RunToEnd(4096).size(), 0u);
    }
    EXPECT_EQ(held.Stops(), 2);
    if (c.letGo == HeldStop::LetGoByTheTest) {
      EXPECT_FALSE(held.GraphLetGoOnTheStopsThread()) << "the graph is left whole while its Stop is held";
      // The module ends while the first Stop is still held; that Stop then comes back on its own
      // thread, which lets the graph go and ends without the library's function table.
      EXPECT_EQ(SoundConvert_Terminate(), 0);
      EXPECT_TRUE(held.LetGoPastTheLibrarysEnd());
      EXPECT_EQ(SoundConvert_Initialize(), 0) << "for the fixture's own end";
    } else {
      EXPECT_TRUE(held.WaitForTheStopsThread());
      EXPECT_TRUE(held.GraphLetGoAfterTheCallerWentOn()) << "not before the caller's clean-up";
    }
    EXPECT_TRUE(held.GraphLetGoOnTheStopsThread()) << "its last Release is made by the Stop's thread";
  }
}

// How the process of the case below ends.
constexpr int kEndedWithTheGraphGone = 40;
constexpr int kEndedWithTheGraphLeft = 41;
constexpr int kConversionWentOn = 42;
DShowDoubles::HeldStop* g_heldToTheEnd = nullptr;

TEST_F(DShowGraphStop, AStopThatComesBackAsTheProcessEndsStillLetsItsGraphGoAndTheProcessEndsCleanly) {
  const TestSupport::ChildEnd end = TestSupport::RunInChildProgram([] {
    // Both live to the process's end, which the Stop's thread reaches with them.
    g_heldToTheEnd = new DShowDoubles::HeldStop(DShowDoubles::HeldStop::LetGoByTheTest);
    new DShowDoubles::WatchedGraphs(g_heldToTheEnd->Watch());
    // Made before the conversion, this runs after the library's own part of the process's end.
    std::atexit([] {
      if (!g_heldToTheEnd->GraphLetGoOnTheStopsThread()) std::_Exit(kEndedWithTheGraphLeft);
    });
    {
      const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
      Conversion stuck(file, kOnlyDirectShow);
      if (stuck.Ok()) std::_Exit(kConversionWentOn);
    }
    // The library's end, as the player makes it before its process ends: the module, then the
    // log, the heaps and the Windows function table.
    SoundConvert_Terminate();
    Log_Terminate();
    Mem_Shutdown();
    WinApi_Release();
    // Made last, this runs first: the Stop comes back once the process has begun to end.
    std::atexit([] { g_heldToTheEnd->LetTheStopGo(); });
    std::exit(kEndedWithTheGraphGone);
  });
  EXPECT_EQ(end.exitCode, kEndedWithTheGraphGone) << end.output;
  EXPECT_EQ(TestSupport::ChildCrashLine(end.output), "") << end.output;
}

}  // namespace
