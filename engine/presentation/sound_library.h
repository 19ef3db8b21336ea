#pragma once

// The media library's sound calls the SoundManager makes, behind one seam so that tests can
// record them. The default forwards to the library's Sound handles.

#include <cstdint>

class SoundLibrary {
 public:
  virtual ~SoundLibrary() = default;
  virtual int SetIgnoreLoopTags(int flag) = 0;
  virtual int SetStorageType(int type) = 0;
  virtual int Load(const void* image, int64_t size, int bufferCount, int unionHandle) = 0;
  virtual int Duplicate(int handle, int bufferCount) = 0;
  virtual int Delete(int handle) = 0;
  virtual int DeleteAll() = 0;
  virtual int Play(int handle, int playType, int fromTop) = 0;
  virtual int Stop(int handle) = 0;
  virtual int IsPlaying(int handle) = 0;
  virtual int SetVolume(int volume, int handle) = 0;
  virtual int GetFrequency(int handle) = 0;
  virtual int SetFrequency(int frequency, int handle) = 0;
  virtual int SetPositionMs(int64_t ms, int handle) = 0;
  virtual int SetLoopPointMs(int64_t ms, int handle) = 0;
  virtual int SetLoopPointSamples(int64_t samples, int handle) = 0;
  virtual int SetLoopStartSamples(int64_t samples, int handle) = 0;
};

// Play types of the library.
inline constexpr int kSoundPlayBack = 1;
inline constexpr int kSoundPlayLoop = 3;

// The library in use; never null.
SoundLibrary& CurrentSoundLibrary();
// Installs a library (null: the media library's own) and returns the previous one.
SoundLibrary* SetSoundLibrary(SoundLibrary* library);
