// The platform's decoder chain after the built-in decoders: compressed WAVE and MP3 through the
// Audio Compression Manager, then MP3 through DirectShow, then Media Foundation.
#include "media/sound/sound_convert_methods.h"
#include "media/windows/sound/dshow_mp3_win.h"
#include "media/windows/sound/mf_sound_win.h"
#include "media/windows/sound/sound_convert_acm_win.h"

namespace DiVod {
namespace {

// One row of the decoder chain. A skipFlag bit set in the caller's flags leaves the row out, and
// needsAcm rows are passed over when the ACM functions are not all loaded.
struct PlatformDecoder {
  int skipFlag;
  bool needsAcm;
  int (*Setup)(SoundConvertData* data);
};
// The order is the order of trial, so the first setup that accepts the data wins.
constexpr PlatformDecoder kPlatformDecoders[] = {
    {SoundConvertFlags_NoAcmWave, true, SoundConvert_SetupAcm},
    {SoundConvertFlags_NoAcmMp3, true, SoundConvert_SetupMp3},
    {SoundConvertFlags_NoDShowMp3, false, SoundConvert_SetupDShowMp3},
    {SoundConvertFlags_NoMediaFoundation, false, SoundConvert_SetupMf},
};

}  // namespace

int SoundConvert_PlatformInitialize() { return SoundConvert_AcmInitialize(); }

// Conversions must be closed before this, because the ACM function table is emptied. The result is
// that of the ACM part.
int SoundConvert_PlatformTerminate() {
  SoundConvert_MfTerminate();
  return SoundConvert_AcmTerminate();
}

// Returns 0 with the accepting decoder set up, or -1 when all were skipped or declined.
int SoundConvert_SetupPlatform(SoundConvertData* data, const StreamFunctions* functions, int flags) {
  bool acmPresent = SoundConvert_AcmAvailable();
  for (const PlatformDecoder& decoder : kPlatformDecoders) {
    if ((flags & decoder.skipFlag) != 0 || (decoder.needsAcm && !acmPresent)) continue;
    // Every setup expects the start of the file, and a declined one may have left the stream
    // anywhere.
    functions->Seek(data->stream, 0, 0);
    if (decoder.Setup(data) == 0) return 0;
  }
  // Leaves the stream at the start for the caller after all have declined.
  functions->Seek(data->stream, 0, 0);
  return -1;
}

// The step, seek, length and close calls choose by data->method, which the ACM setups fill in only
// on success.
int SoundConvert_PlatformStep(SoundConvertData* data) {
  if (data->method == SoundConvertMethod_MediaFoundation) return SoundConvert_MfStep(data);
  if (data->method == SoundConvertMethod_DShowMp3) return SoundConvert_DShowMp3Step(data);
  return data->method == SoundConvertMethod_Acm ? SoundConvert_AcmStep(data) : -1;
}

int SoundConvert_PlatformSeek(SoundConvertData* data, int64_t sample) {
  if (data->method == SoundConvertMethod_MediaFoundation) return SoundConvert_MfSeek(data, sample);
  if (data->method == SoundConvertMethod_DShowMp3) return SoundConvert_DShowMp3Seek(data, sample);
  return data->method == SoundConvertMethod_Acm ? SoundConvert_AcmSeek(data, sample) : -1;
}

int64_t SoundConvert_PlatformTotalBytes(SoundConvertData* data) {
  if (data->method == SoundConvertMethod_MediaFoundation) return SoundConvert_MfTotalBytes(data);
  if (data->method == SoundConvertMethod_DShowMp3) return SoundConvert_DShowMp3TotalBytes(data);
  return data->method == SoundConvertMethod_Acm ? SoundConvert_AcmTotalBytes(data) : 0;
}

// A record with none of these methods has nothing to close here and answers 0.
int SoundConvert_ClosePlatform(SoundConvertData* data) {
  if (data->method == SoundConvertMethod_MediaFoundation) return SoundConvert_CloseMf(data);
  if (data->method == SoundConvertMethod_DShowMp3) return SoundConvert_CloseDShowMp3(data);
  return data->method == SoundConvertMethod_Acm ? SoundConvert_CloseAcm(data) : 0;
}

}  // namespace DiVod
