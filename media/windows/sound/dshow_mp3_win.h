#pragma once

// Method 4 of sound conversion: MP3 decoded whole through a DirectShow graph (the library's
// memory reader, the system's decoder, the library's sample grabber and the system's null
// renderer, run without a clock), then handed out block by block.
#include <windows.h>
// The DirectShow interfaces without dshow.h, whose string helpers the Windows table cannot take.
#include <strmif.h>
// after strmif.h
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstdint>

#include "media/sound/sound_convert.h"

namespace DiVod {

// 0 and method 4 when the whole file was decoded, -1 otherwise (a line logged for most causes).
int SoundConvert_SetupDShowMp3(SoundConvertData* data);
// Appends the sample's data to the record's PCM buffer (growing it by 1 MB steps); returns 0.
int DShowMp3_SampleCallback(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL typeChanged,
                            void* context);
int SoundConvert_DShowMp3Step(SoundConvertData* data);
int SoundConvert_DShowMp3Seek(SoundConvertData* data, int64_t sample);
int64_t SoundConvert_DShowMp3TotalBytes(SoundConvertData* data);
int SoundConvert_CloseDShowMp3(SoundConvertData* data);

}  // namespace DiVod
