#include "engine/presentation/sound_manager.h"

#include "engine/presentation/sound_library.h"

SoundManager::SoundManager() {
  MusicFileMap.clear();
  SeFileMap.clear();
}

namespace {
// Set once the process-wide manager gave its sounds back before the library ended.
bool g_librarySoundsReleased = false;
}  // namespace

SoundManager::~SoundManager() {
  // Only the process-wide manager owns the library's sounds; copies made for a title restart
  // hand them on.
  if (this == &GameSoundManager && !g_librarySoundsReleased) ReleaseLibrarySounds();
}

void SoundManager::ReleaseLibrarySounds() {
  CurrentSoundLibrary().DeleteAll();
  MusicFileMap.clear();
  SeFileMap.clear();
  g_librarySoundsReleased = true;
}

int32_t SoundManager::EntryHandle(int32_t kind, int32_t index) const {
  if (kind < 0 || kind >= kSoundKindCount) return 0;
  auto found = entryTables[kind].find(index);
  return found == entryTables[kind].end() ? 0 : found->second;
}
