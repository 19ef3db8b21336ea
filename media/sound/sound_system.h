#pragma once

// The sound module's start and end, and the entry points of the lists this system never fills.
// The start registers the Sound, SoftSound and Music handle types, makes the module's locks and
// lists, and starts the sound output in two steps around its own set-up; the end undoes it in
// reverse. A failed start leaves nothing behind.
namespace DiVod {

// 0, or -1 when already started or a step failed.
int Sound_Initialize();
// 0, or -1 when the output cannot be ended (the module then stays started so a later end retries).
int Sound_Terminate();
// 1 between a successful start and the end.
int Sound_IsStarted();

// Entry points over lists that stay empty here (no Music handle, finished-delete request or
// soft-sound player is ever made): 0, or -1 while the output is not started.
int Music_UpdatePlayStates();
int Sound_DeleteFinished();
int SoftSound_PauseAllPlayers(int pause);
// There is never a current music; 0.
int Music_StopCurrent();

}  // namespace DiVod
