// Playing, fading and stopping BGM, BGS and sound effects through a recording stand-in of the
// sound library.

#include "engine/data/game_basic_data.h"
#include "engine/state/event_runtime_state.h"
#include "tests/engine/presentation/sound_entry_fixture.h"

namespace {

using namespace SoundEntryTest;

constexpr int32_t kControlTown = 0;   // loop tags 44100 / 88200, volume 0 (100)
constexpr int32_t kControlField = 7;  // volume 50, tempo -5
constexpr int32_t kFast = 8;   // tempo 150, loop point 1200 ms
constexpr int32_t kHit = 0;
constexpr int32_t kSoft = 4;  // volume 50, tempo 200

// Keeps the shared GameBasicDataRecord's data version aside for the length of a test. The tests
// run at 300, where a volume percentage reaches the library multiplied by 2.5; SetDataVersion lets
// a test pick another scale.
class SoundControl : public SoundEntryFixture {
 protected:
  void SetUp() override {
    SoundEntryFixture::SetUp();
    savedVersion_ = GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion];
    SetDataVersion(300);
  }
  void TearDown() override {
    // The record is global and outlives the test, so the version goes back before the base fixture
    // tears down.
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = savedVersion_;
    SoundEntryFixture::TearDown();
  }
  static void SetDataVersion(int16_t version) {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = version;
  }
  // Builds a line in the form the recording library writes: call name, value, handle.
  static std::string Call(const char* name, int64_t value, int32_t handle) {
    return std::string(name) + " " + std::to_string(value) + " " + std::to_string(handle);
  }
  // Plays a BGM with a fade and returns its handle, the calls taken.
  int32_t StartBgm(int32_t index, int32_t fade) {
    manager_.PlaySound(kSoundKindBgm, index, fade, 0, 0);
    // Dropping the load and start calls here means that the next Take shows just what the test
    // does afterwards.
    library_.Take();
    return manager_.EntryHandle(kSoundKindBgm, index);
  }

 private:
  int16_t savedVersion_ = 0;
};

TEST_F(SoundControl, BgmStartsWithLoopTagsAndFadesInFromSilence) {
  manager_.PlaySound(kSoundKindBgm, kControlTown, 0, 0, 0);
  const int32_t h = manager_.EntryHandle(kSoundKindBgm, kControlTown);
  ASSERT_NE(h, 0);
  const std::vector<std::string> calls = library_.Take();
  // The load calls come first in the recording, so the check covers the last five entries.
  const std::vector<std::string> tail(calls.end() - 5, calls.end());
  // 132300 is the sum of the two tags, 44100 + 88200. Volume 0 is set before the play call, so the
  // track is silent when it starts.
  EXPECT_EQ(tail, (std::vector<std::string>{Call("loopPointSamples", 44100, h),
                                            Call("loopStartSamples", 132300, h), Call("frequency", -1, h),
                                            Call("volume", 0, h), "play " + std::to_string(h) + " 3 1"}));
  EXPECT_EQ(GameSystemState.bgmToPlay, kControlTown);
  EXPECT_EQ(manager_.bgmFadeCounter, 1);
  EXPECT_EQ(manager_.bgmFadeLength, 1);
  EXPECT_EQ(GameSystemState.bgmFileName, "town.ogg");
  // The entry's volume of 0 stands for 100, and that resolved value is what the resume data keeps.
  EXPECT_EQ(GameSystemState.bgmValues[kResumeVolume], 100);
}

TEST_F(SoundControl, SameBgmAgainOnlyJumpsWhenGivenAStart) {
  const int32_t h = StartBgm(kControlTown, 10);
  manager_.PlaySound(kSoundKindBgm, kControlTown, 0, 0, 0);
  EXPECT_TRUE(library_.Take().empty());
  // A fade of 10 frames set the counter to 11. A restart with fade 0 would have made it 1, so the
  // second request left the running fade alone.
  EXPECT_EQ(manager_.bgmFadeCounter, 11);
  manager_.PlaySound(kSoundKindBgm, kControlTown, 0, 3000, 0);
  // The handle is stopped, moved and played again without another load. This play call ends in 0,
  // where a first start ends in 1.
  EXPECT_EQ(library_.Take(),
            (std::vector<std::string>{"stop " + std::to_string(h), Call("positionMs", 3000, h),
                                      "play " + std::to_string(h) + " 3 0"}));
}

TEST_F(SoundControl, CrossFadeVolumesUpdateByUpdate) {
  const int32_t town = StartBgm(kControlTown, 0);
  // Two updates finish the town's own fade-in: the counter goes from 1 to 0 and then to -1, which
  // means no fade is running.
  manager_.UpdateSoundFades();
  manager_.UpdateSoundFades();
  library_.Take();
  // A fade of 0 frames: counter and length 1. The first update keeps the old BGM at its volume
  // and the new one silent; the second swaps them and releases the old one.
  manager_.PlaySound(kSoundKindBgm, kControlField, 0, 0, 0);
  const int32_t field = manager_.EntryHandle(kSoundKindBgm, kControlField);
  library_.Take();
  manager_.UpdateSoundFades();
  // 250 is the town's 100 percent times 2.5. The field's entry volume of 50 gives 125 in the next
  // update.
  EXPECT_EQ(library_.Take(), (std::vector<std::string>{Call("volume", 250, town), Call("volume", 0, field)}));
  manager_.UpdateSoundFades();
  EXPECT_EQ(library_.Take(),
            (std::vector<std::string>{Call("volume", 0, town), Call("volume", 125, field),
                                      "stop " + std::to_string(town), "delete " + std::to_string(town)}));
  EXPECT_EQ(manager_.bgmFadeCounter, -1);
  EXPECT_EQ(manager_.EntryHandle(kSoundKindBgm, kControlTown), 0);
}

TEST_F(SoundControl, FadeCountsDownByTheFrameStep) {
  FrameStep = 2;
  const int32_t h = StartBgm(kControlTown, 9);
  ASSERT_EQ(manager_.bgmFadeCounter, 10);
  // An update sets the volume from the counter as it stands and then lowers the counter. With
  // length 10, counter 8 gives (10 - 8) / 10 = 20 percent, times 2.5 = 50. Counter 0 still gets
  // its own update, which reaches 250 and ends the fade at -1.
  const int expectedVolumes[] = {0, 50, 100, 150, 200, 250};
  const int expectedCounters[] = {8, 6, 4, 2, 0, -1};
  for (int update = 0; update < 6; ++update) {
    manager_.UpdateSoundFades();
    EXPECT_EQ(library_.Take(), std::vector<std::string>{Call("volume", expectedVolumes[update], h)})
        << update;
    EXPECT_EQ(manager_.bgmFadeCounter, expectedCounters[update]) << update;
  }
}

TEST_F(SoundControl, VolumesFollowTheMasterAndTheDataVersion) {
  struct Case {
    int16_t version;
    int32_t master;
    int32_t libraryVolume;
  };
  // At version 300 a master of 80 becomes 80 x 2.5 = 200; at 210 the 80 is passed on unscaled.
  for (const Case& c : {Case{300, 80, 200}, Case{210, 80, 80}, Case{300, 0, 0}}) {
    // A new manager and a BGM number of -1 let every case begin with no BGM, so the town is
    // started afresh instead of being met as the one already playing.
    manager_ = SoundManager();
    GameSystemState.bgmToPlay = -1;
    SetDataVersion(c.version);
    GameSystemState.variables[kSysBgmVolumeCorrection] = c.master;
    const int32_t h = StartBgm(kControlTown, 0);
    EXPECT_EQ(manager_.bgmTargetVolume, c.master);
    manager_.UpdateSoundFades();
    manager_.UpdateSoundFades();
    // There is no earlier BGM to stop or delete, so the last recorded call is the new track's full
    // volume.
    EXPECT_EQ(library_.Take().back(), Call("volume", c.libraryVolume, h)) << c.version << " " << c.master;
  }
}

TEST_F(SoundControl, BgsTargetNeverFallsBelowOne) {
  GameSystemState.variables[kSysBgsVolumeCorrection] = 10;
  manager_.PlaySound(kSoundKindBgs, 0, 0, 0, 0);
  EXPECT_EQ(manager_.bgsTargetVolume, 1);
  EXPECT_EQ(GameSystemState.bgsToPlay, 0);
  const int32_t h = manager_.EntryHandle(kSoundKindBgs, 0);
  const std::vector<std::string> calls = library_.Take();
  // A BGS is played first and silenced straight after, the reverse of the order used for a BGM.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"play " + std::to_string(h) + " 3 1", Call("volume", 0, h)}));
}

TEST_F(SoundControl, TempoAndLoopPointItems) {
  const int32_t field = StartBgm(kControlField, 0);
  // The field's tempo of -5 is out of range and counts as the normal 100, in the manager and in
  // the resume data alike.
  EXPECT_EQ(manager_.bgmTempo, 100);
  EXPECT_EQ(GameSystemState.bgmValues[kResumeTempo], 100);
  manager_.PlaySound(kSoundKindBgm, kFast, 0, 0, 0);
  const int32_t fast = manager_.EntryHandle(kSoundKindBgm, kFast);
  const std::vector<std::string> calls = library_.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), Call("loopPointMs", 1200, fast)), calls.end());
  // 44100 x 150 / 100 = 66150: tempo is applied by changing the playback frequency.
  EXPECT_NE(std::find(calls.begin(), calls.end(), Call("frequency", 66150, fast)), calls.end());
  EXPECT_EQ(manager_.bgmTempo, 150);
  EXPECT_NE(field, fast);
}

TEST_F(SoundControl, SeGateOnlyRecordsTheBgmNumber) {
  GameIni.SEandBGM = 1;
  manager_.PlaySound(kSoundKindBgm, 5, 0, 0, 0);
  EXPECT_EQ(GameSystemState.bgmToPlay, 5);
  EXPECT_TRUE(library_.Take().empty());
  // The gate returns before the name scan, so a request that is switched off leaves the scan still
  // to be done.
  EXPECT_EQ(manager_.scanned, 0);
}

TEST_F(SoundControl, SoundEffectsStartAtTheNextUpdateAndCopiesStopByGroup) {
  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 0);
  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 0);
  const int32_t own = manager_.EntryHandle(kSoundKindSe, kHit);
  library_.Take();
  manager_.UpdateSoundFades();
  // Id 0 twice: the same sound, restarted.
  EXPECT_EQ(library_.Take(),
            (std::vector<std::string>{"stop " + std::to_string(own), "play " + std::to_string(own) + " 1 1",
                                      "play " + std::to_string(own) + " 1 1"}));

  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 7);
  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 7);
  const std::vector<std::string> copies = library_.Take();
  EXPECT_EQ(std::count(copies.begin(), copies.end(), "duplicate " + std::to_string(own) + " 1"), 2);
  manager_.UpdateSoundFades();
  // Two copies plus the original make three. The playing handles form a set, so the original
  // counts once although it was played twice.
  EXPECT_EQ(library_.playing.size(), 3u);
  library_.Take();
  manager_.StopSoundEffects(7);
  const std::vector<std::string> stops = library_.Take();
  // Stop and delete for each of the two copies.
  EXPECT_EQ(stops.size(), 4u);
  EXPECT_EQ(std::count_if(stops.begin(), stops.end(),
                          [](const std::string& s) { return s.rfind("delete", 0) == 0; }),
            2);
  EXPECT_EQ(library_.playing, std::set<int>{own});
  // What stays listed are the two requests with id 0, which group 7 does not touch.
  EXPECT_EQ(manager_.pendingEffects.size(), 2u);
}

TEST_F(SoundControl, SoundEffectVolumeAndFrequency) {
  GameSystemState.variables[kSysSeVolumeCorrection] = 80;
  manager_.PlaySound(kSoundKindSe, kSoft, 0, 0, 0);
  const int32_t h = manager_.EntryHandle(kSoundKindSe, kSoft);
  const std::vector<std::string> calls = library_.Take();
  // 50 percent of the master's 80 is 40, times 2.5 = 100; tempo 200 doubles 44100 to 88200. Both
  // are set by PlaySound itself, before any update.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{Call("volume", 100, h), Call("frequency", 88200, h)}));
  // With the SE master at 0 nothing plays.
  GameSystemState.variables[kSysSeVolumeCorrection] = 0;
  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 0);
  EXPECT_TRUE(library_.Take().empty());
}

TEST_F(SoundControl, TimedStopFiresAfterItsDelay) {
  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 3);
  // Index -1 asks for a stop: group 3 ends after 30 frames. The request waits in the same list as
  // the effects, hence the size of 2 below.
  manager_.PlaySound(kSoundKindSe, -1, 30, 0, 3);
  for (int update = 1; update <= 30; ++update) {
    manager_.UpdateSoundFades();
    // Without this the effect could be dropped as finished, and the test would no longer show that
    // the timed stop removed it.
    library_.playing.insert(manager_.pendingEffects[0].handle);  // still sounding
    ASSERT_EQ(manager_.pendingEffects.size(), 2u) << update;
  }
  // The delay of 30 lasts through 30 updates; the 31st carries out the stop and removes both the
  // effect and the request.
  manager_.UpdateSoundFades();
  EXPECT_TRUE(manager_.pendingEffects.empty());
  // A finished effect leaves the list and its entry is unloaded.
  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 0);
  manager_.UpdateSoundFades();
  // Emptying the set plays the part of the sound coming to its end.
  library_.playing.clear();
  manager_.UpdateSoundFades();
  EXPECT_TRUE(manager_.pendingEffects.empty());
  EXPECT_EQ(manager_.EntryHandle(kSoundKindSe, kHit), 0);
}

// Mended faults: a missing sound effect with a stop group listed nothing that could later run as
// a timed stop; a negative fade is a fade of 0.
TEST_F(SoundControl, MissingSoundEffectListsNothingAndNegativeFadeIsZero) {
  manager_.PlaySound(kSoundKindSe, 3, 0, 0, 5);
  EXPECT_TRUE(manager_.pendingEffects.empty());
  manager_.PlaySound(kSoundKindSe, kHit, 0, 0, 5);
  manager_.PlaySound(kSoundKindSe, 3, 0, 0, 5);
  ASSERT_EQ(manager_.pendingEffects.size(), 1u);
  for (int update = 0; update < 3; ++update) manager_.UpdateSoundFades();
  // The failed request shares group 5 with the hit, so a leftover entry acting as a stop would
  // have removed the hit during these updates.
  EXPECT_EQ(manager_.pendingEffects.size(), 1u);

  manager_.PlaySound(kSoundKindBgm, kControlTown, -7, 0, 0);
  EXPECT_EQ(manager_.bgmFadeCounter, 1);
  EXPECT_EQ(manager_.bgmFadeLength, 1);
  manager_.UpdateSoundFades();
  manager_.UpdateSoundFades();
  EXPECT_EQ(manager_.bgmFadeCounter, -1);
}

}  // namespace
