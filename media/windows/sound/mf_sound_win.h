#pragma once

// Method 5 of sound conversion: whatever Media Foundation decodes (AAC, WMA, MP3 in containers the
// earlier decoders refuse, Opus where the system has it) read by a source reader that outputs
// PCM, over the conversion's stream through D_SoundConvertMFByteStream.
#include <windows.h>
// after windows.h
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>

#include "media/sound/sound_convert.h"
#include "media/windows/sound/mf_byte_stream_win.h"

namespace DiVod {

// The method's state in the record's method area.
struct MfSoundState {
  IMFSourceReader* reader;
  IMFMediaType* currentType;
  IMFMediaType* partialType;
  D_SoundConvertMFByteStream* byteStream;  // one reference held
  IMFMediaSource* source;                  // the reader's source; the reader shuts it down as it goes
  int64_t duration;                        // 100 ns units
  uint32_t copyCapacity;
  unsigned char* copy;  // the data of the last sample read
  uint32_t copyReadPosition;
  uint32_t copyFill;
  int64_t resumeAt;  // after a rebuild: the byte due next, -1 otherwise
  // 1 from a position change until a read has come back: until then the source's own thread may
  // still be moving its parser to the new position.
  int32_t positionUnsettled;
};

inline MfSoundState* SoundConvert_MfStateOf(SoundConvertData* data) {
  return reinterpret_cast<MfSoundState*>(data->methodState);
}

// 0 and method 5 when accepted, -1 otherwise.
int SoundConvert_SetupMf(SoundConvertData* data);
// 0, or -1 at the end.
int SoundConvert_MfStep(SoundConvertData* data);
// Always 0.
int SoundConvert_MfSeek(SoundConvertData* data, int64_t sample);
int64_t SoundConvert_MfTotalBytes(SoundConvertData* data);
int SoundConvert_CloseMf(SoundConvertData* data);
// Module end: joins the threads of closes that stopped waiting for a position change (for at most
// 2 s in all), then ends Media Foundation when a set-up started it, unless a source creation that
// ran out of time or such a close left a thread inside it.
int SoundConvert_MfTerminate();
// How long a set-up waits for Media Foundation to make the media source of a stream (10 s at
// first); past it Media Foundation is left alone for the rest of the process. 0, or -1 for a
// limit that is not positive.
int SoundConvert_SetMfSourceTimeLimit(int milliseconds);
// How long a close waits for a position change to settle before it leaves the wait, and the
// release of the reader, to a thread of its own (500 ms at first). 0, or -1 for a limit that is
// not positive.
int SoundConvert_SetMfSettleTimeLimit(int milliseconds);

}  // namespace DiVod
