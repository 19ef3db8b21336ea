#include "engine/shell/save_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/database_file.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/save_cursor.h"
#include "engine/data/text_conversion.h"
#include "engine/presentation/picture_save.h"
#include "engine/state/engine_globals.h"
#include "engine/state/input_state.h"
#include "media/base/file_stream.h"
#include "tests/engine/map/map_world_support.h"
#include "tests/support/counting_heap.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace {

namespace fs = std::filesystem;
using VariableTestWorld::Errors;

constexpr char kTitle[] = "Save Test Game";
constexpr char kBase[] = "Save/SaveData";
// Normal variable 5, string variable 3, system variable 24 (holds save data).
constexpr VariableCallId kNormal5 = 2000005;
constexpr VariableCallId kString3 = 3000003;
constexpr VariableCallId kHoldsSaveData = 9000024;

int32_t fileOpens = 0;

SaveFileRead CountingReader(const std::string& name, std::vector<uint8_t>& bytes) {
  ++fileOpens;
  return ReadWholeSaveFile(name, bytes);
}

uint32_t FixedSeedClock() { return 77; }

// The game folder: a scratch folder of the test, or the one a Python test names.
class SaveFilesTest : public MapWorld::MapWorldTest {
 protected:
  void SetUp() override {
    MapWorld::MapWorldTest::SetUp();
    const char* named = std::getenv("GAME_SAVE_FOLDER");
    folder_ = named != nullptr ? Utf8ToWide(std::string(named)) : scratch_.path();
    GameFolder = WideToUtf8(folder_);
    SetCurrentFolder(GameFolder);
    GameBasicDataRecord.basicTexts.assign(kBasicTextCount, std::string());
    GameBasicDataRecord.basicTexts[kBasicTextTitle] = kTitle;
    GameSaveManager = SaveManager();
    InstallSaveServices();
    previousReader_ = SetSaveFileReader(&CountingReader);
    SetSaveSeedClock(&FixedSeedClock);
    // The fixture has no data folder: the changeable database's type file is missing each time a
    // save's tables are read, which must not end the test.
    previousExit_ = SetDatabaseLoadExitFunction([](int) {});
    fileOpens = 0;
    ReplayPlaying = 0;
    Errors().clear();
  }
  void TearDown() override {
    SetSaveFileReader(previousReader_);
    SetDatabaseLoadExitFunction(previousExit_);
    SetSaveSeedClock(nullptr);
    GameSaveManager = SaveManager();
    SetCurrentFolder(std::string(WideToUtf8(scratch_.path())) + "\\..");
    MapWorld::MapWorldTest::TearDown();
  }

  bool Exists(const std::string& name) const { return fs::exists(fs::path(folder_) / fs::path(Utf8ToWide(name))); }
  std::vector<unsigned char> Bytes(const std::string& name) const {
    return TestSupport::ReadFileBytes(folder_ + L"\\" + Utf8ToWide(name));
  }

  TestSupport::ScratchFolder scratch_{L"save_files"};
  std::wstring folder_;
  SaveFileReader previousReader_ = nullptr;
  ProcessExitFunction previousExit_ = nullptr;
};

// A running game whose saved parts all differ from a new one: a 500 x 500 map, events in the
// middle of a step, the player with followers, system state, variables, pictures and the
// changeable database.
void MakeBusyGame(int32_t side) {
  CurrentMap& map = GameCurrentMap;
  map.mapId = 4;
  map.scrollX = 321;
  map.scrollY = -45;
  MapTest::SetMapSize(side, side);
  for (int32_t layer = 0; layer < 3; ++layer) {
    for (int32_t x = 0; x < side; ++x) {
      for (int32_t y = 0; y < side; y += 7) map.mapData.layers[layer][x][y] = (x * 31 + y * 7 + layer) % 5000;
    }
  }
  map.baseImageName = "MapChip/base.png";
  map.autotileImageNames[3] = "Auto/three.png";
  map.tileAttributes.assign(64, 0);
  map.tileAttributes[5] = 0x8F;
  MapWorld::PageSpec page;
  page.graphic = "CharaChip/guard.png";
  MapWorld::MapWorldTest::AddEvent(1, 4, 4, {page});
  MapWorld::MapWorldTest::AddEvent(2, 8, 6, {page});
  MapWorld::MapWorldTest::AddEvent(5, 10, 10, {page});
  // Events 1 and 2 step down and are caught half way.
  for (Game_Event& event : map.events) {
    if (event.id == 5) continue;
    event.StartForcedMoveRoute(MapWorld::ForcedRoute({MapWorld::Route(0), MapWorld::Route(0)}));
  }
  for (int32_t frame = 0; frame < 3; ++frame) {
    for (Game_Event& event : map.events) event.UpdateCharacter();
  }
  map.events[2].opacity = 90;
  map.zoom = MapZoomState{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  map.extraValues = {-1, 0, 1};

  Game_Player& player = GamePlayer;
  player.SetCharacterPosition(14, 12, 2);
  player.GatherFollowers();
  player.followers[1].x = 44;
  player.followers[2].overlayChips = {"hat.png"};
  player.stepHistory[3] = 6;

  GameSystemState.playTime = 3600;
  GameSystemState.baseFontSize = 18;
  GameSystemState.messagePrefixText = "prefix";
  GameSystemState.bgmFileName = "BGM/song.ogg";
  GameSystemState.fogNumber = 3;

  GameVariableStore.WriteIntVariable(kNormal5, 123456);
  GameVariableStore.WriteStringVariable(kString3, nullptr, "名前 text");
  GameVariableStore.WriteIntVariable(2000099, -7);

  GamePictureList.records.clear();
  for (int32_t number : {1, 5, 300}) {
    PictureRecord record;
    record.number = number;
    record.source = "Picture/p" + std::to_string(number) + ".png";
    record.opacity = number % 256;
    GamePictureList.records.push_back(record);
  }
  GamePictureList.RebuildPictureSamples();

  ChangeableDatabase.tables[0].rows[1].integers[0] = 4242;
  ChangeableDatabase.tables[0].rows[2].texts[0] = "changed";
}

// One block written from the part alone.
template <typename Save>
std::vector<uint8_t> BlockBytes(Save save) {
  SaveCursor& cursor = GameSaveCursor;
  cursor.BeginWrite(true);
  save();
  cursor.BeginWrite(false);
  save();
  std::vector<uint8_t> bytes = cursor.buffer;
  cursor.buffer.clear();
  cursor.position = 0;
  return bytes;
}

std::vector<uint8_t> PicturesBytes(const PictureList& list) {
  return BlockBytes([&list] { SavePictures(list); });
}

// The snapshot read from the file equals the running game, block by block and field by field.
void ExpectSnapshotEqualsRunningGame(GameSnapshot& snapshot) {
  EXPECT_EQ(BlockBytes([&] { snapshot.map.SaveCurrentMap(); }), BlockBytes([] { GameCurrentMap.SaveCurrentMap(); }));
  EXPECT_EQ(BlockBytes([&] { snapshot.system.SaveSystemState(GameSaveCursor); }),
            BlockBytes([] { GameSystemState.SaveSystemState(GameSaveCursor); }));
  EXPECT_EQ(BlockBytes([&] { snapshot.variables.SaveVariableStore(GameSaveCursor); }),
            BlockBytes([] { GameVariableStore.SaveVariableStore(GameSaveCursor); }));
  EXPECT_EQ(BlockBytes([&] { snapshot.player.SavePlayer(); }), BlockBytes([] { GamePlayer.SavePlayer(); }));
  EXPECT_EQ(PicturesBytes(snapshot.pictures), PicturesBytes(GamePictureList));

  EXPECT_EQ(snapshot.map.mapData.layers, GameCurrentMap.mapData.layers);
  ASSERT_EQ(snapshot.map.events.size(), GameCurrentMap.events.size());
  for (size_t i = 0; i < snapshot.map.events.size(); ++i) {
    const Game_Event& read = snapshot.map.events[i];
    const Game_Event& live = GameCurrentMap.events[i];
    EXPECT_EQ(read.id, live.id);
    EXPECT_EQ(read.x, live.x);
    EXPECT_EQ(read.y, live.y);
    EXPECT_EQ(read.subX, live.subX);
    EXPECT_EQ(read.subY, live.subY);
    EXPECT_EQ(read.routePos, live.routePos);
    EXPECT_EQ(read.route.commands.size(), live.route.commands.size());
    EXPECT_EQ(read.forcedRoute, live.forcedRoute);
    EXPECT_EQ(read.opacity, live.opacity);
  }
  EXPECT_TRUE(GameCurrentMap.events[0].moving) << "the fixture catches an event half way";
  EXPECT_EQ(snapshot.player.x, GamePlayer.x);
  EXPECT_EQ(snapshot.player.followers[1].x, 44);
  EXPECT_EQ(snapshot.player.followers[2].overlayChips, GamePlayer.followers[2].overlayChips);
  EXPECT_EQ(snapshot.system.playTime, 3600);
  EXPECT_EQ(snapshot.system.messagePrefixText, "prefix");
  EXPECT_EQ(snapshot.variables.ReadIntVariable(kNormal5, &snapshot.database), 123456);
  EXPECT_EQ(snapshot.variables.ReadStringVariable(kString3, &snapshot.database), "名前 text");
  EXPECT_EQ(snapshot.variables.numberedLists, GameVariableStore.numberedLists);
  ASSERT_EQ(snapshot.database.TableCount(), ChangeableDatabase.TableCount());
  for (int32_t t = 0; t < snapshot.database.TableCount(); ++t) {
    const DatabaseTable& read = snapshot.database.tables[static_cast<size_t>(t)];
    const DatabaseTable& live = ChangeableDatabase.tables[static_cast<size_t>(t)];
    EXPECT_EQ(read.fieldCodes, live.fieldCodes);
    ASSERT_EQ(read.rows.size(), live.rows.size());
    for (size_t r = 0; r < read.rows.size(); ++r) {
      EXPECT_EQ(read.rows[r].integers, live.rows[r].integers) << t << " " << r;
      EXPECT_EQ(read.rows[r].texts, live.rows[r].texts) << t << " " << r;
    }
  }
}

TEST_F(SaveFilesTest, FileNamesFollowTheSlotPattern) {
  const struct {
    int32_t slot;
    const char* base;
    const char* name;
  } cases[] = {{1, kBase, "Save/SaveData01.sav"},     {7, kBase, "Save/SaveData07.sav"},
               {100, kBase, "Save/SaveData100.sav"},  {-1, kBase, "Save/SaveData-01.sav"},
               {0, "MyData/abc.dat", "MyData/abc.dat"}};
  for (const auto& c : cases) EXPECT_EQ(SaveFileName(c.slot, c.base), c.name) << c.slot;

  EXPECT_TRUE(GameSaveManager.WriteSaveFile(0, true, "MyData/abc.dat"));
  EXPECT_TRUE(Exists("MyData/abc.dat"));
  EXPECT_TRUE(GameSaveManager.WriteSaveFile(-1, true, kBase));
  EXPECT_TRUE(Exists("Save/SaveData-01.sav"));
  // Negative slots are read under the same name as they are written.
  GameSaveManager.ClearSaveCache();
  EXPECT_TRUE(GameSaveManager.ReadSaveFile(-1, false, false, kBase));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SaveFilesTest, NamesLeavingTheGameFolderAreRefusedAndReportedInTestPlayOnly) {
  for (const int32_t testPlay : {0, 1}) {
    TestPlayFlag = testPlay;
    Errors().clear();
    EXPECT_FALSE(GameSaveManager.WriteSaveFile(0, true, "../outside.sav"));
    EXPECT_FALSE(GameSaveManager.WriteSaveFile(0, true, "C:/outside.sav"));
    EXPECT_FALSE(GameSaveManager.ReadSaveFile(0, true, false, "../outside.sav"));
    EXPECT_EQ(Errors().size(), testPlay != 0 ? 3u : 0u);
  }
  TestPlayFlag = 0;
  EXPECT_FALSE(fs::exists(fs::path(folder_).parent_path() / "outside.sav"));
}

TEST_F(SaveFilesTest, AFullGameStateReadsBackFieldByField) {
  MakeBusyGame(500);
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, kBase));
  EXPECT_TRUE(Errors().empty()) << Errors().front().first;
  EXPECT_EQ(GameSystemState.lastSaveSlot, 3);
  const std::vector<unsigned char> file = Bytes("Save/SaveData03.sav");
  ASSERT_GT(file.size(), 3u * 500 * 500 * 4);
  EXPECT_EQ(file[6], 'U');
  EXPECT_EQ(file[8], 0);
  EXPECT_EQ(GameSaveCursor.buffer.size(), 0u) << "the cursor is idle after the write";

  // Read into a new manager, as a later run of the game would.
  GameSaveManager = SaveManager();
  ASSERT_TRUE(GameSaveManager.ReadSaveFile(3, false, false, kBase));
  EXPECT_TRUE(Errors().empty()) << Errors().front().first;
  EXPECT_EQ(GameSaveCursor.position, 0);
  GameSnapshot& snapshot = GameSaveManager.SnapshotOf("Save/SaveData03.sav");
  EXPECT_EQ(snapshot.system.snapshotFilled, 1);
  EXPECT_EQ(snapshot.variables.systemState, &snapshot.system);
  ExpectSnapshotEqualsRunningGame(snapshot);
}

TEST_F(SaveFilesTest, SlotVariablesAreAnsweredFromTheCache) {
  GameVariableStore.WriteIntVariable(kNormal5, 55);
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, kBase));
  GameSaveManager = SaveManager();
  fileOpens = 0;

  EXPECT_EQ(GameSaveManager.ReadSaveVariable(2, kNormal5, kBase), 55);
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(2, kHoldsSaveData, kBase), 1);
  EXPECT_EQ(fileOpens, 1) << "two reads of one slot open its file once";
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(9, kHoldsSaveData, kBase), 0);
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(9, kNormal5, kBase), 0);
  EXPECT_EQ(fileOpens, 2) << "a missing slot is asked of the file layer once";
  EXPECT_EQ(GameSaveManager.ReadSaveString(-1, kString3, kBase), "ERROR -1番目以下のデータを読みに行っています");
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(-1, kNormal5, kBase), 0);

  // A write into the missing slot makes its file from a new state with that one value.
  GameSaveManager.WriteSaveVariable(9, 2000007, 99, kBase);
  GameSaveManager.WriteSaveString(9, kString3, "set", kBase);
  EXPECT_TRUE(Exists("Save/SaveData09.sav"));
  GameSaveManager = SaveManager();
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(9, 2000007, kBase), 99);
  EXPECT_EQ(GameSaveManager.ReadSaveString(9, kString3, kBase), "set");
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(9, kNormal5, kBase), 0) << "everything else a new state";
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(9, kHoldsSaveData, kBase), 1);

  // Self variables of the running events are refused.
  const std::vector<unsigned char> before = Bytes("Save/SaveData09.sav");
  GameSaveManager.WriteSaveVariable(9, 1100005, 1, kBase);
  GameSaveManager.WriteSaveVariable(9, 1600001, 1, kBase);
  GameSaveManager.WriteSaveString(9, 1600005, "x", kBase);
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(9, 1100005, kBase), 0);
  EXPECT_EQ(Bytes("Save/SaveData09.sav"), before) << "nothing was written";

  // A cached slot reads its file again only when loaded or replayed, or once the cache is dropped.
  fileOpens = 0;
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(2, kNormal5, kBase), 55);
  EXPECT_TRUE(GameSaveManager.ReadSaveFile(2, false, false, kBase));
  EXPECT_EQ(fileOpens, 1);
  GameSaveManager.ClearSaveCache();
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(2, kNormal5, kBase), 55);
  EXPECT_EQ(fileOpens, 2) << "after the cache is dropped the file is read again";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SaveFilesTest, AVariableWrittenIntoASlotKeepsTheSlotsOwnMapLayers) {
  // Each slot is rewritten while the running game has the other setting of "map tiles not saved".
  MakeBusyGame(20);
  for (const int32_t slotSetting : {1, 0}) {
    GameSystemState.variables[kSysMapTilesNotSaved] = slotSetting;
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(4, true, kBase));
    // The tiles (3 x 20 x 20 values) or the one marker in their place: the length tells them apart.
    const size_t savedLength = Bytes("Save/SaveData04.sav").size();
    GameSaveManager = SaveManager();
    GameSystemState.variables[kSysMapTilesNotSaved] = 1 - slotSetting;
    GameRuntimeState.layersReread = false;
    GameSaveManager.WriteSaveVariable(4, kNormal5, 77, kBase);
    EXPECT_FALSE(GameRuntimeState.layersReread) << "reading the slot leaves the running game's flag";

    GameSaveManager = SaveManager();
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(4, false, false, kBase));
    GameSnapshot& snapshot = GameSaveManager.SnapshotOf("Save/SaveData04.sav");
    EXPECT_EQ(snapshot.variables.ReadIntVariable(kNormal5, &snapshot.database), 77);
    EXPECT_EQ(Bytes("Save/SaveData04.sav").size(), savedLength) << slotSetting;
    if (slotSetting == 0) {
      EXPECT_EQ(snapshot.map.mapData.layers, GameCurrentMap.mapData.layers);
    }
  }
  GameSystemState.variables[kSysMapTilesNotSaved] = 0;
  EXPECT_TRUE(Errors().empty()) << Errors().front().first << " / " << Errors().front().second;
}

TEST_F(SaveFilesTest, TheMoveAsideGivesUpAfterABoundedNumberOfNames) {
  // A plain file (all seeds 0) whose start byte is wrong, and every name the move would try taken.
  std::vector<unsigned char> damaged(64, 0);
  damaged[20] = 24;
  fs::create_directories(fs::path(folder_) / "Save");
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder_ + L"\\Save\\SaveData06.sav", damaged));
  std::wstring taken = folder_ + L"\\Save\\SaveData06.sav.broken";
  for (int32_t i = 0; i < kSaveMoveAttempts; ++i, taken += L"x") ASSERT_TRUE(TestSupport::WriteFileBytes(taken, {1}));

  EXPECT_FALSE(GameSaveManager.ReadSaveFile(6, true, false, kBase));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "セーブデータが破損しています") << "no word of a rename that did not happen";
  EXPECT_EQ(Errors()[0].third, "ファイル名を変更できませんでした");
  EXPECT_TRUE(Exists("Save/SaveData06.sav")) << "the file stays where it was";

  // With one name free it is taken.
  fs::remove(fs::path(taken.substr(0, taken.size() - 1)));
  Errors().clear();
  EXPECT_FALSE(GameSaveManager.ReadSaveFile(6, true, false, kBase));
  EXPECT_FALSE(Exists("Save/SaveData06.sav"));
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].third, "");
}

// A scrambled save whose check byte does not match is moved aside and reported; when it cannot be
// moved the one box says so, without the line that says it was renamed.
TEST_F(SaveFilesTest, ATamperedSaveThatCannotBeMovedIsReportedAsKept) {
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(6, true, kBase));
  std::vector<unsigned char> tampered = Bytes("Save/SaveData06.sav");
  ASSERT_TRUE(tampered[0] != 0 || tampered[3] != 0 || tampered[9] != 0) << "the fixture's save is scrambled";
  tampered[2] ^= 0x5A;
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder_ + L"\\Save\\SaveData06.sav", tampered));
  std::wstring taken = folder_ + L"\\Save\\SaveData06.sav.broken";
  for (int32_t i = 0; i < kSaveMoveAttempts; ++i, taken += L"x")
    ASSERT_TRUE(TestSupport::WriteFileBytes(taken, {1}));
  const std::string reported = "ファイル Save/SaveData06.sav が改竄されたか、破損している可能性があります。";

  GameSaveManager = SaveManager();
  Errors().clear();
  EXPECT_FALSE(GameSaveManager.ReadSaveFile(6, true, false, kBase));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, reported) << "no word of a rename that did not happen";
  EXPECT_EQ(Errors()[0].third, "ファイル名を変更できませんでした");
  EXPECT_EQ(Bytes("Save/SaveData06.sav"), tampered) << "the file stays where it was";

  fs::remove(fs::path(taken.substr(0, taken.size() - 1)));
  Errors().clear();
  EXPECT_FALSE(GameSaveManager.ReadSaveFile(6, true, false, kBase));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, reported + "\nファイル名を変更しました。");
  EXPECT_EQ(Errors()[0].third, "");
  EXPECT_FALSE(Exists("Save/SaveData06.sav"));
}

// The head of a plain save (all seeds 0, nothing scrambled): the start byte, the title and the
// format number, all a reader looks at before it refuses a file.
std::vector<unsigned char> PlainSaveHead(uint8_t startByte, const std::string& title, uint16_t format) {
  std::vector<unsigned char> bytes(20, 0);
  bytes.push_back(startByte);
  const size_t count = title.size() + 1;
  bytes.push_back(static_cast<unsigned char>(count & 0xFF));
  bytes.push_back(static_cast<unsigned char>(count >> 8));
  bytes.insert(bytes.end(), title.begin(), title.end());
  bytes.push_back(0);
  bytes.push_back(static_cast<unsigned char>(format & 0xFF));
  bytes.push_back(static_cast<unsigned char>(format >> 8));
  return bytes;
}

// The head with another title count: the count is no cut, the title is all there.
std::vector<unsigned char> WithTitleCount(std::vector<unsigned char> head, uint16_t count) {
  head[21] = static_cast<unsigned char>(count & 0xFF);
  head[22] = static_cast<unsigned char>(count >> 8);
  return head;
}

// A save refused as damaged (its start byte, a title count below 1), as another game's or as a
// newer player's is moved aside and the box says so; while the file is held open it cannot be
// moved, and the one box then says it was kept and nothing of a rename.
TEST_F(SaveFilesTest, ARefusedSaveThatCannotBeMovedIsReportedAsKept) {
  const std::string name = "Save/SaveData07.sav";
  const std::string kept = "ファイル名を変更できませんでした";
  const std::string another = "【セーブエラー】";
  const std::string remove = "ファイル 「Save/SaveData07.sav.anotherGame」 を削除して下さい";
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
    const char* suffix;
    VariableTestWorld::RecordedError whenKept;
    VariableTestWorld::RecordedError whenMoved;
  };
  const Case cases[] = {
      {"a damaged save",
       PlainSaveHead(24, kTitle, 139),
       ".broken",
       {"セーブデータが破損しています", name, kept},
       {"セーブデータが破損しています、.brokenファイルに置き換えました", name, ""}},
      {"a save whose title count is 0",
       WithTitleCount(PlainSaveHead(25, kTitle, 139), 0),
       ".broken",
       {"セーブデータが破損しています", name, kept},
       {"セーブデータが破損しています、.brokenファイルに置き換えました", name, ""}},
      {"a save whose title count is below 0",
       WithTitleCount(PlainSaveHead(25, kTitle, 139), 0xFFFF),
       ".broken",
       {"セーブデータが破損しています", name, kept},
       {"セーブデータが破損しています、.brokenファイルに置き換えました", name, ""}},
      {"another game's save",
       PlainSaveHead(25, "Another Game", 139),
       ".anotherGame",
       {another, "異なるゲーム「Another Game」のセーブデータをロードしようとしました。", kept},
       {another,
        "異なるゲーム「Another Game」のセーブデータをロードしようとしました。セーブファイル名を変更します",
        remove}},
      {"a newer player's save",
       PlainSaveHead(25, kTitle, 140),
       ".anotherGame",
       {another, "新しい実行ファイルで生成されたセーブデータをロードしようとしました。", kept},
       {another,
        "新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
        "読み込めないためセーブファイル名を変更します。",
        remove}},
  };
  fs::create_directories(fs::path(folder_) / "Save");
  const std::wstring path = folder_ + L"\\Save\\SaveData07.sav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, c.file));
    // Opened without delete sharing: the file can be read but not renamed.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Errors().clear();
    EXPECT_FALSE(GameSaveManager.ReadSaveFile(7, true, false, kBase));
    CloseHandle(held);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, c.whenKept.first);
    EXPECT_EQ(Errors()[0].second, c.whenKept.second);
    EXPECT_EQ(Errors()[0].third, c.whenKept.third);
    EXPECT_EQ(Bytes(name), c.file) << "the file stays where it was";
    EXPECT_FALSE(Exists(name + c.suffix));

    Errors().clear();
    EXPECT_FALSE(GameSaveManager.ReadSaveFile(7, true, false, kBase));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, c.whenMoved.first);
    EXPECT_EQ(Errors()[0].second, c.whenMoved.second);
    EXPECT_EQ(Errors()[0].third, c.whenMoved.third);
    EXPECT_FALSE(Exists(name));
    EXPECT_EQ(Bytes(name + c.suffix), c.file);
    fs::remove(fs::path(folder_) / fs::path(Utf8ToWide(name + c.suffix)));
  }
}

// A file layer whose reads stop part-way: the first read of a stream gives its first bytes and
// then reports fewer than were asked for, as a disk that fails in the middle of a file does.
const DiVod::FileAccessFunctions* plainFiles = nullptr;
int64_t ReadStoppingPartWay(void* buffer, size_t elementSize, size_t count, void* stream) {
  const int64_t got = plainFiles->Read(buffer, elementSize, count < 40 ? count : 40, stream);
  return got < static_cast<int64_t>(count) ? got : got - 1;
}

// A file layer that opens each file once: the size look-up that opens it a second time, after the
// read's own open, fails, as for a file taken away between the two.
int32_t opensSinceReset = 0;
void* OpeningEachFileOnce(const wchar_t* path, int useCache, int blockRead, int asyncRead) {
  return opensSinceReset++ % 2 == 0 ? plainFiles->Open(path, useCache, blockRead, asyncRead) : nullptr;
}

// A save that opened but could not be read whole (its bytes, or its size) is a failed read,
// nothing more: the file is not judged corrupt nor empty and stays where it is, untouched; the
// running game and the slot's cache stay; the same file reads once the disk reads again.
TEST_F(SaveFilesTest, AFileThatCannotBeReadWholeStaysWhereItWas) {
  GameVariableStore.WriteIntVariable(kNormal5, 55);
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(4, true, kBase));
  const std::vector<unsigned char> written = Bytes("Save/SaveData04.sav");
  GameVariableStore.WriteIntVariable(kNormal5, 66);

  plainFiles = DiVod::File_GetPlainAccessFunctions();
  DiVod::FileAccessFunctions stoppingPartWay = *plainFiles;
  stoppingPartWay.Read = &ReadStoppingPartWay;
  DiVod::FileAccessFunctions sizeUnknown = *plainFiles;
  sizeUnknown.Open = &OpeningEachFileOnce;
  const struct {
    const char* what;
    const DiVod::FileAccessFunctions* files;
  } layers[] = {{"a read that stops part-way", &stoppingPartWay},
                {"a size that cannot be looked up", &sizeUnknown}};
  const struct {
    const char* what;
    bool apply, replay;
  } reads[] = {{"a slot variable read", false, false}, {"a load", true, false}, {"a replay", false, true}};
  for (const auto& layer : layers) {
    SCOPED_TRACE(layer.what);
    GameSaveManager = SaveManager();
    Errors().clear();
    DiVod::File_SetAccessFunctions(layer.files);
    for (const auto& r : reads) {
      fileOpens = 0;
      opensSinceReset = 0;
      EXPECT_FALSE(GameSaveManager.ReadSaveFile(4, r.apply, r.replay, kBase)) << r.what;
      EXPECT_EQ(fileOpens, 1) << r.what;
    }
    opensSinceReset = 0;
    EXPECT_EQ(GameSaveManager.ReadSaveVariable(4, kNormal5, kBase), 0);
    // A slot write finds the file still there, unread: it keeps out.
    opensSinceReset = 0;
    GameSaveManager.WriteSaveVariable(4, kNormal5, 77, kBase);
    DiVod::File_SetAccessFunctions(nullptr);

    ASSERT_EQ(Errors().size(), 1u) << "the refused write alone is reported";
    EXPECT_EQ(Errors()[0].second,
              "Save/SaveData04.sav は読み込めなかったため、そのまま残しました。書き込みは行っていません");
    EXPECT_EQ(Bytes("Save/SaveData04.sav"), written) << "the file is neither moved nor changed";
    EXPECT_FALSE(Exists("Save/SaveData04.sav.broken"));
    EXPECT_EQ(GameVariableStore.ReadIntVariable(kNormal5), 66) << "the running game stays";
    EXPECT_EQ(ReplayPlaying, 0);
    EXPECT_EQ(GameSaveManager.ReadSaveVariable(4, kNormal5, kBase), 55)
        << "the slot is not taken for missing";
  }
}

// A file larger than the 32-bit counts of a save reach is not read, nor taken for an empty file:
// it stays where it is, and a slot write into it is refused and says the file could not be read.
TEST_F(SaveFilesTest, AFileTooLargeForASaveIsNotRead) {
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(4, true, kBase));
  GameSaveManager = SaveManager();
  const fs::path path = fs::path(folder_) / L"Save" / L"SaveData04.sav";
  constexpr uintmax_t kTooLarge = uintmax_t{1} << 31;
  fs::resize_file(path, kTooLarge);
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(4, kHoldsSaveData, kBase), 0);
  GameSaveManager.WriteSaveVariable(4, kNormal5, 77, kBase);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].second,
            "Save/SaveData04.sav は読み込めなかったため、そのまま残しました。書き込みは行っていません");
  EXPECT_EQ(fs::file_size(path), kTooLarge) << "the file stays as it was";
  EXPECT_FALSE(Exists("Save/SaveData04.sav.broken"));
  fs::remove(path);
}

// A slot write goes into the slot's file only when the read took it whole, found none or moved
// it aside: a file the read left where it was, unread, may be the player's save, and stays as it
// is however the write asks (a variable or a string), reported once, by its read or by the write,
// with why. A file that ends before its blocks (in its header, start byte, title or format number)
// holds nothing of a save: the write moves it aside without a word and makes the slot's file from
// a new state. A save but for its end byte is moved aside too, told as a damaged save. Either is
// kept only when it cannot be moved.
TEST_F(SaveFilesTest, ASlotWriteKeepsAFileTheReadLeftWhereItWas) {
  const std::string name = "Save/SaveData07.sav";
  const std::wstring path = folder_ + L"\\Save\\SaveData07.sav";
  GameVariableStore.WriteIntVariable(kNormal5, 55);
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(7, true, kBase));
  const std::vector<unsigned char> save = Bytes(name);
  const auto first = [&save](size_t count) {
    return std::vector<unsigned char>(save.begin(), save.begin() + count);
  };
  const std::vector<unsigned char> withoutEnd = first(save.size() - 1);
  // The title's count at 21, the title and its zero from 23, the format number after them.
  const size_t formatAt = 23 + sizeof(kTitle);
  plainFiles = DiVod::File_GetPlainAccessFunctions();
  DiVod::FileAccessFunctions failing = *plainFiles;
  failing.Read = &ReadStoppingPartWay;
  const std::string damagedMoved = "セーブデータが破損しています、.brokenファイルに置き換えました";
  const std::string damagedKept = "セーブデータが破損しています";
  const std::string saveError = "【セーブエラー】";
  const std::string unmoved = "ファイル名を変更できませんでした";
  enum class Outcome { Kept, MovedAside };
  struct Report {
    std::string first, second, third;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
    // The names the move aside would take, all taken: the file cannot be moved.
    const char* taken;
    bool readFails;
    Outcome outcome;
    // The reports of both writes together.
    std::vector<Report> reports;
  };
  const Report damagedKeptReport{damagedKept, name, unmoved};
  const Case cases[] = {
      {"an empty file", {}, nullptr, false, Outcome::MovedAside, {}},
      {"a file of 10 bytes", first(10), nullptr, false, Outcome::MovedAside, {}},
      {"the header alone", first(20), nullptr, false, Outcome::MovedAside, {}},
      {"the start byte alone", first(21), nullptr, false, Outcome::MovedAside, {}},
      {"half the title's count", first(22), nullptr, false, Outcome::MovedAside, {}},
      {"a cut title", first(28), nullptr, false, Outcome::MovedAside, {}},
      {"the title without its format number", first(formatAt), nullptr, false, Outcome::MovedAside, {}},
      {"a cut format number", first(formatAt + 1), nullptr, false, Outcome::MovedAside, {}},
      {"a save without its end byte",
       withoutEnd,
       nullptr,
       false,
       Outcome::MovedAside,
       {{damagedMoved, name, ""}}},
      {"a save that cannot be read whole",
       save,
       nullptr,
       true,
       Outcome::Kept,
       {{saveError, name + " は読み込めなかったため、そのまま残しました。書き込みは行っていません", ""}}},
      {"the header alone that cannot be moved",
       first(20),
       ".broken",
       false,
       Outcome::Kept,
       {damagedKeptReport}},
      {"a cut title that cannot be moved", first(28), ".broken", false, Outcome::Kept, {damagedKeptReport}},
      {"a save without its end byte that cannot be moved",
       withoutEnd,
       ".broken",
       false,
       Outcome::Kept,
       {damagedKeptReport}},
      {"a damaged save that cannot be moved",
       PlainSaveHead(24, kTitle, 139),
       ".broken",
       false,
       Outcome::Kept,
       {damagedKeptReport}},
      {"another game's save that cannot be moved",
       PlainSaveHead(25, "Another Game", 139),
       ".anotherGame",
       false,
       Outcome::Kept,
       {{saveError, "異なるゲーム「Another Game」のセーブデータをロードしようとしました。", unmoved}}},
      {"a newer player's save that cannot be moved",
       PlainSaveHead(25, kTitle, 140),
       ".anotherGame",
       false,
       Outcome::Kept,
       {{saveError, "新しい実行ファイルで生成されたセーブデータをロードしようとしました。", unmoved}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSaveManager = SaveManager();
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, c.file));
    std::vector<std::wstring> takenNames;
    if (c.taken != nullptr) {
      std::wstring taken = path + Utf8ToWide(c.taken);
      for (int32_t i = 0; i < kSaveMoveAttempts; ++i, taken += L"x") {
        ASSERT_TRUE(TestSupport::WriteFileBytes(taken, {1}));
        takenNames.push_back(taken);
      }
    }
    if (c.readFails) DiVod::File_SetAccessFunctions(&failing);
    Errors().clear();
    fileOpens = 0;
    GameSaveManager.WriteSaveVariable(7, kNormal5, 99, kBase);
    GameSaveManager.WriteSaveString(7, kString3, "set", kBase);
    EXPECT_EQ(GameSaveManager.ReadSaveVariable(7, kNormal5, kBase), c.outcome == Outcome::Kept ? 0 : 99);
    DiVod::File_SetAccessFunctions(nullptr);
    if (!c.readFails) {
      EXPECT_EQ(fileOpens, 1) << "a file read whole is read once";
    }
    ASSERT_EQ(Errors().size(), c.reports.size()) << "a file is reported once";
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(Errors()[i].first, c.reports[i].first);
      EXPECT_EQ(Errors()[i].second, c.reports[i].second);
      EXPECT_EQ(Errors()[i].third, c.reports[i].third);
    }
    if (c.outcome == Outcome::Kept) {
      EXPECT_EQ(Bytes(name), c.file) << "the file stays as it was";
    } else {
      EXPECT_EQ(Bytes(name + ".broken"), c.file) << "the file is moved aside";
      GameSaveManager = SaveManager();
      EXPECT_EQ(GameSaveManager.ReadSaveVariable(7, kNormal5, kBase), 99);
      EXPECT_EQ(GameSaveManager.ReadSaveString(7, kString3, kBase), "set");
      EXPECT_EQ(GameSaveManager.ReadSaveVariable(7, kHoldsSaveData, kBase), 1);
      fs::remove(fs::path(path + L".broken"));
    }
    for (const std::wstring& taken : takenNames) fs::remove(fs::path(taken));
  }

  // Moved aside, the slot has no file: the write makes one from a new state.
  GameSaveManager = SaveManager();
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, PlainSaveHead(24, kTitle, 139)));
  Errors().clear();
  GameSaveManager.WriteSaveVariable(7, kNormal5, 99, kBase);
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Bytes(name + ".broken"), PlainSaveHead(24, kTitle, 139));
  GameSaveManager = SaveManager();
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(7, kNormal5, kBase), 99);
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(7, kHoldsSaveData, kBase), 1);
}

TEST_F(SaveFilesTest, NothingIsWrittenWhileAReplayPlays) {
  ReplayPlaying = 1;
  EXPECT_TRUE(GameSaveManager.WriteSaveFile(4, true, kBase));
  ReplayPlaying = 0;
  EXPECT_FALSE(Exists("Save/SaveData04.sav"));
}

TEST_F(SaveFilesTest, ATooSmallDiskWritesNothingAndKeepsTheOldFile) {
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(5, true, kBase));
  const std::vector<unsigned char> before = Bytes("Save/SaveData05.sav");
  GameVariableStore.WriteIntVariable(kNormal5, 1);
  SetFreeDiskBytesFunction([]() -> int64_t { return 10; });
  EXPECT_FALSE(GameSaveManager.WriteSaveFile(5, true, kBase));
  SetFreeDiskBytesFunction(nullptr);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "セーブ処理エラー：ハードディスク容量が足りませんでした");
  EXPECT_EQ(Bytes("Save/SaveData05.sav"), before);
}

TEST_F(SaveFilesTest, LongShortStringsAreCutAtABoundary) {
  const struct {
    std::string text;
    size_t kept;
  } cases[] = {
      {std::string(32766, 'a'), 32766},
      {std::string(40000, 'a'), 32766},
      // A three-byte character across the limit goes whole.
      {std::string(32765, 'a') + "名" + "b", 32765},
      // A text code across the limit goes whole.
      {std::string(32762, 'a') + "\\c[12]bb", 32762},
      {std::string(32762, 'a') + "\\n" + std::string(10, 'b'), 32766},
  };
  TestPlayFlag = 1;
  for (const auto& c : cases) {
    Errors().clear();
    EXPECT_EQ(SaveCursor::String16Length(c.text), c.kept);
    const std::vector<uint8_t> bytes = BlockBytes([&c] { GameSaveCursor.WriteString16(c.text); });
    GameSaveCursor.BeginRead(bytes);
    std::string read;
    ASSERT_TRUE(GameSaveCursor.ReadString16(read));
    EXPECT_EQ(read, c.text.substr(0, c.kept));
    EXPECT_EQ(Errors().size(), c.kept < c.text.size() ? 1u : 0u) << "a cut is reported once in test play";
  }
  TestPlayFlag = 0;
}

// The map fixture's game data: map row 1 is a looping map of edges.mps.
std::string MapFixtureData() {
  return TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\game\\Data\\";
}

TEST_F(SaveFilesTest, ALoadFromACalledCommonEventReplacesTheGameAtTheNextFrame) {
  DataFolder = MapFixtureData();
  DataFolderPath = MapFixtureData();
  constexpr VariableCallId kNormal6 = 2000006;
  GameVariableStore.WriteIntVariable(kNormal5, 111);
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, kBase));
  ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, kBase));
  GameVariableStore.WriteIntVariable(kNormal5, 222);
  // Why the game last went to the title belongs to the process: the load keeps it.
  constexpr VariableCallId kTitleReturnReason = 9000120;
  GameVariableStore.WriteIntVariable(kTitleReturnReason, 2);

  // A parallel common event calls one that loads slot 3, then would set variable 6.
  MapWorld::SetCommonEvent(2, {MapWorld::Command(220, {1, 3})});
  MapWorld::SetCommonEvent(1, {MapWorld::CallCommon(2), MapWorld::Set(kNormal6, 6)}, "parallel", 3);
  GameCurrentMap.commonEventRunners.clear();
  BuildMapEvents();
  RefreshMapEvents();
  ASSERT_FALSE(GameCurrentMap.commonEventRunners.empty());
  MapWorld::RunSceneFrames(1);

  // The frame completed with the old state: the load waits, the calling interpreters are whole.
  EXPECT_TRUE(StateReloadFlag);
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kNormal5), 222);
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kNormal6), 0);
  ASSERT_FALSE(GameCurrentMap.commonEventRunners.empty());
  bool callerFound = false;
  for (CommonEventRunner& runner : GameCurrentMap.commonEventRunners) {
    if (!runner.interpreter.empty() && runner.interpreter.front().commands) callerFound = true;
  }
  EXPECT_TRUE(callerFound) << "the parallel interpreter still runs its list";

  // The start of the next frame applies the load.
  MapWorld::BeginFrame();
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kNormal5), 111);
  EXPECT_EQ(GameSystemState.lastSaveSlot, 3);
  EXPECT_FALSE(MainInterpreter().commands);
  EXPECT_TRUE(GameSaveManager.snapshots.empty()) << "a load drops the cache";
  EXPECT_EQ(GameVariableStore.systemState, &GameSystemState);
  // Slot 2 was cached by its write; after the load it is read from its file again.
  fileOpens = 0;
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(2, kNormal5, kBase), 111);
  EXPECT_EQ(fileOpens, 1);
  EXPECT_EQ(GameVariableStore.ReadIntVariable(kTitleReturnReason), 2);
  EXPECT_EQ(GameSaveManager.ReadSaveVariable(2, kTitleReturnReason, kBase), 2) << "a slot reads the same";
  EXPECT_EQ(TitleReturnReason, 2);
  TitleReturnReason = 0;
}

// Driven by tools/save's test: GAME_SAVE_PHASE "write" writes slot 3 of the busy game; "read"
// reads each slot of GAME_SAVE_SLOTS (a load into the running game; a replay for a slot marked
// "r", a read into the snapshot only for one marked "s") and prints what happened, one line a slot.
TEST_F(SaveFilesTest, OutsidePhase) {
  const char* phase = std::getenv("GAME_SAVE_PHASE");
  if (phase == nullptr) {
    GTEST_SKIP() << "run by save_files_test.py";
  }
  MakeBusyGame(40);
  if (std::string(phase) == "write") {
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, kBase));
    std::printf("WRITTEN\n");
    return;
  }
  std::istringstream slots(std::getenv("GAME_SAVE_SLOTS"));
  std::string item;
  while (slots >> item) {
    const bool replay = item.back() == 'r';
    const bool snapshotOnly = item.back() == 's';
    const int32_t slot = std::atoi(item.c_str());
    const std::string name = SaveFileName(slot, kBase);
    GameVariableStore.WriteIntVariable(kNormal5, 4321);
    Errors().clear();
    TestSupport::ResetHeapPeak();
    const int64_t inUse = TestSupport::HeapBytesInUse();
    const bool result = GameSaveManager.ReadSaveFile(slot, !replay && !snapshotOnly, replay, kBase);
    const int64_t grown = TestSupport::HeapPeakBytes() - inUse;
    std::string moved = "-";
    for (const char* suffix : {".broken", ".anotherGame"}) {
      if (Exists(name + suffix)) moved = suffix;
    }
    const std::string first = Errors().empty() ? "" : Errors()[0].first.substr(0, Errors()[0].first.find('\n'));
    const SystemState& system = snapshotOnly ? GameSaveManager.SnapshotOf(name).system : GameSystemState;
    std::printf("slot %d result %d errors %d first [%s] kept %d moved %s marker %d grown %lld mode %d\n",
                slot, result ? 1 : 0, static_cast<int>(Errors().size()), first.c_str(), Exists(name) ? 1 : 0,
                moved.c_str(), static_cast<int>(GameVariableStore.ReadIntVariable(kNormal5)),
                static_cast<long long>(grown), static_cast<int>(system.mapSettingMode));
    if (replay) {
      std::printf("replay");
      for (size_t i = 0; i < GameInputReplay.codes.size(); ++i)
        std::printf(" %d:%d", GameInputReplay.codes[i], static_cast<int>(GameInputReplay.values[i]));
      std::printf("\n");
      ReplayPlaying = 0;
    }
  }
}

}  // namespace
