// Sounds that Media Foundation decodes, loaded through the sound module as a game loads them.
#include <gtest/gtest.h>

#include <cstdint>

#include "media/base/handle.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_load.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/media/sound/sound_fixtures.h"

namespace {

using namespace DiVod;

// Every decoder but Media Foundation's turned off.
constexpr int kOnlyMediaFoundation = 0x3F;

// The conversion module and the sound module on the capture output, started as the library starts
// them.
class MfSoundLoad : public SoundTest::SoundModuleTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(SoundConvert_Initialize(), 0);
    SoundTest::SoundModuleTest::SetUp();
  }
  void TearDown() override {
    SoundTest::SoundModuleTest::TearDown();
    SoundConvert_Terminate();
  }
};

// A sound that only Media Foundation decodes (AAC or WMA; here an MP3 with the other decoders
// turned off) and that runs longer than a memory sound may: its load opens the decoder to learn
// the length, closes it straight away and streams the sound instead. That close used to meet the
// source still moving to the set-up's rewind and crashed Wine's source about one load in ten.
TEST_F(MfSoundLoad, ALongSoundLoadedOverAndOverStreamsEachTime) {
  const SoundFixtures::Bytes piece = SoundFixtures::LoadFixture("mp3_11k_mono.mp3");
  ASSERT_FALSE(piece.empty());
  // Whole copies of a constant-rate MP3 (32 kbit/s) make one longer one, past the memory limit.
  SoundFixtures::Bytes file;
  while (file.size() * 8 < (kSoundMemoryLimitSeconds + 20) * 32000)
    file.insert(file.end(), piece.begin(), piece.end());
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  params.decoderOffMask = kOnlyMediaFoundation;
  for (int load = 0; load < 30; ++load) {
    const HandleId handle =
        Sound_LoadMemImage(&params, 1, -1, file.data(), static_cast<int64_t>(file.size()), 1, -1, 0, nullptr);
    ASSERT_NE(handle, -1) << "load " << load;
    SoundHandleData* sound = Sound_GetRecord(handle);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->isStream, 1);
    EXPECT_EQ(sound->stream.chunks[0].decoder.method, SoundConvertMethod_MediaFoundation);
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
}

}  // namespace
