// The damage sweep through Media Foundation alone (method 5): damaged MP3 files are declined at
// set-up or decode to an end; nothing crashes and no run goes on for ever. A program of its own,
// since every stream opened there costs the system's parser its start-up.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/media/sound/conversion_sweep.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

constexpr int kMediaFoundationOnly = 0x3F;
const char* const kMfFixtures[] = {"mp3_44k_stereo.mp3"};

class MfSoundCorruption : public SoundConvertStartedTest {
 protected:
  void SetUp() override {
    SoundConvertStartedTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
};

TEST_F(MfSoundCorruption, CutFilesEndSafely) { SweepCutFiles(kMfFixtures, kMediaFoundationOnly); }

TEST_F(MfSoundCorruption, FlippedBytesEndSafely) { SweepFlippedBytes(kMfFixtures, kMediaFoundationOnly); }

}  // namespace
