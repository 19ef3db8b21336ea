// Every sound fixture cut short at 64 lengths and with seeded random bytes changed goes through
// set-up, runs, a seek, the loop area and the whole conversion: nothing may crash, and every
// accepted stream must reach its end.
#include <gtest/gtest.h>

#include "tests/media/sound/conversion_sweep.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

const char* const kSweptFixtures[] = {
    "pcm8_mono.wav",           "pcm16_stereo.wav",     "pcm24_mono.wav",        "pcm32_stereo.wav",
    "extensible24_stereo.wav", "float_sox_stereo.wav", "float_rows_stereo.wav", "float_extensible_stereo.wav",
    "fmt16_align4_24bit.wav",  "odd_chunks.wav",       "partial_frame.wav",     "short_data.wav",
    "rf64_stereo.wav",         "smpl_both.wav",        "smpl_after_59.wav",     "declined_adpcm.wav",
    "declined_tone.mp3",       "vorbis_stereo.ogg",    "vorbis_mono.ogg",       "tags_start_length.ogg",
    "movie_theora_vorbis.ogv", "opus_stereo.opus",     "opus_mono.opus",
};

class SoundConvertCorruption : public SoundConvertTest {};

TEST_F(SoundConvertCorruption, CutFilesEndSafely) { SweepCutFiles(kSweptFixtures); }

TEST_F(SoundConvertCorruption, FlippedBytesEndSafely) { SweepFlippedBytes(kSweptFixtures); }

}  // namespace
