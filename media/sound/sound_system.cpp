#include "media/sound/sound_system.h"

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_output.h"

namespace DiVod {

namespace {
constexpr int kSoundMaxHandles = 32768;
constexpr int kSoftSoundMaxHandles = 8192;
constexpr int kMusicMaxHandles = 256;
// The tone buffers: 0.5 s of 16-bit mono PCM at 44100 Hz each.
constexpr int kToneRate = 44100;
constexpr int kToneBytes = 22050 * 2;

void CreateLocksAndLists(SoundSystemState* state) {
  Lock_Init(&state->list3dLock);
  Lock_Init(&state->playing3dLock);
  // The mixer lock belongs to the buffer layer, made once for the process; touching it here
  // makes sure it exists before any buffer can join the mixer list.
  SoundBuf_GetMixerList();
  Lock_Init(&state->playListLock);
  Lock_Init(&state->streamListLock);
  state->locksCreated = 1;
  HandleList_Init(&state->playListHead, &state->playListTail);
  HandleList_Init(&state->streamListHead, &state->streamListTail);
  HandleList_Init(&state->list3dHead, &state->list3dTail);
  HandleList_Init(&state->playing3dHead, &state->playing3dTail);
  HandleList_Init(&state->softPlayerHead, &state->softPlayerTail);
  HandleList_Init(&state->deleteFinishedHead, &state->deleteFinishedTail);
}

int RegisterTypes(SoundSystemState* state) {
  if (Handle_RegisterType(HandleType_Sound, sizeof(SoundHandleData), kSoundMaxHandles, Sound_InitCallback,
                          Sound_DeleteCallback, Sound_DumpCallback, L"Sound") != 0) {
    return -1;
  }
  state->typesRegistered = 1;
  if (Handle_RegisterType(HandleType_SoftSound, sizeof(HandleHeader), kSoftSoundMaxHandles, nullptr,
                          SoftSound_DeleteCallback, nullptr, L"SoftSound") != 0) {
    return -1;
  }
  if (Handle_RegisterType(HandleType_Music, sizeof(HandleHeader), kMusicMaxHandles, Music_InitCallback,
                          Music_DeleteCallback, nullptr, L"Music") != 0) {
    return -1;
  }
  return 0;
}

int MakeToneBuffers(SoundSystemState* state) {
  const WaveFormatEx format = WaveFormat_Pcm(1, 16, kToneRate);
  for (SoundBufferData& buffer : state->toneBuffers) {
    if (SoundBuf_Initialize(&buffer, kToneBytes, &format, nullptr) != 0) return -1;
  }
  return 0;
}

void ReleaseToneBuffers(SoundSystemState* state) {
  for (SoundBufferData& buffer : state->toneBuffers) {
    if (!buffer.valid) continue;
    SoundBuf_Stop(&buffer, 1);
    SoundBuf_Terminate(&buffer);
  }
}

void UnregisterTypes(SoundSystemState* state) {
  if (!state->typesRegistered) return;
  if (state->started) {
    Handle_DeleteAllOfType(HandleType_Sound, Sound_IsKept);
    Handle_DeleteAllOfType(HandleType_SoftSound, nullptr);
  }
  Handle_DeleteAllOfType(HandleType_Music, nullptr);
  Handle_UnregisterType(HandleType_Sound);
  Handle_UnregisterType(HandleType_SoftSound);
  Handle_UnregisterType(HandleType_Music);
  state->typesRegistered = 0;
}

void DeleteLocks(SoundSystemState* state) {
  if (!state->locksCreated) return;
  Lock_Delete(&state->list3dLock);
  Lock_Delete(&state->playing3dLock);
  Lock_Delete(&state->playListLock);
  Lock_Delete(&state->streamListLock);
  state->locksCreated = 0;
}

int Fail(SoundSystemState* state) {
  Sound_Terminate();
  state->started = 0;
  return -1;
}
}  // namespace

int Sound_Initialize() {
  SoundSystemState* state = Sound_GetSystemState();
  if (state->started || state->typesRegistered) return -1;
  if (RegisterTypes(state) != 0) return Fail(state);
  CreateLocksAndLists(state);
  // The 8-bit table (v x 257 - 32768) is built into the mixer at compile time.
  if (SoundOut_Initialize() != 0) return Fail(state);
  state->storageType = SoundStorage_Memory;
  state->started = 1;
  Handle_DeleteAllOfType(HandleType_Sound, Sound_IsKept);
  Handle_DeleteAllOfType(HandleType_SoftSound, nullptr);
  if (SoundOut_StartThread() != 0) return Fail(state);
  // The limiter's release (output rate / 2) came with the output format the output gave the mixer.
  if (MakeToneBuffers(state) != 0) {
    Log_AddUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
    return Fail(state);
  }
  return 0;
}

int Sound_Terminate() {
  SoundSystemState* state = Sound_GetSystemState();
  Log_AddUtf16(u"サウンド関連の終了処理... ");
  SoundOut_StopThread();
  ReleaseToneBuffers(state);
  UnregisterTypes(state);
  DeleteLocks(state);
  if (SoundOut_Terminate() != 0) return -1;
  Mixer_FreeBuffer();
  state->started = 0;
  Log_AddUtf16(u"完了\n");
  return 0;
}

int Sound_IsStarted() { return Sound_GetSystemState()->started; }

int Music_UpdatePlayStates() { return SoundOut_IsStarted() ? 0 : -1; }

int Sound_DeleteFinished() { return SoundOut_IsStarted() ? 0 : -1; }

int SoftSound_PauseAllPlayers(int) { return Sound_GetSystemState()->started ? 0 : -1; }

int Music_StopCurrent() { return 0; }

}  // namespace DiVod
