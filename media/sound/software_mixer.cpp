/*
 * Mixes the playing sound buffers of the mixer list into one block of output. SoftwareMixer clears
 * the accumulator, lets MixBuffer add each voice through a loop picked from kVoiceLoops, runs
 * LimitPeaks over the sums and writes them in the output's sample form. Accumulator, format and
 * limiter live in the one mixer record, and the public functions take MixerLockScope before using
 * it, so the helpers expect the lock to be held. A format must be set before mixing. Positions are
 * stored back in each buffer, so the next block carries on where this one ended.
 */
#include "media/sound/software_mixer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/sound/sound_buffer.h"

namespace DiVod {

namespace {

// Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 gives -32768 and 255 gives 65535
// - 32768 = 32767.
constexpr std::array<int16_t, 256> Make8BitTable() {
  std::array<int16_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = static_cast<int16_t>(v * 257 - 32768);
  return table;
}
constexpr std::array<int16_t, 256> k8BitTable = Make8BitTable();

// An int accumulator holds 32 voices of full-scale 16-bit samples many times over; a gain
// beyond this would make a single product leave 32 bits.
constexpr float kIntGainLimit = 65535.0f;
// Folded into the voice gains in float mode, so a sample of -32768 becomes -1.0, the lower limit
// LimitPeaks uses there.
constexpr float kFloatScale = 1.0f / 32768.0f;

enum class OutputForm { Float32, Int16, Int24In32, Int24Packed, Int32, Unusable };

// One record for the whole mixer. floatMix says how the accumulator's bytes are to be read, so it
// may only change when the old sums are no longer needed.
struct MixerState {
  void* accumulator;  // (left, right) pairs of int32_t, or of float when floatMix is set
  int capacity;       // frames
  int floatMix;
  SoundMixFormat format;
  int formatSet;
  MixerLimiterState limiter;
};
MixerState mixer = {nullptr, 0, 0, {}, 0, {0, 1.0, 0, 1}};

void LogAllocFailure() { Log_AddUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n"); }

// Chooses how sums are written out. Float sums fit only a 32-bit container; for int sums,
// validBitsPerSample tells 24 bits in a 32-bit container from full 32-bit output.
OutputForm FormOf(const SoundMixFormat& format, int floatMix) {
  if (floatMix) return format.bitsPerSample == 32 ? OutputForm::Float32 : OutputForm::Unusable;
  switch (format.bitsPerSample) {
    case 16:
      return OutputForm::Int16;
    case 24:
      return OutputForm::Int24Packed;
    case 32:
      return format.validBitsPerSample == 24 ? OutputForm::Int24In32 : OutputForm::Int32;
    default:
      return OutputForm::Unusable;
  }
}

// ---- Reading source frames ----

template <int Bits>
inline int32_t ReadSample(const uint8_t* at) {
  // Samples are put together low byte first from single bytes, so the data needs no alignment, and
  // each width comes out on the 16-bit scale.
  if constexpr (Bits == 8) {
    return k8BitTable[at[0]];
  } else if constexpr (Bits == 16) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
  } else {
    // The upper 16 bits of a 24-bit sample: its middle and high bytes.
    return static_cast<int16_t>(static_cast<uint16_t>(at[1] | (at[2] << 8)));
  }
}

// Reads one frame as a left and right pair. For stereo 24-bit data a frame is 2 * 24 / 8 = 6 bytes
// with the right sample at offset 3; mono data gives the same sample to both sides.
template <int Channels, int Bits>
struct SourceFormat {
  static constexpr int kFrameBytes = Channels * Bits / 8;
  static inline void Read(const uint8_t* data, int frame, int32_t* left, int32_t* right) {
    const uint8_t* at = data + static_cast<size_t>(frame) * kFrameBytes;
    *left = ReadSample<Bits>(at);
    *right = Channels == 2 ? ReadSample<Bits>(at + Bits / 8) : *left;
  }
};

// ---- Adding into the accumulator ----

struct VoiceGains {
  double left;
  double right;
};

// Int sums wrap instead of overflowing: a crowd of loud voices gives noise, never a trap.
inline void AddWrapping(int32_t* sum, int32_t value) {
  *sum = static_cast<int32_t>(static_cast<uint32_t>(*sum) + static_cast<uint32_t>(value));
}

// Adds one frame to an accumulator pair. In float mode the gains are applied whatever ApplyGain
// says, since they also carry the scaling to the range around 1.0.
template <bool FloatMix, bool ApplyGain>
struct Accumulate {
  using Sample = std::conditional_t<FloatMix, float, int32_t>;

  // An interpolated value (or a sample taken as one), times the gains when they apply; into
  // ints the product is truncated toward zero.
  static inline void Value(Sample* pair, double left, double right, const VoiceGains& gains) {
    if constexpr (FloatMix) {
      pair[0] += static_cast<float>(left * gains.left);
      pair[1] += static_cast<float>(right * gains.right);
    } else if constexpr (ApplyGain) {
      AddWrapping(&pair[0], static_cast<int32_t>(left * gains.left));
      AddWrapping(&pair[1], static_cast<int32_t>(right * gains.right));
    } else {
      AddWrapping(&pair[0], static_cast<int32_t>(left));
      AddWrapping(&pair[1], static_cast<int32_t>(right));
    }
  }

  // Int samples at unity gain are added directly, without a detour through double; the other cases
  // go through Value.
  static inline void Frame(Sample* pair, int32_t left, int32_t right, const VoiceGains& gains) {
    if constexpr (!FloatMix && !ApplyGain) {
      AddWrapping(&pair[0], left);
      AddWrapping(&pair[1], right);
    } else {
      Value(pair, left, right, gains);
    }
  }
};

// ---- One voice ----

// The end of a buffer that does not loop: it stops and leaves the list; nothing more of it is
// heard in this block.
void StopAtEnd(SoundBufferData* buffer) {
  // A position equal to length marks the end: if the buffer is mixed again from there, MixVoice
  // either rewinds it or stops it at once.
  buffer->mixPosition = buffer->length;
  buffer->playPosition = buffer->length;
  buffer->resampleFraction = 0.0;
  buffer->playing = 0;
  // The flag keeps the node from being unlinked twice.
  if (buffer->inMixerList) {
    PtrList_Unlink(&buffer->mixerNode);
    buffer->inMixerList = 0;
  }
}

// What one voice loop needs for one block. The accumulator is untyped here; the loop casts it to
// the sample type of its Accumulate, which must agree with mixer.floatMix.
struct VoiceContext {
  SoundBufferData* buffer;
  void* accumulator;
  int frames;
  VoiceGains gains;
  double step;  // source frames per output frame when resampling
};

// Leaves the mix position and the fraction in the buffer; stops the buffer at its end.
using VoiceLoop = void (*)(VoiceContext& voice);

// Copies frames one to one in runs that end at the block's end or the buffer's end, so the inner
// loop needs no end test. A looping buffer of 100 frames at position 90 fills 30 frames with runs
// of 10 and 20 and ends at position 20. Position must be below length on entry, or a run would not
// be positive; MixVoice sees to that.
template <typename Source, typename Add>
void MixPlain(VoiceContext& voice, int position) {
  SoundBufferData* buffer = voice.buffer;
  const uint8_t* data = buffer->samples->data;
  const int length = buffer->length;
  auto* pair = static_cast<typename Add::Sample*>(voice.accumulator);
  int done = 0;
  while (done < voice.frames) {
    const int run = std::min(voice.frames - done, length - position);
    for (int i = 0; i < run; ++i) {
      int32_t left, right;
      Source::Read(data, position + i, &left, &right);
      Add::Frame(pair + 2 * (done + i), left, right, voice.gains);
    }
    position += run;
    done += run;
    // Tested even when the block is full, so a buffer that ends exactly with the block stops now
    // and not in the next one.
    if (position == length) {
      if (!buffer->loop) return StopAtEnd(buffer);
      position = 0;
    }
  }
  buffer->mixPosition = position;
}

// Steps through the source at voice.step frames per output frame and interpolates linearly between
// neighbours. With a step of 0.5, each source frame yields one value at its own position and one
// halfway to the next.
template <typename Source, typename Add>
void MixResampled(VoiceContext& voice, int position) {
  SoundBufferData* buffer = voice.buffer;
  const uint8_t* data = buffer->samples->data;
  const int length = buffer->length;
  const int loop = buffer->loop;
  auto* pair = static_cast<typename Add::Sample*>(voice.accumulator);
  double fraction = buffer->resampleFraction;
  for (int done = 0; done < voice.frames; ++done) {
    int32_t left, right, nextLeft = 0, nextRight = 0;
    Source::Read(data, position, &left, &right);
    // The last frame's neighbour is frame 0 when looping, so the seam is smooth; otherwise it
    // stays 0 and the sound runs out towards silence.
    if (position + 1 < length) {
      Source::Read(data, position + 1, &nextLeft, &nextRight);
    } else if (loop) {
      Source::Read(data, 0, &nextLeft, &nextRight);
    }
    Add::Value(pair + 2 * done, left + (nextLeft - left) * fraction, right + (nextRight - right) * fraction,
               voice.gains);
    fraction += voice.step;
    if (fraction >= 1.0) {
      // The same as stepping one frame and taking 1 off the fraction until it is below 1:
      // taking whole numbers off a fraction below 2^53 is exact either way. Steps below 2 (the
      // usual case) need one subtraction; the fraction is positive, so truncation is its floor.
      int64_t whole = 1;
      fraction -= 1.0;
      if (fraction >= 1.0) {
        const int64_t more = static_cast<int64_t>(fraction);
        fraction -= static_cast<double>(more);
        whole += more;
      }
      // Held in 64 bits because a large step could take the sum past an int. The remainder covers
      // steps longer than the buffer: with length 10, position 8 and 25 whole frames, 33 wraps to
      // 3.
      int64_t next = position + whole;
      if (next >= length) {
        if (!loop) return StopAtEnd(buffer);
        next %= length;
      }
      position = static_cast<int>(next);
    }
  }
  buffer->mixPosition = position;
  buffer->resampleFraction = fraction;
}

// The function kVoiceLoops points at: it brings the start position into range, which both mixing
// loops require, and picks the plain or resampling one at compile time.
template <bool Resampled, int Channels, int Bits, bool FloatMix, bool ApplyGain>
void MixVoice(VoiceContext& voice) {
  using Source = SourceFormat<Channels, Bits>;
  using Add = Accumulate<FloatMix, ApplyGain>;
  int position = voice.buffer->mixPosition;
  // A buffer played again from its end (or left past it) starts over or stops at once.
  if (position >= voice.buffer->length || position < 0) {
    if (!voice.buffer->loop) return StopAtEnd(voice.buffer);
    position = 0;
  }
  if constexpr (Resampled) {
    MixResampled<Source, Add>(voice, position);
  } else {
    MixPlain<Source, Add>(voice, position);
  }
}

// The loops for every source format, accumulator and gain case, made from the one template so
// that no inner loop tests the format.
constexpr int kSourceFormatCount = 6;

// The order must match the index in MixBuffer, where float mixing adds 2 and an applied gain adds
// 1.
template <bool Resampled, int Channels, int Bits>
constexpr std::array<VoiceLoop, 4> LoopsOfSource() {
  return {
      &MixVoice<Resampled, Channels, Bits, false, false>, &MixVoice<Resampled, Channels, Bits, false, true>,
      &MixVoice<Resampled, Channels, Bits, true, false>, &MixVoice<Resampled, Channels, Bits, true, true>};
}

// The order must match SourceFormatIndex: the three mono widths first, then the three stereo ones.
template <bool Resampled>
constexpr std::array<std::array<VoiceLoop, 4>, kSourceFormatCount> LoopsOfRate() {
  return {LoopsOfSource<Resampled, 1, 8>(),  LoopsOfSource<Resampled, 1, 16>(),
          LoopsOfSource<Resampled, 1, 24>(), LoopsOfSource<Resampled, 2, 8>(),
          LoopsOfSource<Resampled, 2, 16>(), LoopsOfSource<Resampled, 2, 24>()};
}

// Indexed by resampling, source format, then accumulator and gain case.
constexpr std::array<std::array<std::array<VoiceLoop, 4>, kSourceFormatCount>, 2> kVoiceLoops = {
    LoopsOfRate<false>(), LoopsOfRate<true>()};

// The row of the loop tables for a buffer's format, or -1 for one the mixer cannot take.
int SourceFormatIndex(const SoundBufferData* buffer) {
  const WaveFormatEx& format = buffer->format;
  if (format.channels != 1 && format.channels != 2) return -1;
  const int bitsIndex = format.bitsPerSample == 8    ? 0
                        : format.bitsPerSample == 16 ? 1
                        : format.bitsPerSample == 24 ? 2
                                                     : -1;
  // The readers step by channels * bits / 8, so a block size with extra bytes per frame would be
  // read out of step; 16-bit stereo must have a blockAlign of 4.
  if (bitsIndex < 0 || format.blockAlign != format.channels * format.bitsPerSample / 8) return -1;
  if (buffer->length <= 0 || buffer->samples == nullptr) return -1;
  // Without any rate the buffer would never advance.
  if (format.samplesPerSecond == 0 && buffer->frequency <= 0) return -1;
  // 16-bit stereo gives (2 - 1) * 3 + 1 = 4.
  return (format.channels - 1) * 3 + bitsIndex;
}

// Takes the buffer out of the list as well as stopping it, so the message is not logged again for
// each following block.
void RefuseBuffer(SoundBufferData* buffer) {
  Log_AddFormatUtf16(
      L"自前ミキシングで扱えない形式のサウンドバッファを停止しました( %d ch %d bit %d Hz %d sample )\n",
      buffer->format.channels, buffer->format.bitsPerSample,
      static_cast<int>(buffer->format.samplesPerSecond), buffer->length);
  buffer->playing = 0;
  if (buffer->inMixerList) {
    PtrList_Unlink(&buffer->mixerNode);
    buffer->inMixerList = 0;
  }
}

// Adds one buffer's next frames to the accumulator: checks the format, works out the two gains and
// the step, runs the matching loop and publishes the new position.
void MixBuffer(SoundBufferData* buffer, int frames) {
  const int formatIndex = SourceFormatIndex(buffer);
  if (formatIndex < 0) {
    RefuseBuffer(buffer);
    return;
  }
  // Gain and pan are read once per block, so a change made meanwhile is heard from the next block
  // on. Relaxed order gives no ordering between the two values.
  const float gain = buffer->gain.load(std::memory_order_relaxed);
  const float panFactor = buffer->panFactor.load(std::memory_order_relaxed);
  float left = gain;
  float right = gain;
  // Panning only lowers the far side: gain 1.0 with a factor of 0.25 gives left 0.75 and right
  // 1.0, and a negative factor lowers the right instead.
  if (panFactor > 0.0f) left = gain * (1.0f - panFactor);
  if (panFactor < 0.0f) right = gain * (1.0f + panFactor);
  const bool applyGain = gain != 1.0f || panFactor != 0.0f || mixer.floatMix;
  if (mixer.floatMix) {
    left *= kFloatScale;
    right *= kFloatScale;
  } else {
    // At the limit the largest product is 32768 * 65535 = 2147450880, just below 2^31, so the
    // conversion to int32_t stays defined.
    left = std::min(left, kIntGainLimit);
    right = std::min(right, kIntGainLimit);
  }

  const int outputRate = static_cast<int>(mixer.format.samplesPerSecond);
  const int dataRate = static_cast<int>(buffer->format.samplesPerSecond);
  // A buffer whose rate differs from the output's is switched to resampling on its first mix. The
  // fraction starts at 0, so playback goes on from the exact frame in mixPosition.
  if (!buffer->resampling && dataRate != outputRate) {
    buffer->resampling = 1;
    buffer->fractionalPosition = buffer->mixPosition;
    buffer->resampleFraction = 0.0;
  }
  VoiceContext voice{buffer, mixer.accumulator, frames, {left, right}, 0.0};
  if (buffer->resampling) {
    // A 22050 Hz buffer on a 44100 Hz output steps 0.5 frames. A positive frequency replaces the
    // data's own rate and so shifts the pitch. The output rate is not zero, as
    // Mixer_SetOutputFormat refuses that.
    voice.step = static_cast<double>(buffer->frequency > 0 ? buffer->frequency : dataRate) / outputRate;
  }
  kVoiceLoops[buffer->resampling ? 1 : 0][static_cast<size_t>(formatIndex)]
             [(mixer.floatMix ? 2 : 0) + (applyGain ? 1 : 0)](voice);
  // Done after the loop, which has left mixPosition at the next frame to play, or at length if the
  // buffer ended.
  buffer->playPosition = buffer->mixPosition;
  buffer->fractionalPosition = buffer->mixPosition + buffer->resampleFraction;
}

// ---- Peak limiter ----

template <typename Sample>
void LimitPeaks(Sample* pair, int frames, double fullPlus, double fullMinus) {
  // The state outlives the block, so a release begun in one block continues in the next.
  MixerLimiterState& limiter = mixer.limiter;
  const int release = limiter.release > 0 ? limiter.release : 1;
  for (int frame = 0; frame < frames; ++frame, pair += 2) {
    const double left = pair[0];
    const double right = pair[1];
    double held = 1.0;
    // The gain climbs back to 1 in a straight line: from 0.5 with a release of 24000 frames, it is
    // 0.75 at counter 12000.
    if (limiter.active) held = limiter.gain + (1.0 - limiter.gain) * limiter.counter / release;
    bool changed = false;
    double scaledRight;
    const double scaledLeft = limiter.active ? held * left : left;
    if (scaledLeft > fullPlus || scaledLeft < fullMinus) {
      // Divides by the raw sample, not the scaled one, so that raw sample times gain lands on the
      // limit: a float peak of 2.0 gives a gain of 0.5. The release then starts over.
      limiter.gain = (scaledLeft > fullPlus ? fullPlus : fullMinus) / left;
      limiter.active = 1;
      limiter.counter = 0;
      changed = true;
      scaledRight = limiter.gain * right;
    } else {
      scaledRight = limiter.active ? held * right : right;
    }
    // The right side is tested with any gain the left has just set, so if both are too loud the
    // lower gain wins and both sides get the same one, which keeps the stereo balance.
    if (scaledRight > fullPlus || scaledRight < fullMinus) {
      limiter.gain = (scaledRight > fullPlus ? fullPlus : fullMinus) / right;
      limiter.active = 1;
      limiter.counter = 0;
      changed = true;
    }
    // Frames that need no limiting are left as they are, without a round trip through double.
    if (!changed && !limiter.active) continue;
    const double inForce = changed ? limiter.gain : held;
    pair[0] = static_cast<Sample>(left * inForce);
    pair[1] = static_cast<Sample>(right * inForce);
    if (++limiter.counter >= release) {
      limiter.active = 0;
      limiter.counter = 0;
    }
  }
}

// ---- Writing the output ----

template <OutputForm Form>
inline void WriteSample(uint8_t* at, int32_t value) {
  // Nothing is lost in the narrowing, because LimitPeaks has already brought the int sums into the
  // 16-bit range.
  const int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(value));
  if constexpr (Form == OutputForm::Int16) {
    std::memcpy(at, &sample, 2);
  } else if constexpr (Form == OutputForm::Int24Packed) {
    // The 16-bit sample fills the upper two bytes: 0x1234 is stored as 00 34 12.
    at[0] = 0;
    at[1] = static_cast<uint8_t>(sample & 0xFF);
    at[2] = static_cast<uint8_t>((sample >> 8) & 0xFF);
  } else {
    // Both 32-bit containers hold left-justified signed samples.
    const int32_t wide = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(sample)) << 16);
    std::memcpy(at, &wide, 4);
  }
}

// stride is the distance in bytes between samples of one channel. Interleaved 16-bit stereo has
// right two bytes after left and a stride of 4; separate channel planes would use 2. In the mono
// case right is not touched and may be null.
template <OutputForm Form, bool Mono>
void WriteOutput(const void* accumulator, uint8_t* left, uint8_t* right, int stride, int frames) {
  if constexpr (Form == OutputForm::Float32) {
    const float* pair = static_cast<const float*>(accumulator);
    for (int frame = 0; frame < frames; ++frame, pair += 2, left += stride) {
      if constexpr (Mono) {
        const float value = (pair[0] + pair[1]) * 0.5f;
        std::memcpy(left, &value, 4);
      } else {
        std::memcpy(left, &pair[0], 4);
        std::memcpy(right, &pair[1], 4);
        right += stride;
      }
    }
  } else {
    const int32_t* pair = static_cast<const int32_t*>(accumulator);
    for (int frame = 0; frame < frames; ++frame, pair += 2, left += stride) {
      if constexpr (Mono) {
        // Two limited 16-bit values cannot overflow the sum; the shift rounds down, so -3 becomes
        // -2.
        WriteSample<Form>(left, (pair[0] + pair[1]) >> 1);
      } else {
        WriteSample<Form>(left, pair[0]);
        WriteSample<Form>(right, pair[1]);
        right += stride;
      }
    }
  }
}

template <OutputForm Form>
void WriteOutputOf(bool mono, const void* accumulator, uint8_t* left, uint8_t* right, int stride,
                   int frames) {
  if (mono) {
    WriteOutput<Form, true>(accumulator, left, right, stride, frames);
  } else {
    WriteOutput<Form, false>(accumulator, left, right, stride, frames);
  }
}

// Turns the form known at run time into a template argument once per block, so the sample loops
// need no test for it.
void Write(OutputForm form, bool mono, uint8_t* left, uint8_t* right, int stride, int frames) {
  const void* accumulator = mixer.accumulator;
  switch (form) {
    case OutputForm::Float32:
      return WriteOutputOf<OutputForm::Float32>(mono, accumulator, left, right, stride, frames);
    case OutputForm::Int16:
      return WriteOutputOf<OutputForm::Int16>(mono, accumulator, left, right, stride, frames);
    case OutputForm::Int24In32:
      return WriteOutputOf<OutputForm::Int24In32>(mono, accumulator, left, right, stride, frames);
    case OutputForm::Int24Packed:
      return WriteOutputOf<OutputForm::Int24Packed>(mono, accumulator, left, right, stride, frames);
    case OutputForm::Int32:
      return WriteOutputOf<OutputForm::Int32>(mono, accumulator, left, right, stride, frames);
    case OutputForm::Unusable:
      return;
  }
}

constexpr size_t kPairBytes = 2 * sizeof(int32_t);
static_assert(sizeof(float) == sizeof(int32_t), "both accumulators use the same room");

}  // namespace

const int16_t* Mixer_Get8BitTable() { return k8BitTable.data(); }

// Checks the format before taking the lock, so a refused one leaves the current format in place.
int Mixer_SetOutputFormat(const SoundMixFormat* format) {
  if (format == nullptr || format->channels == 0 || format->samplesPerSecond == 0 ||
      FormOf(*format, format->floatFlag != 0) == OutputForm::Unusable) {
    Log_AddUtf16(u"自前ミキシングで扱えない出力フォーマットです\n");
    return -1;
  }
  MixerLockScope scope;
  mixer.format = *format;
  mixer.formatSet = 1;
  // The limiter recovers over half a second: 24000 frames at 48000 Hz.
  mixer.limiter.release = static_cast<int>(format->samplesPerSecond / 2);
  return 0;
}

// Replaces the accumulator and chooses int or float sums. When allocation fails the capacity is 0
// and the pointer null, so SoftwareMixer tries to allocate again at its next block.
int Mixer_AllocBuffer(int floatFlag, int frames) {
  if (frames < 0) return -1;
  MixerLockScope scope;
  DV_FREE(mixer.accumulator);
  mixer.accumulator = DV_ALLOC_ZERO(static_cast<size_t>(frames) * kPairBytes);
  mixer.floatMix = floatFlag != 0 ? 1 : 0;
  if (mixer.accumulator == nullptr) {
    mixer.capacity = 0;
    LogAllocFailure();
    return -1;
  }
  mixer.capacity = frames;
  return 0;
}

void Mixer_FreeBuffer() {
  MixerLockScope scope;
  DV_FREE(mixer.accumulator);
  mixer.accumulator = nullptr;
  mixer.capacity = 0;
}

void Mixer_GetLimiterState(MixerLimiterState* state) {
  MixerLockScope scope;
  *state = mixer.limiter;
}

// Replaces the whole state, release length included, so a release set by Mixer_SetOutputFormat is
// overwritten.
void Mixer_SetLimiterState(const MixerLimiterState* state) {
  MixerLockScope scope;
  mixer.limiter = *state;
}

// Produces one block of frameCount frames. Each return of -1 comes before a voice is mixed, so the
// output memory is not written and no buffer advances.
int SoftwareMixer(void* left, void* right, int stride, int frameCount) {
  if (!SoundBuf_IsSelfMixing() || left == nullptr || frameCount < 0) return -1;
  MixerList* list = SoundBuf_GetMixerList();
  MixerLockScope scope;
  if (!mixer.formatSet) return -1;
  // Worked out again from mixer.floatMix, because Mixer_AllocBuffer can change that flag after the
  // format was accepted.
  const OutputForm form = FormOf(mixer.format, mixer.floatMix);
  const bool mono = mixer.format.channels == 1;
  if (form == OutputForm::Unusable || (!mono && right == nullptr)) return -1;
  // Grows to the largest block asked for and is then reused. If growing fails, the old accumulator
  // and capacity still belong together.
  if (frameCount > mixer.capacity || mixer.accumulator == nullptr) {
    void* grown = DV_REALLOC(mixer.accumulator, static_cast<size_t>(frameCount) * kPairBytes);
    if (grown == nullptr) {
      LogAllocFailure();
      return -1;
    }
    mixer.accumulator = grown;
    mixer.capacity = frameCount;
  }
  // Voices only add to the sums, so they must start at zero; with an empty list the block comes
  // out silent.
  std::memset(mixer.accumulator, 0, static_cast<size_t>(frameCount) * kPairBytes);

  // The next node is taken first: a buffer that ends leaves the list during its turn.
  for (PtrListNode* node = list->head.next; node != &list->tail;) {
    PtrListNode* next = node->next;
    MixBuffer(static_cast<SoundBufferData*>(node->data), frameCount);
    node = next;
  }

  // Float sums are limited to 1.0 either way, int sums to the 16-bit range that WriteSample
  // depends on, so this has to run before Write.
  if (mixer.floatMix) {
    LimitPeaks(static_cast<float*>(mixer.accumulator), frameCount, 1.0, -1.0);
  } else {
    LimitPeaks(static_cast<int32_t*>(mixer.accumulator), frameCount, 32767.0, -32768.0);
  }
  Write(form, mono, static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), stride, frameCount);
  return 0;
}

}  // namespace DiVod
