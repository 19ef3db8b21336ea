/*
 * Puts itself in as the current sound library while the object lives, so the code under test
 * reaches it through the SoundLibrary interface. Calls that change something add a text line to
 * one shared log, and the two handle sets follow loads, plays, stops and deletes. A test steers
 * the answers through the public fields and reads the log back with Take.
 */
#pragma once

// A recording stand-in of the media library's sound calls for the SoundManager tests: every call
// is logged as a line, handles count up from 100, and the playing state is what the test sets.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/presentation/sound_library.h"

class RecordingSoundLibrary final : public SoundLibrary {
 public:
  std::vector<std::string> calls;
  std::set<int> playing;
  std::set<int> live;
  int nextHandle = 100;
  int loadResult = 0;  // -1 makes every load fail
  int frequency = 44100;

  // The library found at construction goes back in the destructor, so nested recorders have to end
  // in the reverse order of their making.
  RecordingSoundLibrary() { previous_ = SetSoundLibrary(this); }
  ~RecordingSoundLibrary() override { SetSoundLibrary(previous_); }

  // The calls since the last take, oldest first.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  int SetIgnoreLoopTags(int flag) override { return Log("ignoreLoopTags " + std::to_string(flag)); }
  int SetStorageType(int type) override { return Log("storageType " + std::to_string(type)); }
  int Load(const void*, int64_t size, int bufferCount, int unionHandle) override {
    Log("load " + std::to_string(size) + " " + std::to_string(bufferCount) + " " +
        std::to_string(unionHandle));
    // The line is logged before this check: a failed load still shows in calls but uses up no
    // handle.
    if (loadResult == -1) return -1;
    live.insert(nextHandle);
    return nextHandle++;
  }
  int Duplicate(int handle, int bufferCount) override {
    Log("duplicate " + std::to_string(handle) + " " + std::to_string(bufferCount));
    live.insert(nextHandle);
    return nextHandle++;
  }
  int Delete(int handle) override {
    live.erase(handle);
    playing.erase(handle);
    return Log("delete " + std::to_string(handle));
  }
  int DeleteAll() override {
    live.clear();
    playing.clear();
    return Log("deleteAll");
  }
  int Play(int handle, int playType, int fromTop) override {
    // The handle stays here until it is stopped or deleted; a test erases it to let the sound end.
    playing.insert(handle);
    return Log("play " + std::to_string(handle) + " " + std::to_string(playType) + " " +
               std::to_string(fromTop));
  }
  int Stop(int handle) override {
    playing.erase(handle);
    return Log("stop " + std::to_string(handle));
  }
  // Neither this query nor GetFrequency is logged, so polling does not disturb an expected list of
  // calls.
  int IsPlaying(int handle) override { return playing.count(handle) != 0 ? 1 : 0; }
  int SetVolume(int volume, int handle) override { return Log(Pair("volume", volume, handle)); }
  int GetFrequency(int) override { return frequency; }
  int SetFrequency(int value, int handle) override { return Log(Pair("frequency", value, handle)); }
  int SetPositionMs(int64_t ms, int handle) override { return Log(Pair("positionMs", ms, handle)); }
  int SetLoopPointMs(int64_t ms, int handle) override { return Log(Pair("loopPointMs", ms, handle)); }
  int SetLoopPointSamples(int64_t samples, int handle) override {
    return Log(Pair("loopPointSamples", samples, handle));
  }
  int SetLoopStartSamples(int64_t samples, int handle) override {
    return Log(Pair("loopStartSamples", samples, handle));
  }

 private:
  int Log(const std::string& line) {
    calls.push_back(line);
    return 0;
  }
  // The value comes before the handle: SetVolume(200, 100) logs "volume 200 100".
  static std::string Pair(const char* name, int64_t value, int handle) {
    return std::string(name) + " " + std::to_string(value) + " " + std::to_string(handle);
  }
  SoundLibrary* previous_ = nullptr;
};
