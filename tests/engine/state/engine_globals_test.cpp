/*
 * Compares the engine's global settings, databases, lists and path texts with the values they hold
 * before a game is loaded. Numbers and texts go through two tables of name, current value and
 * expected value, and the containers are checked directly afterwards. The globals are read when
 * the test runs, not at program start, so code that ran earlier in the same process and left one
 * changed makes it fail.
 */
#include "engine/state/engine_globals.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/database.h"
#include "engine/data/tile_set.h"
#include "engine/presentation/sound_manager.h"
#include "engine/shell/game_main.h"
#include "engine/shell/save_files.h"
#include "engine/state/game_ini_settings.h"

namespace {

// Before any game data is read: a 640 x 480 game at scale 1, 32-pixel tiles, frame step 1.
TEST(EngineGlobalsTest, StartWithTheirInitialValues) {
  // The current values are copied in while the table is built. CommonEventList starts with one
  // entry, not empty. The names serve only the failure message: "DebugTextChanged" reports on
  // DebugWindowRefresh.
  const struct {
    const char* name;
    int32_t value;
    int32_t initial;
  } values[] = {
      {"FrameStep", FrameStep, 1},
      {"TileSize", TileSize, 32},
      {"ScreenScale", ScreenScale, 1},
      {"ScreenWidth", ScreenWidth, 640},
      {"ScreenHeight", ScreenHeight, 480},
      {"MessageLanguage", MessageLanguage.load(), 1},
      {"CharsetIndex", CharsetIndex, 1},
      {"TestPlayFlag", TestPlayFlag, 0},
      {"StopOnPositionError", StopOnPositionError, 0},
      {"DrawingSampleFilter", DrawingSampleFilter, 0},
      {"AlwaysRunValue", AlwaysRunValue, 0},
      {"DebugWindowOpen", DebugWindowOpen, 0},
      {"DebugTextChanged", DebugWindowRefresh, 0},
      {"MidiAvailable", MidiAvailable, 0},
      {"system database kind", SystemDatabase.kind, kSystemDatabaseKind},
      {"user database kind", UserDatabase.kind, kUserDatabaseKind},
      {"changeable database kind", ChangeableDatabase.kind, kChangeableDatabaseKind},
      {"common events", static_cast<int32_t>(CommonEventList.size()), 1},
      {"Game.ini ClipBoard_Use", GameIni.ClipBoard_Use, 1},
      {"Game.ini WindowModeFlag", GameIni.WindowModeFlag, 1},
  };
  for (const auto& v : values) EXPECT_EQ(v.value, v.initial) << v.name;

  // Held as std::string so that the comparison is by content. Entries 0 and 1 of the locale table
  // start out equal.
  const struct {
    const char* name;
    std::string value;
    std::string initial;
  } texts[] = {
      {"DataFolder", DataFolder, "Data/"},
      {"ArchiveExtension", ArchiveExtension, ".zorv"},
      {"GameFolder", GameFolder, ""},
      {"DataPath", DataFolderPath, ""},
      {"CommandLineText", CommandLineText, ""},
      {"DebugLogText", DebugLogText, ""},
      {"LocaleTable[0]", LocaleTable[0], "jpn_jpn.932"},
      {"LocaleTable[1]", LocaleTable[1], "jpn_jpn.932"},
      {"LocaleTable[2]", LocaleTable[2], "KOR_KOR.949"},
      {"LocaleTable[3]", LocaleTable[3], "cht_hkg.950"},
      {"LocaleTable[4]", LocaleTable[4], "chs_chn.936"},
      {"LocaleTable[5]", LocaleTable[5], "ENU_USA.1252"},
      {"LocaleTable[6]", LocaleTable[6], "DEU_DEU.1252"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.value, t.initial) << t.name;
  // Ties the rows above to the table's size: indexes 0 to 6 are all seven entries, so a longer
  // table fails here until its new rows are added.
  EXPECT_EQ(kLocaleTableSize, 7);
  EXPECT_TRUE(PrivateFontFiles.empty());
  EXPECT_TRUE(PreloadedArchives.empty());
  EXPECT_TRUE(GameSaveManager.snapshots.empty());
  EXPECT_TRUE(MusicFileMap.empty());
  EXPECT_TRUE(SeFileMap.empty());
}

}  // namespace
