// STAND-IN for the DirectSound buffer bodies, until the DirectSound back end is built: there is
// no DirectSound device, so every body answers as if no platform buffer exists. Delete this file
// when the real bodies land.
#include "media/sound/sound_buffer.h"

namespace DiVod {

int SoundBuf_DS_Create(SoundBufferData* buffer, int, const WaveFormatEx*, SoundBufferData*) {
  buffer->platformBuffer = nullptr;
  return -1;
}
int SoundBuf_DS_IsPlaying(SoundBufferData*) { return -1; }
int SoundBuf_DS_Play(SoundBufferData*, int) { return -1; }
int SoundBuf_DS_Stop(SoundBufferData*) { return -1; }
int SoundBuf_DS_GetPosition(SoundBufferData*, int*, int*) { return -1; }
int SoundBuf_DS_SetPosition(SoundBufferData*, int) { return -1; }
int SoundBuf_DS_GetFrequency(SoundBufferData*, int*) { return -1; }
int SoundBuf_DS_SetFrequency(SoundBufferData*, int) { return -1; }
int SoundBuf_DS_Lock(SoundBufferData*, int, int, void**, int*, void**, int*) { return -1; }
int SoundBuf_DS_Unlock(SoundBufferData*, void*, int, void*, int) { return -1; }
void SoundBuf_DS_RefreshVolume(SoundBufferData*) {}
int SoundBuf_DS_Release(SoundBufferData* buffer) {
  buffer->platformBuffer = nullptr;
  return 0;
}
int SoundBuf_DS_HasBuffer(SoundBufferData* buffer) { return buffer->platformBuffer != nullptr ? 1 : 0; }

}  // namespace DiVod
