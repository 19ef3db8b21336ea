#pragma once

// Counts of the sound services the sound thread's and the pump's passes run: while counting, the
// passes call counting wrappers around the library's own services.
namespace TestSupport {

struct SoundServiceCounts {
  int streams;
  int bufferCycles;
  int playList;
  int softSoundPlayers;
};

// Installs the wrappers with every count at 0; Stop puts the library's services back. Both are
// called while no sound thread runs.
void CountSoundServices();
void StopCountingSoundServices();
// The calls since the start of the counting or the last reset.
SoundServiceCounts SoundServiceCallCounts();
void ResetSoundServiceCounts();

}  // namespace TestSupport
