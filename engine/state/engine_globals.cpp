#include "engine/state/engine_globals.h"

// Every process-wide value and object of the engine, in the order they are built. C++ fixes the
// order of construction only inside one translation unit, so they are all defined here and are
// destroyed in the reverse order at exit; a place whose object this program has no separate
// object for (it lives inside another, or nothing needs it) keeps its number as a comment.

#include <atomic>
#include <map>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/database.h"
#include "engine/data/database_name_index.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/interpreter/event_calls.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/screen_mask.h"
#include "engine/presentation/sound_manager.h"
#include "engine/shell/download_job.h"
#include "engine/shell/game_main.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/save_files.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/input_state.h"

namespace {

Database EmptyDatabase(DatabaseKind kind) {
  Database database;
  database.kind = kind;
  return database;
}

}  // namespace

// ---- Engine values ----
int32_t FrameStep = 1;
int32_t TileSize = 32;
int32_t ScreenScale = 1;
int32_t ScreenWidth = 640;
int32_t ScreenHeight = 480;
std::atomic<int32_t> MessageLanguage{1};
int32_t CharsetIndex = 1;
int32_t TestPlayFlag = 0;
int32_t StopOnPositionError = 0;
int32_t DrawingSampleFilter = 0;
int32_t AlwaysRunValue = 0;
int32_t DebugWindowOpen = 0;
int32_t DebugWindowRefresh = 0;
int32_t MidiAvailable = 0;
int32_t TitleReturnReason = 0;
int32_t ReplayPlaying = 0;
int32_t ReplayStopRequested = 0;
InputState GameInputState;

// ---- Process-wide objects, in the order they are built ----
/*  1 */ std::string GameFolder;
/*  2 */ std::string DataFolderPath;
/*  3 */ std::vector<std::wstring> PrivateFontFiles;
/*  4 */ std::string CommandLineText;
/*  5    the game data's language text */
/*  6 */ std::map<int32_t, int32_t> PictureWatchList;
/*  7 */ std::map<VariableCallId, int32_t> VariableWatchList;
/*  8 */ GameIniSettings GameIni;  // with the Proxy and ProxyPort texts
/*  9 */ std::vector<std::string> PreloadedArchives;
/* 10 */ std::map<std::string, int32_t> CommonEventNameIndex;
/* 11 */ std::map<std::string, int32_t> CommonImportIndex;
/* 12 */ DatabaseNameIndex GameDatabaseNameIndex;
/* 13    two lists of the database loader */
/* 14 */ std::string DebugLogText;
/* 15 */ InputReplay GameInputReplay;
/* 16 */ VariableStore GameVariableStore{VariableStore::BeforeGameDataTag{}};
/* 17    the loaders' extra text */
/* 18 */ std::string DataFolder = "Data/";
/* 19 */ std::string ArchiveExtension = ".zorv";
/* 20 */ const char* const LocaleTable[kLocaleTableSize] = {"jpn_jpn.932",  "jpn_jpn.932",  "KOR_KOR.949",
                                                            "cht_hkg.950",  "chs_chn.936",  "ENU_USA.1252",
                                                            "DEU_DEU.1252"};
/* 21 */ GraphicCache GameGraphicCache;  // the graphic cache's list and its file-to-handle map
/* 22 */ GameBasicData GameBasicDataRecord;
/* 23 */ Database SystemDatabase = EmptyDatabase(kSystemDatabaseKind);
/*    */ Database UserDatabase = EmptyDatabase(kUserDatabaseKind);
/*    */ Database ChangeableDatabase = EmptyDatabase(kChangeableDatabaseKind);
/* 24 */ std::vector<CommonEvent> CommonEventList(1);
/* 25    the tileset list: the current map's own (GameCurrentMap.tileSets) */
/* 26 */ CurrentMap GameCurrentMap;
/* 27 */ Game_Player GamePlayer;
/* 28    a list of the database loader and the database commands */
/* 29 */ SystemState GameSystemState;
/* 30 */ RuntimeState GameRuntimeState;
/* 31 */ std::map<std::string, int32_t> MusicFileMap;  // the sound maps of the SoundManager
/*    */ std::map<std::string, int32_t> SeFileMap;
/* 32 */ SoundManager GameSoundManager;
/* 33 */ FontHandleCache GameFontHandleCache;
/* 34 */ PictureImageCache GamePictureImageCache;  // the picture image lists and maps
/* 35 */ ScreenMask GameScreenMask;
/* 36 */ PictureList GamePictureList;
/* 37 */ DownloadJob GameDownloadJob;
/* 38 */ SaveManager GameSaveManager;
