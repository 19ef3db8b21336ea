#pragma once

// stand-in until sound and movies land: the starts, ends and per-frame services that the
// library start, end and message pump call, answering as if no sound or movie existed.
namespace DiVod {

int Sound_Initialize();
int Sound_Terminate();
int Movie_Initialize();
int Movie_Terminate();
int Music_StopCurrent();
int Sound_PauseAll(int pause);
int SoftSound_PauseAllPlayers(int pause);
int Movie_PauseAll();
int Movie_ResumeAll();
int Sound_ProcessStreams();
int SoftSound_ProcessPlayers();
int Sound_ProcessBufferCycles();
int Sound_PrunePlayList();
int Sound_DeleteFinished();
int Music_UpdatePlayStates();
int Sound_ProcessDeviceChange();
int SoundOut_HandleMidiNotify();

}  // namespace DiVod
