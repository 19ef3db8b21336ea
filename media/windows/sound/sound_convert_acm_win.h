#pragma once

// Decoding through the Audio Compression Manager (msacm32.dll, loaded at run time): compressed
// RIFF WAVE files and MP3 frame runs become PCM in small chunks, with a second stream running
// ahead toward the loop point so a jump back to it is cheap.
#include <windows.h>
#include <mmreg.h>
#include <msacm.h>

#include <cstdint>

#include "media/sound/sound_convert.h"

namespace DiVod {

struct AcmFunctions {
  decltype(&::acmFormatSuggest) FormatSuggest;
  decltype(&::acmStreamOpen) StreamOpen;
  decltype(&::acmStreamClose) StreamClose;
  decltype(&::acmMetrics) Metrics;
  decltype(&::acmStreamPrepareHeader) StreamPrepareHeader;
  decltype(&::acmStreamConvert) StreamConvert;
  decltype(&::acmStreamUnprepareHeader) StreamUnprepareHeader;
  decltype(&::acmStreamSize) StreamSize;
};

// Kept in the method area of the conversion record.
struct AcmState {
  WAVEFORMATEX* sourceFormat;  // the "fmt " body or the built MPEGLAYER3WAVEFORMAT; owned
  HACMSTREAM mainStream;
  HACMSTREAM loopStream;
  unsigned char* sourceData;  // owned
  uint32_t sourceSize;
  int64_t mainSourcePosition;
  int64_t countedSamples;  // the MP3 frame scan's total; -1 for WAVE files
  int64_t loopSourcePosition;
  int64_t loopOutputCount;      // bytes the loop stream has produced
  unsigned char* loopBuffer;    // the loop stream's discarded output; owned
  // A stream sent back to the start reinitialises at its next conversion instead of being
  // reopened: opening a codec stream costs as much as decoding a large share of a short file.
  int32_t mainStreamRestart;
  int32_t loopStreamRestart;
};

int SoundConvert_AcmInitialize();
int SoundConvert_AcmTerminate();
// True when all eight functions were found.
bool SoundConvert_AcmAvailable();

int SoundConvert_SetupAcm(SoundConvertData* data);
int SoundConvert_SetupMp3(SoundConvertData* data);
int SoundConvert_AcmStep(SoundConvertData* data);
int SoundConvert_AcmSeek(SoundConvertData* data, int64_t sample);
int64_t SoundConvert_AcmTotalBytes(SoundConvertData* data);
int SoundConvert_CloseAcm(SoundConvertData* data);

// Seams for tests: the state of a record set up by method 3, the live function table (entries
// may be wrapped while loaded), and the library loader (null restores LoadLibraryA).
AcmState* SoundConvert_AcmStateOf(SoundConvertData* data);
AcmFunctions* SoundConvert_AcmFunctionTable();
using AcmLibraryLoader = HMODULE (*)(const char* name);
void SoundConvert_SetAcmLibraryLoader(AcmLibraryLoader loader);

}  // namespace DiVod
