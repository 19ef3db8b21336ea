// A BGM cross-fade on the real sound library, heard on the capture output: two registered sine
// tracks of different pitch, and after every update of a 30-frame fade each track's amplitude
// (by correlation with its own sine) is the one the manager's volumes give through the
// library's volume curve, (v / 255)^2.5.

#include <cmath>
#include <numbers>

#include "engine/data/game_basic_data.h"
#include "tests/engine/presentation/sound_entry_fixture.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/support/sound_capture_output.h"

namespace {

using namespace SoundEntryTest;

constexpr int kRate = SoundTest::kCaptureRate;
constexpr double kLowHz = 441.0;   // 100 frames a period
constexpr double kHighHz = 630.0;  // 70 frames a period
constexpr double kToneAmplitude = 8000.0;

// One second of a mono sine: a whole number of periods, so the loop is seamless.
std::vector<uint8_t> SineWave(double hz) {
  std::vector<int16_t> samples(static_cast<size_t>(kRate));
  for (int i = 0; i < kRate; ++i) {
    samples[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(2.0 * std::numbers::pi * hz * i / kRate)));
  }
  const std::vector<unsigned char> image = SoundTest::WaveImage16(samples, 1, kRate);
  return std::vector<uint8_t>(image.begin(), image.end());
}

// The amplitude of the tone of frequency hz in the left channel, phase-independent.
double ToneAmplitude(const SoundTest::Frames& frames, double hz) {
  const size_t count = frames.size() / 2;
  double inPhase = 0;
  double quadrature = 0;
  for (size_t i = 0; i < count; ++i) {
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    inPhase += frames[i * 2] * std::sin(angle);
    quadrature += frames[i * 2] * std::cos(angle);
  }
  return 2.0 * std::hypot(inPhase, quadrature) / static_cast<double>(count);
}

double ExpectedAmplitude(int32_t libraryVolume) {
  return libraryVolume <= 0 ? 0.0 : kToneAmplitude * std::pow(libraryVolume / 255.0, 2.5);
}

class SoundCrossFade : public SoundEntryFixture {
 protected:
  void SetUp() override {
    SoundEntryFixture::SetUp();
    DiVod::Log_SetFileOutput(0);
    const DiVod::SoundMixFormat format = SoundTest::CaptureFormat16();
    TestSupport::SetCaptureOutput(&format);
    ASSERT_EQ(0, DiVod::Sound_Initialize());
    SetSoundLibrary(nullptr);  // the media library's own sound calls, not the recording stand-in
    GameRuntimeState.RegistrationSlot = {};
    savedVersion_ = GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion];
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 300;
    DataTest::WriteBytes(temp_.path() / "Data" / "low.wav", SineWave(kLowHz));
    DataTest::WriteBytes(temp_.path() / "Data" / "high.wav", SineWave(kHighHz));
  }
  void TearDown() override {
    manager_.ResetSoundTables();
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = savedVersion_;
    DiVod::Sound_Terminate();
    TestSupport::SetCaptureOutput(nullptr);
    SoundEntryFixture::TearDown();
  }

 private:
  int16_t savedVersion_ = 0;
};

TEST_F(SoundCrossFade, EachTrackFollowsItsFadeVolumeUpdateByUpdate) {
  const int32_t low = manager_.RegisterSoundFiles(kSoundKindBgm, 0, 0, 100, 100, 0, "low.wav");
  const int32_t high = manager_.RegisterSoundFiles(kSoundKindBgm, 0, 0, 100, 100, 0, "high.wav");
  ASSERT_GE(low, 0);
  ASSERT_GE(high, 0);
  ASSERT_TRUE(TakeErrorBoxes().empty());

  manager_.PlaySound(kSoundKindBgm, low, 0, 0, 0);
  manager_.UpdateSoundFades();
  manager_.UpdateSoundFades();
  SoundTest::Pull(2205, 441);
  const SoundTest::Frames steady = SoundTest::Pull(4410, 441);
  EXPECT_NEAR(ToneAmplitude(steady, kLowHz), ExpectedAmplitude(250), 0.01 * kToneAmplitude);
  EXPECT_NEAR(ToneAmplitude(steady, kHighHz), 0.0, 0.01 * kToneAmplitude);

  const int32_t frames = 29;  // counter and length 30
  manager_.PlaySound(kSoundKindBgm, high, frames, 0, 0);
  for (int update = 0; update <= frames + 1; ++update) {
    const int32_t c = manager_.bgmFadeCounter;
    const int32_t length = manager_.bgmFadeLength;
    ASSERT_GE(c, 0) << update;
    manager_.UpdateSoundFades();
    // The volumes this update set, as the manager computes them (percent x 2.5, truncated).
    const int32_t fadingOut = static_cast<int32_t>(static_cast<int32_t>(static_cast<double>(c) / length * 100) * 2.5);
    const int32_t fadingIn =
        static_cast<int32_t>(static_cast<int32_t>(static_cast<double>(length - c) / length * 100) * 2.5);
    SoundTest::Pull(441, 441);  // past any smoothing of the change
    const SoundTest::Frames heard = SoundTest::Pull(4410, 441);
    SCOPED_TRACE("update " + std::to_string(update) + ", counter " + std::to_string(c));
    EXPECT_NEAR(ToneAmplitude(heard, kLowHz), ExpectedAmplitude(fadingOut), 0.01 * kToneAmplitude);
    EXPECT_NEAR(ToneAmplitude(heard, kHighHz), ExpectedAmplitude(fadingIn), 0.01 * kToneAmplitude);
  }
  EXPECT_EQ(manager_.bgmFadeCounter, -1);
  EXPECT_EQ(manager_.bgmPreviousHandle, 0) << "the faded-out track is released";
}

}  // namespace
