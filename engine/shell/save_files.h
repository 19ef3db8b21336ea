#pragma once

// Save files: one complete game state behind a 20-byte header that carries the scramble seeds and
// a check byte. The save manager keeps one snapshot of the game per save file name, so that the
// event commands that read or write one variable of a save work on memory and write the file
// again from it.
//
// A read first takes the whole file into the slot's snapshot and checks it (start and end bytes,
// the blocks, the check byte); only a file that passed replaces the running game. A damaged file
// is moved aside to its name + ".broken", another game's or a newer one to + ".anotherGame"; a
// file that opened but could not be read is a failed read and stays where it is. A file that ends
// before its blocks, or a save that lacks its end byte, stays where the read found it, without a
// word; the next slot write moves it aside to + ".broken" before it makes the slot's file anew.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/input_replay.h"
#include "engine/state/system_state.h"

inline constexpr int16_t kSaveFormatVersion = 139;
inline constexpr uint8_t kSaveStartByte = 25;
inline constexpr uint8_t kSaveEndByte = 25;
inline constexpr uint8_t kSaveDatabaseSeparator = 111;
inline constexpr int32_t kSaveHeaderSize = 20;
// Bytes that may follow the blocks before the end byte.
inline constexpr int32_t kSaveSlackBytes = 200;
// Names tried when a file is moved aside (".broken", ".brokenx", ...) before the move gives up.
inline constexpr int32_t kSaveMoveAttempts = 16;

// A complete copy of the game state a save file holds. Its variables always read their system
// variables from its own system part.
class GameSnapshot {
 public:
  CurrentMap map;
  SystemState system;
  VariableStore variables;
  Game_Player player;
  PictureList pictures;
  Database database;
  InputReplay replay;
  // The format of the map block the map was read from; an older one lacks parts of the map, which
  // are taken from the map file before the snapshot is written again (CurrentMap::
  // TakeWhatOldBlockLacked). The current format for a snapshot of the running game.
  int16_t mapBlockFormat = kSaveFormatVersion;

  GameSnapshot();
  GameSnapshot(const GameSnapshot& other);
  GameSnapshot(GameSnapshot&& other) noexcept;
  GameSnapshot& operator=(GameSnapshot&& other) noexcept;
  GameSnapshot& operator=(const GameSnapshot&) = delete;

  // Points the variables at this snapshot's own system part.
  void LinkVariables() { variables.systemState = &system; }
  // Every part but the replay newly constructed.
  void ResetParts();
  // Reads the blocks at GameSaveCursor in file order into this snapshot. True; the caller
  // judges the read by the cursor's read error and the bytes left.
  bool ReadSaveBlocks(bool apply, bool replay);
};

class SaveManager {
 public:
  std::map<std::string, std::unique_ptr<GameSnapshot>> snapshots;
  std::map<std::string, bool> cachedFlags;
  std::map<std::string, bool> missingFlags;
  // True when the last read of the name opened its file but left it where it was without taking
  // it (it could not be read whole, or it was refused and could not be moved aside): the file may
  // be a save the player wants back, so a slot write does not replace it.
  std::map<std::string, bool> keptFlags;
  // True when the kept file holds nothing of a save: it ends before its blocks would begin (in its
  // start byte, title or format number, or sooner). A slot write moves it aside without a word and
  // makes the file anew.
  std::map<std::string, bool> noSaveFlags;
  // True when the kept file is a whole save but for its end byte: a slot write moves it aside and
  // says so as for any damaged save, then makes the file anew.
  std::map<std::string, bool> noEndByteFlags;
  // True when the kept file was read whole and judged: it holds no save, or it is no save to take
  // and could not be moved aside. Later slot accesses answer from the flags, as for a missing file,
  // without reading it (and reporting it) again.
  std::map<std::string, bool> judgedFlags;
  // True once the kept file was reported, by its read or by a slot write refused: once is enough.
  std::map<std::string, bool> refusalToldFlags;
  std::string currentFileName;

  SaveManager() = default;
  SaveManager(SaveManager&&) noexcept = default;
  SaveManager& operator=(SaveManager&&) noexcept = default;

  // The snapshot of the name, entered new when there is none.
  GameSnapshot& SnapshotOf(const std::string& name);

  // Writes the save file of a slot (slot 0: the file baseName; any other slot "%s%.2i.sav" of
  // baseName and the slot). takeCurrent copies the running game into the slot's snapshot first.
  // True on success, and while an input replay plays (nothing is written then).
  bool WriteSaveFile(int32_t slot, bool takeCurrent, const std::string& baseName);
  // Reads the save file of a slot into its snapshot; apply then loads it into the running game,
  // replay starts the playback of the input replay stored in it.
  bool ReadSaveFile(int32_t slot, bool apply, bool replay, const std::string& baseName);
  // Whether a load of the save would replace the running game: it reads whole and holds the
  // changeable database. A refusal is reported as the load itself reports it; nothing is applied.
  bool SaveFileLoads(int32_t slot, const std::string& baseName);
  // The title and format at the cursor; false (the file moved aside, reported) for another game's
  // or a newer save.
  bool CheckSaveHeader();
  void ClearSaveCache();

  int32_t ReadSaveVariable(int32_t slot, VariableCallId id, const std::string& baseName);
  std::string ReadSaveString(int32_t slot, VariableCallId id, const std::string& baseName);
  void WriteSaveVariable(int32_t slot, VariableCallId id, int32_t value, const std::string& baseName);
  void WriteSaveString(int32_t slot, VariableCallId id, const std::string& value, const std::string& baseName);

 private:
  // False when slot 0's name may leave the game folder (reported in test play).
  bool NameAllowed(int32_t slot, const std::string& baseName);
  // Fills the snapshot from the running game.
  void TakeRunningGame(GameSnapshot& snapshot);
  // Gives a snapshot read from an older save the parts of its map that the save did not hold.
  void CompleteOldMap(GameSnapshot& snapshot);
  // Both passes over the snapshot; the plain file image.
  std::vector<uint8_t> BuildImage(GameSnapshot& snapshot);
  bool StoreFile(const std::string& name, const std::string& baseName, std::vector<uint8_t>& image);
  // The load into the running game from a file image that was checked whole.
  bool ApplyCheckedImage(GameSnapshot& snapshot, int32_t slot, int32_t blocksStart);
  // The snapshot reset, the file moved to name + ".broken" and reported with message; false. A
  // file that could not be moved is reported with keptMessage, which says nothing of a rename.
  bool RefuseBrokenFile(const std::string& name, const std::string& message, const std::string& keptMessage);
  // The read's end, without a word, for a file it leaves where it was until a slot write moves it
  // aside: the cursor's read error, the kind of file (noSaveFlags or noEndByteFlags) and judged
  // are set; false.
  bool KeepUntilSlotWrite(const std::string& name, std::map<std::string, bool>& kindFlags);
  // A kept file that holds no save, or a save but for its end byte, moved aside for the write.
  void MoveAsideBeforeSlotWrite(const std::string& name);
  // A slot write kept out by a file left where it was: logged, and reported once with why (a
  // damaged file that cannot be moved aside, or one that could not be read).
  void ReportWriteRefused(const std::string& name);
  // Before a slot write: a file that holds no save is moved aside first; null (reported once,
  // logged) when the slot's file is still there but was neither read nor moved aside; else the
  // snapshot the write goes into, reset unless it holds the file.
  GameSnapshot* SnapshotToWrite(int32_t slot, const std::string& baseName);
};

extern SaveManager GameSaveManager;

// The file name of a slot: baseName itself for slot 0, "%s%.2i.sav" of baseName and the slot for
// every other slot (-1 gives "-01").
std::string SaveFileName(int32_t slot, const std::string& baseName);

// Moves the file to name + suffix, one more "x" per name already taken, a bounded number of
// times. The name it now has, or an empty text when it could not be moved.
std::string MoveSaveFileAside(const std::string& name, const std::string& suffix);

// Installs the save manager's operations as the interpreter's save services.
void InstallSaveServices();

// What a whole read of a save file came to: the file could not be opened, it opened but its size
// or its bytes could not all be read (nothing is judged then, and the file stays), or every byte
// was read.
enum class SaveFileRead { Missing, Failed, Read };

// Seams for tests. The reader of whole save files (the name, the bytes out): tests count the opens
// through it. The clock the scramble seeds come from. The free bytes of the current drive.
using SaveFileReader = SaveFileRead (*)(const std::string& name, std::vector<uint8_t>& bytes);
SaveFileReader SetSaveFileReader(SaveFileReader reader);
// The player's own reader, through the media library's file layer (a folder or an archive).
SaveFileRead ReadWholeSaveFile(const std::string& name, std::vector<uint8_t>& bytes);
using SaveSeedClock = uint32_t (*)();
SaveSeedClock SetSaveSeedClock(SaveSeedClock clock);
using FreeDiskBytesFunction = int64_t (*)();
FreeDiskBytesFunction SetFreeDiskBytesFunction(FreeDiskBytesFunction function);
