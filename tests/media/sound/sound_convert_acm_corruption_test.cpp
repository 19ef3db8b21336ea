// The damage sweep over the compressed WAVE and MP3 fixtures with the compression manager started,
// so the damaged files reach its decoders (a program of its own: every stream opened there costs
// the codec's start-up).
#include <gtest/gtest.h>

#include "tests/media/sound/conversion_sweep.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

const char* const kAcmFixtures[] = {
    "ima_adpcm_mono.wav", "ms_adpcm_stereo.wav",   "bext_first_adpcm.wav", "mp3_24k_mono.mp3",
    "mp3_11k_mono.mp3",   "mp3_id3v24_footer.mp3", "mp3_id3v1_tail.mp3",   "mp3_mixed_rates.mp3",
};

class SoundConvertAcmCorruption : public SoundConvertStartedTest {};

TEST_F(SoundConvertAcmCorruption, CutFilesEndSafely) { SweepCutFiles(kAcmFixtures); }

TEST_F(SoundConvertAcmCorruption, FlippedBytesEndSafely) { SweepFlippedBytes(kAcmFixtures); }

}  // namespace
