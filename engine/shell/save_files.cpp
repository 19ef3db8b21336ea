#include "engine/shell/save_files.h"

#include <cstdio>
#include <ctime>
#include <span>
#include <utility>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/data_file_scrambler.h"
#include "engine/data/database_file.h"
#include "engine/data/database_name_index.h"
#include "engine/data/engine_random.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/save_cursor.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/event_calls.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/save_services.h"
#include "engine/interpreter/screen_commands.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/sound_manager.h"
#include "engine/presentation/picture_save.h"
#include "engine/state/debug_log.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/graphics/graph_handle.h"

namespace {

// Self variables of the running map event and of the running common event.
constexpr VariableCallId kMapSelfFirst = 1100000;
constexpr VariableCallId kMapSelfLast = 1199999;
constexpr VariableCallId kCommonSelfFirst = 1600000;
constexpr VariableCallId kCommonSelfLast = 1699999;
constexpr uint8_t kUtf8Mark = 'U';

// The third line of a report whose file could not be moved aside.
std::string MoveFailedText() { return GetMessageText(L"ファイル名を変更できませんでした"); }

// The report of a save file that could not be written.
std::string SaveNotWrittenText() {
  return GetMessageText(L"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
}

// The reports of a damaged save: moved aside, or left where it was.
std::string DamagedMovedText() {
  return GetMessageText(L"セーブデータが破損しています、.brokenファイルに置き換えました");
}
std::string DamagedKeptText() { return GetMessageText(L"セーブデータが破損しています"); }

// Why a slot write into a file that could not be read was not made.
std::string UnreadableKeptText(const std::string& name) {
  return FormatText(
      GetMessageText(L"%s は読み込めなかったため、そのまま残しました。書き込みは行っていません"),
      name.c_str());
}

// A report without its last line, the one that says the file was renamed: for a file that stays.
std::string WithoutRenameLine(const std::string& text) { return text.substr(0, text.rfind('\n')); }

bool IsMapSelf(VariableCallId id) { return id >= kMapSelfFirst && id <= kMapSelfLast; }
bool IsCommonSelf(VariableCallId id) { return id >= kCommonSelfFirst && id <= kCommonSelfLast; }

SaveFileRead PlatformReadSaveFile(const std::string& name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const DiVod::HandleId file = DiVod::File_OpenRead(name.c_str(), 0);
  if (file == 0) return SaveFileRead::Missing;
  const int64_t size = DiVod::File_GetSizeByPath(name.c_str());
  // Opened but of no known size, or of a size the 32-bit counts inside cannot reach: nothing of it
  // was read, which says nothing of its bytes.
  if (size < 0 || size >= INT32_MAX) {
    DiVod::Handle_Delete(file);
    return SaveFileRead::Failed;
  }
  bytes.assign(static_cast<size_t>(size), 0);
  bool whole = true;
  if (!bytes.empty()) whole = DiVod::File_ReadData(bytes.data(), bytes.size(), file) == static_cast<int64_t>(bytes.size());
  DiVod::Handle_Delete(file);
  if (whole) return SaveFileRead::Read;
  bytes.clear();
  return SaveFileRead::Failed;
}

uint32_t ClockSeed() { return static_cast<uint32_t>(std::time(nullptr)); }

int64_t PlatformFreeDiskBytes() { return SystemFreeDiskBytes(); }

SaveFileReader saveFileReader = &PlatformReadSaveFile;
SaveSeedClock seedClock = &ClockSeed;
FreeDiskBytesFunction freeDiskBytes = &PlatformFreeDiskBytes;

// The cursor is idle between operations: whatever way an operation ends, its image goes.
class CursorImageScope {
 public:
  CursorImageScope() = default;
  ~CursorImageScope() {
    std::vector<uint8_t>().swap(GameSaveCursor.buffer);
    GameSaveCursor.position = 0;
    GameSaveCursor.size = 0;
    GameSaveCursor.measuring = 0;
    GameSaveCursor.databaseInSave = 0;
  }
  CursorImageScope(const CursorImageScope&) = delete;
  CursorImageScope& operator=(const CursorImageScope&) = delete;
};

// A load builds the map's events before it reads the saved variables, so their pages are chosen
// by a newly constructed state: page conditions read such a state while this lives. The load then
// sets the random numbers back to the save's; the running game's go on as if none were drawn.
class NewStateConditions {
 public:
  NewStateConditions() : randomState(EngineRandom(1)) {
    variables.systemState = &system;
    reading = &variables;
    InterpreterServices services;
    services.readIntVariable = [](int32_t id) { return reading->ReadIntVariable(id); };
    services.processLocationText = [] { return ProcessLocationText(); };
    previous = SetInterpreterServices(services);
  }
  ~NewStateConditions() {
    SetInterpreterServices(previous);
    reading = nullptr;
    EngineRandom(2, randomState);
  }
  NewStateConditions(const NewStateConditions&) = delete;
  NewStateConditions& operator=(const NewStateConditions&) = delete;

 private:
  static inline VariableStore* reading = nullptr;
  uint32_t randomState;
  SystemState system;
  VariableStore variables;
  InterpreterServices previous;
};

// A load reads the three databases from their files before it builds the map's events: while
// this lives, the map file's name and the page conditions read the databases as their files
// hold them, not the running game's, which commands may have changed. The running game's come
// back whole (their cells where they were).
class FileDatabases {
 public:
  FileDatabases() {
    LoadDatabasesAside(system, user, changeable);
    // The links name the process-wide databases, which hold these while this lives.
    for (Database* database : {&system, &user, &changeable}) {
      database->systemLink = SystemDatabase.systemLink;
      database->userLink = SystemDatabase.userLink;
      database->changeableLink = SystemDatabase.changeableLink;
    }
    Exchange();
  }
  ~FileDatabases() { Exchange(); }
  FileDatabases(const FileDatabases&) = delete;
  FileDatabases& operator=(const FileDatabases&) = delete;

 private:
  void Exchange() {
    std::swap(SystemDatabase, system);
    std::swap(UserDatabase, user);
    std::swap(ChangeableDatabase, changeable);
  }
  Database system;
  Database user;
  Database changeable;
};

// While this lives, error boxes are held as while a load rebuilds the game.
class ErrorBoxesHeldAsInLoad {
 public:
  ErrorBoxesHeldAsInLoad() : pending(std::exchange(GameRuntimeState.sceneReloadRequest, true)) {}
  ~ErrorBoxesHeldAsInLoad() { GameRuntimeState.sceneReloadRequest = pending; }
  ErrorBoxesHeldAsInLoad(const ErrorBoxesHeldAsInLoad&) = delete;
  ErrorBoxesHeldAsInLoad& operator=(const ErrorBoxesHeldAsInLoad&) = delete;

 private:
  bool pending;
};

// True when the plain image ends before its blocks would begin: the start byte, the title's count,
// the title or the format number runs past its end. Nothing of a save is in such a file. A title
// count below 1 is no cut but damage.
bool EndsBeforeBlocks(const SaveCursor& cursor) {
  constexpr int64_t kTitleCountAt = kSaveHeaderSize + 1;
  const int64_t size = cursor.size;
  if (size < kTitleCountAt + 2) return true;
  const auto low = cursor.buffer[static_cast<size_t>(kTitleCountAt)];
  const auto high = cursor.buffer[static_cast<size_t>(kTitleCountAt + 1)];
  const auto count = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  return count >= 1 && size < kTitleCountAt + 2 + count + 2;
}

uint8_t PlainSum(const std::vector<uint8_t>& image, size_t start, size_t end) {
  uint32_t sum = 0;
  for (size_t i = start; i < end && i < image.size(); ++i) sum += image[i];
  return static_cast<uint8_t>(sum);
}

const std::string& GameTitle() {
  static const std::string empty;
  const auto& texts = GameBasicDataRecord.basicTexts;
  return texts.size() > static_cast<size_t>(kBasicTextTitle) ? texts[kBasicTextTitle] : empty;
}

void SetHoldsSaveData(SystemState& system, int32_t value) { system.snapshotFilled = value; }

bool RenameFile(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = Utf8ToWide(from);
  const std::wstring wideTo = Utf8ToWide(to);
  return _wrename(wideFrom.c_str(), wideTo.c_str()) == 0;
}

// In test play, a slot-0 name that may leave the game folder is reported with the location of
// the running command.
void ReportOutsideName() {
  if (TestPlayFlag == 0) return;
  ShowErrorBox(GetMessageText(L"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
               GetMessageText(L"ゲームフォルダ外部にはファイル出力できません。"), ProcessLocationText());
}

// In test play only: the common events again from their file, their name index and their
// precompiled form.
void ReloadCommonEventsForTestPlay() {
  if (TestPlayFlag == 0) return;
  if (CommonEventList.empty()) ResizeCommonEventList(1);
  LoadCommonEvents("BasicData/CommonEvent.dat");
  RebuildCommonEventNameIndex();
  PrecompileCommonEvents();
}

// Empties the running game before a checked save replaces it.
void EmptyRunningGame(bool replay) {
  if (!replay) {
    GameSoundManager.PlaySound(0, -1, 0, 0, 0);
    GameSoundManager.PlaySound(1, -1, 0, 0, 0);
  }
  GameGraphicCache.ClearGraphicCache();
  DiVod::GraphHandle_DeleteAll();
  GameRuntimeState.CreateWorkScreens();
  GameRuntimeState.sceneReloadRequest = true;
  GameCurrentMap.ResetCurrentMap();
  GameCurrentMap.events.clear();
  GameCurrentMap.commonEventRunners.clear();
  GameFontHandleCache.SelectDefaultFont();
  GameFontHandleCache.ResetFontHandleCache();
  GameFontHandleCache.LoadIcons();
  // A fresh state: the frame-skip setting goes back to the one of Game.ini or F5, which a load keeps.
  GameSystemState = SystemState();
  GameVariableStore = VariableStore();
  GameVariableStore.systemState = &GameSystemState;
  GamePlayer = Game_Player();
  ClearPictures(true);
  ChangeableDatabase = Database();
  ReloadCommonEventsForTestPlay();
}

// A load refuses a save without changeable-database tables, with its box.
bool HoldsChangeableDatabase(const GameSnapshot& snapshot) {
  if (snapshot.database.TableCount() != 0) return true;
  ShowErrorBox(GetMessageText(L"可変DB情報が保存されていないセーブデータを読み込みました、ロード処理中断"),
               ProcessLocationText(), "");
  return false;
}

void ReadDatabaseBlock(Database& database) {
  GameSaveCursor.databaseInSave = 1;
  ReadChangeableDatabaseFromSave(database);
  GameSaveCursor.databaseInSave = 0;
}

}  // namespace

SaveFileReader SetSaveFileReader(SaveFileReader reader) {
  return std::exchange(saveFileReader, reader != nullptr ? reader : &PlatformReadSaveFile);
}

SaveFileRead ReadWholeSaveFile(const std::string& name, std::vector<uint8_t>& bytes) {
  return PlatformReadSaveFile(name, bytes);
}

SaveSeedClock SetSaveSeedClock(SaveSeedClock clock) {
  return std::exchange(seedClock, clock != nullptr ? clock : &ClockSeed);
}

FreeDiskBytesFunction SetFreeDiskBytesFunction(FreeDiskBytesFunction function) {
  return std::exchange(freeDiskBytes, function != nullptr ? function : &PlatformFreeDiskBytes);
}

std::string SaveFileName(int32_t slot, const std::string& baseName) {
  if (slot == 0) return baseName;
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%.2i", static_cast<int>(slot));
  return baseName + digits + ".sav";
}

std::string MoveSaveFileAside(const std::string& name, const std::string& suffix) {
  std::string newName = name + suffix;
  for (int32_t attempt = 0; attempt < kSaveMoveAttempts; ++attempt) {
    if (RenameFile(name, newName)) return newName;
    newName += "x";
  }
  return std::string();
}

// ---------------------------------------------------------------------------------------------
// GameSnapshot

GameSnapshot::GameSnapshot() {
  pictures.records.clear();
  pictures.count = 0;
  LinkVariables();
  SetHoldsSaveData(system, 0);
}

GameSnapshot::GameSnapshot(const GameSnapshot& other)
    : map(other.map),
      system(other.system),
      variables(other.variables),
      player(other.player),
      pictures(other.pictures),
      database(other.database),
      replay(other.replay),
      mapBlockFormat(other.mapBlockFormat) {}

GameSnapshot::GameSnapshot(GameSnapshot&& other) noexcept
    : map(std::move(other.map)),
      system(other.system),
      variables(std::move(other.variables)),
      player(std::move(other.player)),
      pictures(std::move(other.pictures)),
      database(std::move(other.database)),
      replay(std::move(other.replay)),
      mapBlockFormat(other.mapBlockFormat) {}

GameSnapshot& GameSnapshot::operator=(GameSnapshot&& other) noexcept {
  map = std::move(other.map);
  system = other.system;
  variables = std::move(other.variables);
  player = std::move(other.player);
  pictures = std::move(other.pictures);
  database = std::move(other.database);
  replay = std::move(other.replay);
  mapBlockFormat = other.mapBlockFormat;
  return *this;
}

void GameSnapshot::ResetParts() {
  map.ResetCurrentMap();
  map.events.clear();
  map.commonEventRunners.clear();
  variables = VariableStore();
  player = Game_Player();
  system = SystemState();
  pictures.records.clear();
  pictures.count = 0;
  pictures.samples.fill(0);
  database = Database();
  mapBlockFormat = kSaveFormatVersion;
  LinkVariables();
  SetHoldsSaveData(system, 0);
}

bool GameSnapshot::ReadSaveBlocks(bool apply, bool replayOnly) {
  SaveCursor& cursor = GameSaveCursor;
  if (!apply) {
    map.ResetCurrentMap();
    pictures.records.clear();
    pictures.count = 0;
    map.LoadCurrentMap(false);
    mapBlockFormat = cursor.formatVersion;
    system.LoadSystemState(cursor, SystemState::LoadInto::Snapshot);
    variables.LoadVariableStore(false, cursor);
    player.LoadPlayer();
    RestorePictures(pictures, false);
    ReadDatabaseBlock(database);
    replay.LoadReplay(cursor);
    return true;
  }
  EmptyRunningGame(replayOnly);
  if (!replayOnly) {
    GameSoundManager.pendingEffects.clear();
    LoadDatabases(false);
    BuildDatabaseNameIndex();
    GameCurrentMap.LoadCurrentMap(true);
    GameSystemState.LoadSystemState(cursor, SystemState::LoadInto::RunningGame);
    GameVariableStore.LoadVariableStore(true, cursor);
    GameVariableStore.systemState = &GameSystemState;
    GamePlayer.LoadPlayer();
    RestorePictures(GamePictureList, true);
    ReadDatabaseBlock(ChangeableDatabase);
    GameCurrentMap.refreshPending = true;
    if (GamePlayer.extraBytes.empty()) GamePlayer.extraBytes.push_back(0);
    GamePlayer.extraBytes[0] = static_cast<uint8_t>(GameSystemState.playerShadowNumber);
    GameRuntimeState.SetTransitionRule(GameSystemState.transitionRuleNumber, GameSystemState.transitionTime,
                                       GameSystemState.transitionFlag);
    // Every slot, an empty one too: a face the game never asked for is this machine's default,
    // not the one the machine that saved chose.
    for (size_t slot = 0; slot < GameSystemState.requestedFaceNames.size(); ++slot) {
      const std::string face = GameSystemState.requestedFaceNames[slot];
      GameFontHandleCache.SetFontFace(static_cast<int32_t>(slot), face);
    }
    if (TestPlayFlag == 0) GameRuntimeState.infoMode = -10;
    GameInputReplay.LoadReplay(cursor);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// SaveManager

GameSnapshot& SaveManager::SnapshotOf(const std::string& name) {
  std::unique_ptr<GameSnapshot>& entry = snapshots[name];
  if (!entry) entry = std::make_unique<GameSnapshot>();
  return *entry;
}

void SaveManager::ClearSaveCache() {
  snapshots.clear();
  cachedFlags.clear();
  missingFlags.clear();
  keptFlags.clear();
  noSaveFlags.clear();
  noEndByteFlags.clear();
  judgedFlags.clear();
  refusalToldFlags.clear();
}

bool SaveManager::NameAllowed(int32_t slot, const std::string& baseName) {
  if (slot != 0) return true;
  if (baseName.find(':') == std::string::npos && baseName.find("..") == std::string::npos &&
      IsPathInsideGameFolder(1, baseName))
    return true;
  ReportOutsideName();
  return false;
}

void SaveManager::TakeRunningGame(GameSnapshot& snapshot) {
  snapshot.variables = GameVariableStore;
  snapshot.system = GameSystemState;
  snapshot.map = GameCurrentMap;
  snapshot.player = GamePlayer;
  snapshot.pictures = GamePictureList;
  snapshot.database = ChangeableDatabase;
  snapshot.mapBlockFormat = kSaveFormatVersion;
  snapshot.LinkVariables();
}

void SaveManager::CompleteOldMap(GameSnapshot& snapshot) {
  if (snapshot.mapBlockFormat >= kSaveFormatVersion) return;
  // A load does this with its scene reload pending, which holds every error box (a page condition
  // that reads a string ID or a missing cell, say): so does the write.
  const ErrorBoxesHeldAsInLoad held;
  const FileDatabases databases;
  MapData mapFile;
  if (LoadMapFileOf(snapshot.map.mapId, mapFile)) {
    const NewStateConditions conditions;
    snapshot.map.TakeWhatOldBlockLacked(snapshot.mapBlockFormat, mapFile, GameCurrentMap.tileSets);
  }
  snapshot.mapBlockFormat = kSaveFormatVersion;
}

std::vector<uint8_t> SaveManager::BuildImage(GameSnapshot& snapshot) {
  SaveCursor& cursor = GameSaveCursor;
  int32_t measured = 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    cursor.BeginWrite(pass == 0);
    if (pass == 1) measured = cursor.size;
    cursor.position = kSaveHeaderSize;
    cursor.WriteByte(kSaveStartByte);
    cursor.WriteString16(GameTitle());
    cursor.WriteInt16(kSaveFormatVersion);
    cursor.formatVersion = kSaveFormatVersion;
    snapshot.map.SaveCurrentMap(snapshot.system.mapTilesNotSaved != 0);
    snapshot.system.SaveSystemState(cursor);
    snapshot.variables.SaveVariableStore(cursor);
    snapshot.player.SavePlayer();
    SavePictures(snapshot.pictures);
    cursor.databaseInSave = 1;
    WriteDatabaseSaveBlock(snapshot.database);
    cursor.databaseInSave = 0;
    cursor.WriteByte(0);
    SetHoldsSaveData(snapshot.system, 1);
    cursor.WriteByte(kSaveEndByte);
  }
  // Every block writer writes the same items in both passes; a writer that did not would leave
  // a file its reader cannot take, so none is written.
  if (cursor.position != measured) {
    ShowErrorBox(GetMessageText(L"セーブ処理エラー：書き出したデータの長さが計測と一致しません"),
                 FormatText("%d / %d", static_cast<int>(cursor.position), static_cast<int>(measured)), "");
    return {};
  }
  std::vector<uint8_t> image = std::move(cursor.buffer);
  image.resize(static_cast<size_t>(measured));
  return image;
}

bool SaveManager::StoreFile(const std::string& name, const std::string& baseName, std::vector<uint8_t>& image) {
  const int32_t length = static_cast<int32_t>(image.size());
  ScrambleRandom random(seedClock());
  uint8_t seeds[3];
  for (uint8_t& seed : seeds) seed = static_cast<uint8_t>(random.Next() >> 4);
  if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) {
    for (uint8_t& seed : seeds) seed = static_cast<uint8_t>(random.Next() >> 4);
  }
  // All three seeds 0 store the body plain; the sum is kept all the same.
  uint8_t checkByte = PlainSum(image, kSaveHeaderSize, image.size());
  DescrambleDataFile(std::span<uint8_t>(image), kSaveHeaderSize, length, 3, seeds, -1, checkByte, name);
  for (int32_t i = 0; i < kSaveHeaderSize; ++i) image[static_cast<size_t>(i)] = static_cast<uint8_t>(random.Next() >> 8);
  image[0] = seeds[0];
  image[3] = seeds[1];
  image[9] = seeds[2];
  image[2] = checkByte;
  image[8] = 0;
  image[6] = kUtf8Mark;

  CreateFolderPath(baseName, GameFolder);
  const int64_t free = freeDiskBytes();
  if (free >= 0 && free < int64_t{length} - kSaveSlackBytes) {
    ShowErrorBox(GetMessageText(L"セーブ処理エラー：ハードディスク容量が足りませんでした"),
                 GetMessageText(L"不要なデータを削除して、ファイル容量を増やしてください"), "");
    return false;
  }
  // Written beside and swapped in whole, so a failed write leaves the old save as it was.
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  const FileRewrite rewrite = ReplaceFileWhole(Utf8ToWide(name), bytes, false);
  if (!rewrite) {
    ShowErrorBox(SaveNotWrittenText(), name, rewrite.inUse ? FileInUseText() : std::string());
    return false;
  }
  return true;
}

bool SaveManager::WriteSaveFile(int32_t slot, bool takeCurrent, const std::string& baseName) {
  if (ReplayPlaying != 0) return true;
  if (!NameAllowed(slot, baseName)) return false;
  const std::string name = SaveFileName(slot, baseName);
  GameSnapshot& snapshot = SnapshotOf(name);
  if (takeCurrent) {
    TakeRunningGame(snapshot);
  } else {
    CompleteOldMap(snapshot);
  }
  const CursorImageScope idleAfter;
  std::vector<uint8_t> image = BuildImage(snapshot);
  if (image.empty()) return false;
  if (!StoreFile(name, baseName, image)) return false;
  GameSystemState.lastSaveSlot = slot;
  cachedFlags[name] = true;
  missingFlags[name] = false;
  keptFlags[name] = false;
  noSaveFlags[name] = false;
  noEndByteFlags[name] = false;
  judgedFlags[name] = false;
  refusalToldFlags[name] = false;
  return true;
}

bool SaveManager::RefuseBrokenFile(const std::string& name, const std::string& message,
                                   const std::string& keptMessage) {
  SnapshotOf(name) = GameSnapshot();
  SnapshotOf(name).LinkVariables();
  const std::string moved = MoveSaveFileAside(name, ".broken");
  keptFlags[name] = moved.empty();
  // A kept file reported here is not reported again by the slot write it keeps out.
  judgedFlags[name] = moved.empty();
  refusalToldFlags[name] = moved.empty();
  if (!moved.empty()) {
    ShowErrorBox(message, name, "");
  } else {
    ShowErrorBox(keptMessage, name, MoveFailedText());
  }
  return false;
}

bool SaveManager::CheckSaveHeader() {
  SaveCursor& cursor = GameSaveCursor;
  std::string title;
  int16_t format = 0;
  if (!cursor.ReadString16(title) || !cursor.ReadInt16(format)) return false;
  cursor.formatVersion = format;
  const bool otherGame = title != GameTitle();
  if (!otherGame && format <= kSaveFormatVersion) return true;
  const std::string moved = MoveSaveFileAside(currentFileName, ".anotherGame");
  keptFlags[currentFileName] = moved.empty();
  judgedFlags[currentFileName] = moved.empty();
  refusalToldFlags[currentFileName] = moved.empty();
  // A file that could not be moved is reported as kept: no word of a rename.
  std::string message;
  if (otherGame) {
    message = FormatText(GetMessageText(moved.empty()
                                            ? L"異なるゲーム「%s」のセーブデータをロードしようとしました。"
                                            : L"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"),
                         title.c_str());
  } else {
    message = GetMessageText(L"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
                             L"読み込めないためセーブファイル名を変更します。");
    if (moved.empty()) message = WithoutRenameLine(message);
  }
  ShowErrorBox(GetMessageText(L"【セーブエラー】"), message,
               moved.empty() ? MoveFailedText()
                             : FormatText(GetMessageText(L"ファイル 「%s」 を削除して下さい"), moved.c_str()));
  return false;
}

bool SaveManager::ReadSaveFile(int32_t slot, bool apply, bool replay, const std::string& baseName) {
  if (!NameAllowed(slot, baseName)) return false;
  const std::string name = SaveFileName(slot, baseName);
  if (!apply && !replay) {
    if (cachedFlags[name]) return true;
    // A file judged and left where it was is answered from its flags as a missing one is: read
    // again, a damaged file that could not be moved aside would be reported at every slot access.
    if (missingFlags[name] || (keptFlags[name] && judgedFlags[name])) return false;
  }
  SaveCursor& cursor = GameSaveCursor;
  currentFileName = name;
  cursor.readError = 0;
  std::vector<uint8_t> bytes;
  const SaveFileRead read = saveFileReader(name, bytes);
  if (read == SaveFileRead::Missing) {
    missingFlags[name] = true;
    keptFlags[name] = false;
    return false;
  }
  missingFlags[name] = false;
  // Until the file is read whole or moved aside, it stays where it is untaken.
  keptFlags[name] = true;
  noSaveFlags[name] = false;
  noEndByteFlags[name] = false;
  judgedFlags[name] = false;
  // A file that opened but could not be read is no judgement on its bytes: it stays where it is,
  // and the slot's snapshot and the running game stay as they were.
  if (read == SaveFileRead::Failed) {
    cursor.readError = 1;
    return false;
  }

  GameSnapshot& snapshot = SnapshotOf(name);
  snapshot.ResetParts();
  // The snapshot no longer holds the file until this read succeeds: a failed read must not leave
  // later slot reads answering from the emptied snapshot.
  cachedFlags[name] = false;
  const CursorImageScope idleAfter;
  cursor.BeginRead(std::move(bytes));
  const std::string brokenMessage = DamagedMovedText();
  const std::string brokenKept = DamagedKeptText();
  uint8_t seeds[3] = {0, 0, 0};
  if (cursor.size > kSaveHeaderSize) {
    seeds[0] = cursor.buffer[0];
    seeds[1] = cursor.buffer[3];
    seeds[2] = cursor.buffer[9];
    uint8_t unusedCheck = 0;
    DescrambleDataFile(std::span<uint8_t>(cursor.buffer), kSaveHeaderSize, cursor.size, 3, seeds, 0,
                       unusedCheck, name);
    cursor.utf8Strings = cursor.buffer[6] == kUtf8Mark ? 1 : 0;
    if (cursor.buffer[kSaveHeaderSize] != kSaveStartByte)
      return RefuseBrokenFile(name, brokenMessage, brokenKept);
  }
  if (EndsBeforeBlocks(cursor)) return KeepUntilSlotWrite(name, noSaveFlags);
  cursor.position = kSaveHeaderSize + 1;
  // The header is all there: a title it cannot read is damage.
  if (!CheckSaveHeader())
    return cursor.readError != 0 ? RefuseBrokenFile(name, brokenMessage, brokenKept) : false;

  const int32_t blocksStart = cursor.position;
  snapshot.ReadSaveBlocks(false, false);
  if (cursor.readError != 0 || cursor.size - kSaveSlackBytes > cursor.position) {
    return RefuseBrokenFile(name, brokenMessage, brokenKept);
  }
  if (cursor.position >= cursor.size) return KeepUntilSlotWrite(name, noEndByteFlags);
  if (cursor.buffer[static_cast<size_t>(cursor.position)] != kSaveEndByte) {
    return RefuseBrokenFile(name, brokenMessage, brokenKept);
  }
  ++cursor.position;
  // The sum is checked here rather than by the descrambler, whose mismatch ends the process: a
  // damaged file must leave the running game as it is.
  const bool scrambled = seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0;
  if (scrambled && PlainSum(cursor.buffer, kSaveHeaderSize, static_cast<size_t>(cursor.position)) != cursor.buffer[2]) {
    const std::string tampered = FormatText(
        GetMessageText(
            L"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"),
        name.c_str());
    return RefuseBrokenFile(name, tampered, WithoutRenameLine(tampered));
  }
  snapshot.LinkVariables();
  SetHoldsSaveData(snapshot.system, 1);
  cachedFlags[name] = true;
  keptFlags[name] = false;

  if (replay) {
    GameRuntimeState.RunMode = 0;
    ReplayPlaying = 1;
    ReplayStopRequested = 0;
    GameInputReplay = snapshot.replay;
    return true;
  }
  if (!apply) return true;
  if (!HoldsChangeableDatabase(snapshot)) return false;
  return ApplyCheckedImage(snapshot, slot, blocksStart);
}

bool SaveManager::SaveFileLoads(int32_t slot, const std::string& baseName) {
  return ReadSaveFile(slot, false, false, baseName) && HoldsChangeableDatabase(SnapshotOf(SaveFileName(slot, baseName)));
}

bool SaveManager::ApplyCheckedImage(GameSnapshot& snapshot, int32_t slot, int32_t blocksStart) {
  // The file passed every check: its blocks are read again, this time into the running game.
  SaveCursor& cursor = GameSaveCursor;
  cursor.position = blocksStart;
  cursor.readError = 0;
  CurrentInterpreter = nullptr;
  snapshot.ReadSaveBlocks(true, false);
  GameSystemState.lastSaveSlot = slot;
  ClearSaveCache();
  return true;
}

int32_t SaveManager::ReadSaveVariable(int32_t slot, VariableCallId id, const std::string& baseName) {
  if (slot < 0 || IsMapSelf(id) || IsCommonSelf(id)) return 0;
  if (!ReadSaveFile(slot, false, false, baseName)) return 0;
  GameSnapshot& snapshot = SnapshotOf(SaveFileName(slot, baseName));
  snapshot.LinkVariables();
  return snapshot.variables.ReadIntVariable(id, &snapshot.database);
}

std::string SaveManager::ReadSaveString(int32_t slot, VariableCallId id, const std::string& baseName) {
  if (slot < 0) return GetMessageText(L"ERROR -1番目以下のデータを読みに行っています");
  if (IsCommonSelf(id)) return std::string();
  if (!ReadSaveFile(slot, false, false, baseName)) return std::string();
  GameSnapshot& snapshot = SnapshotOf(SaveFileName(slot, baseName));
  snapshot.LinkVariables();
  return snapshot.variables.ReadStringVariable(id, &snapshot.database);
}

bool SaveManager::KeepUntilSlotWrite(const std::string& name, std::map<std::string, bool>& kindFlags) {
  GameSaveCursor.readError = 1;
  kindFlags[name] = true;
  judgedFlags[name] = true;
  return false;
}

void SaveManager::MoveAsideBeforeSlotWrite(const std::string& name) {
  if (cachedFlags[name] || !keptFlags[name] || (!noSaveFlags[name] && !noEndByteFlags[name])) return;
  if (MoveSaveFileAside(name, ".broken").empty()) return;
  // The player sees the slot made anew: a save but for its end byte was theirs, so say why.
  if (noEndByteFlags[name]) ShowErrorBox(DamagedMovedText(), name, "");
  keptFlags[name] = false;
  noSaveFlags[name] = false;
  noEndByteFlags[name] = false;
  judgedFlags[name] = false;
}

void SaveManager::ReportWriteRefused(const std::string& name) {
  AppendDebugLogLine(UnreadableKeptText(name));
  if (refusalToldFlags[name]) return;
  refusalToldFlags[name] = true;
  if (noSaveFlags[name] || noEndByteFlags[name]) {
    ShowErrorBox(DamagedKeptText(), name, MoveFailedText());
  } else {
    // Every other kept file its read reported, but one it could not read.
    ShowErrorBox(GetMessageText(L"【セーブエラー】"), UnreadableKeptText(name), "");
  }
}

GameSnapshot* SaveManager::SnapshotToWrite(int32_t slot, const std::string& baseName) {
  ReadSaveFile(slot, false, false, baseName);
  const std::string name = SaveFileName(slot, baseName);
  MoveAsideBeforeSlotWrite(name);
  if (!cachedFlags[name] && keptFlags[name]) {
    ReportWriteRefused(name);
    return nullptr;
  }
  GameSnapshot& snapshot = SnapshotOf(name);
  if (!cachedFlags[name]) snapshot.ResetParts();
  snapshot.LinkVariables();
  return &snapshot;
}

void SaveManager::WriteSaveVariable(int32_t slot, VariableCallId id, int32_t value, const std::string& baseName) {
  if (slot < 0 || IsMapSelf(id) || IsCommonSelf(id)) return;
  GameSnapshot* snapshot = SnapshotToWrite(slot, baseName);
  if (snapshot == nullptr) return;
  snapshot->variables.WriteIntVariable(id, value, &snapshot->database);
  WriteSaveFile(slot, false, slot != 0 ? "Save/SaveData" : baseName);
}

void SaveManager::WriteSaveString(int32_t slot, VariableCallId id, const std::string& value,
                                  const std::string& baseName) {
  if (slot < 0 || IsCommonSelf(id)) return;
  GameSnapshot* snapshot = SnapshotToWrite(slot, baseName);
  if (snapshot == nullptr) return;
  snapshot->variables.WriteStringVariable(id, &snapshot->database, value);
  WriteSaveFile(slot, false, slot != 0 ? "Save/SaveData" : baseName);
}

// ---------------------------------------------------------------------------------------------
// The interpreter's save services

namespace {

bool ServiceWriteSaveFile(int32_t slot, bool takeCurrent, const std::string& name) {
  return GameSaveManager.WriteSaveFile(slot, takeCurrent, name);
}
bool ServiceReadSaveFile(int32_t slot, bool apply, bool replay, const std::string& name) {
  return GameSaveManager.ReadSaveFile(slot, apply, replay, name);
}
bool ServiceSaveFileLoads(int32_t slot, const std::string& name) { return GameSaveManager.SaveFileLoads(slot, name); }
int32_t ServiceReadSaveVariable(int32_t slot, int32_t id, const std::string& name) {
  return GameSaveManager.ReadSaveVariable(slot, id, name);
}
std::string ServiceReadSaveString(int32_t slot, int32_t id, const std::string& name) {
  return GameSaveManager.ReadSaveString(slot, id, name);
}
void ServiceWriteSaveVariable(int32_t slot, int32_t id, int32_t value, const std::string& name) {
  GameSaveManager.WriteSaveVariable(slot, id, value, name);
}
void ServiceWriteSaveString(int32_t slot, int32_t id, const std::string& text, const std::string& name) {
  GameSaveManager.WriteSaveString(slot, id, text, name);
}

}  // namespace

void InstallSaveServices() {
  SaveServices services;
  services.writeSaveFile = &ServiceWriteSaveFile;
  services.readSaveFile = &ServiceReadSaveFile;
  services.saveFileLoads = &ServiceSaveFileLoads;
  services.readSaveVariable = &ServiceReadSaveVariable;
  services.readSaveString = &ServiceReadSaveString;
  services.writeSaveVariable = &ServiceWriteSaveVariable;
  services.writeSaveString = &ServiceWriteSaveString;
  services.startTransition = &StartConfiguredTransition;
  SetSaveServices(services);
}
