/*
 * Checks how the engine's font cache picks faces, makes and reuses fonts, falls back when a face
 * fails, and loads the icon graphs. Most tests swap the media library's font calls for a recording
 * fake through SetEngineFontServices, so they can compare the exact requests and count the resets.
 * The fake, the cache and the game data are globals, so each fixture puts them back to a known
 * state before use. The icon tests keep the fake for fonts but load real graphs, and the last
 * suite runs on the library's own font calls.
 */
#include "engine/presentation/engine_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/state/system_state.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "tests/engine/presentation/graphics_fixture_session.h"

namespace {

using GraphicsFixture::Boxes;

// A font library of the test's own: the faces it calls installed, the fonts made and deleted.
struct FakeFontLibrary {
  // One request for a font as the engine passed it, recorded even when the creation fails.
  struct Creation {
    std::string face;
    int size, thickness, type, charSet, edge;
  };
  std::set<std::string> installedFaces;
  // Creating a font with one of these faces returns -1. This is separate from installedFaces, so a
  // face can count as installed and still make no font.
  std::set<std::string> failingFaces;
  std::vector<std::string> faceQueries;
  std::vector<Creation> creations;
  // Starts well away from 0, which marks a font not yet made in the cache's lists, and from the -1
  // of a failure. It advances only on success.
  int nextHandle = 1000;
  int deleteAllCalls = 0;
  std::string defaultFace;
  int defaultFaceCharSet = 0;
  int defaultSize = 0;
  int defaultThickness = 0;
  int cacheUseTexture = 0;
  int cacheCharCount = 0;
};

// The services are plain function pointers without a context argument, so the fakes reach their
// record through this one shared object.
FakeFontLibrary& Library() {
  static FakeFontLibrary library;
  return library;
}

// Records the request before deciding the result, so failed attempts show up in creations too. The
// last two arguments are not recorded.
int FakeCreate(const char* face, int size, int thickness, int type, int charSet, int edge, int, int) {
  Library().creations.push_back({face, size, thickness, type, charSet, edge});
  return Library().failingFaces.count(face) != 0 ? -1 : Library().nextHandle++;
}
// The comma expression counts the call and then returns 0 for success; the setters below use the
// same form to store their argument.
int FakeDeleteAll() { return ++Library().deleteAllCalls, 0; }
// The order of the questions is kept, so a test can tell which candidates were tried and where the
// search stopped.
int FakeIsInstalled(const char* face, int) {
  Library().faceQueries.push_back(face);
  return Library().installedFaces.count(face) != 0 ? 1 : 0;
}
int FakeSetDefaultFace(const char* face, int charSet) {
  Library().defaultFace = face;
  Library().defaultFaceCharSet = charSet;
  return 0;
}
int FakeSetDefaultSize(int size) { return Library().defaultSize = size, 0; }
int FakeSetDefaultThickness(int thickness) { return Library().defaultThickness = thickness, 0; }
int FakeSetCacheUseTexture(int flag) { return Library().cacheUseTexture = flag, 0; }
int FakeSetCacheCharCount(int count) { return Library().cacheCharCount = count, 0; }

// Replaces the whole record, so counts and faces from before are gone and handles start at 1000
// again. Faces have to be added after this call.
void InstallFakeLibrary() {
  Library() = FakeFontLibrary();
  EngineFontServices services;
  services.createFontToHandle = &FakeCreate;
  services.deleteAllFonts = &FakeDeleteAll;
  services.isFaceInstalled = &FakeIsInstalled;
  services.setDefaultFace = &FakeSetDefaultFace;
  services.setDefaultSize = &FakeSetDefaultSize;
  services.setDefaultThickness = &FakeSetDefaultThickness;
  services.setCacheUseTexture = &FakeSetCacheUseTexture;
  services.setCacheCharCount = &FakeSetCacheCharCount;
  SetEngineFontServices(services);
}

// Index into basicBytes of the byte that picks the list of candidate faces; 1 picks the Japanese
// one.
constexpr int32_t kCharsetByte = 17;
// Index into basicBytes of the byte that decides the font type in mode 2 and can also change the
// text scale.
constexpr int32_t kRenderingByte = 14;

// Gives every test the fake library, empty game data and a new cache, with error boxes recorded
// instead of shown. Tear-down puts back the default services, so later suites don't call into the
// fake.
class EngineFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFakeLibrary();
    GameBasicDataRecord = GameBasicData();
    GameSystemState = SystemState();
    GameFontHandleCache = FontHandleCache();
    GameRuntimeState.RunMode = 1;
    previousPresenter_ = SetErrorBoxPresenter(&GraphicsFixture::RecordError);
    Boxes().clear();
  }
  void TearDown() override {
    SetErrorBoxPresenter(previousPresenter_);
    SetEngineFontServices(EngineFontServices());
    GameRuntimeState.RunMode = 0;
  }

  // Selects the default face of a Japanese game with the given configured names of slots 0-3.
  static FontHandleCache& Select(std::vector<std::string> configured = {}, int rendering = 1) {
    // Fills the list up to four names. A slot whose name is empty takes the default face.
    configured.resize(4);
    for (size_t i = 0; i < 4; ++i) GameBasicDataRecord.basicTexts[3 + i] = configured[i];
    GameBasicDataRecord.basicBytes[kCharsetByte] = 1;
    GameBasicDataRecord.basicBytes[kRenderingByte] = static_cast<int8_t>(rendering);
    // Has to come before SelectDefaultFont: with Meiryo missing, a Japanese game would get MS UI
    // Gothic as its default.
    Library().installedFaces.insert("Meiryo");
    GameFontHandleCache.SelectDefaultFont();
    return GameFontHandleCache;
  }

 private:
  ErrorBoxPresenter previousPresenter_ = nullptr;
};

TEST_F(EngineFonts, MoreThanFiftyLiveFontsStartTheCacheOver) {
  FontHandleCache& cache = Select();
  // Selecting the face already resets the cache, so the test counts from here and not from 0.
  const int resetsAfterSelect = Library().deleteAllCalls;
  // Sizes 10 to 60 are 51 fonts, with handles 1000 to 1050.
  for (int size = 10; size < 61; ++size) cache.GetFontHandle(0, size, 5, 0, 0);
  // The 51st font made no reset.
  EXPECT_EQ(cache.liveHandleCount, 51);
  EXPECT_EQ(Library().deleteAllCalls, resetsAfterSelect);
  const int firstHandle = cache.fontLists[0][10];
  EXPECT_EQ(firstHandle, 1000);

  // The next call, even for a font that exists, deletes all and makes it again.
  const int again = cache.GetFontHandle(0, 10, 5, 0, 0);
  // The bound is checked at the start of a call, before the lookup. With 51 live fonts even a
  // request for size 10, which is in the list, first deletes them all.
  EXPECT_EQ(Library().deleteAllCalls, resetsAfterSelect + 1);
  // Deleting doesn't turn nextHandle back, so the remade font gets 1051 and can be told from the
  // old 1000.
  EXPECT_NE(again, firstHandle);
  EXPECT_EQ(cache.liveHandleCount, 1);
  // An entry of 0 means not made; the other sizes are made again only when they are asked for.
  EXPECT_EQ(cache.fontLists[0][11], 0);
  EXPECT_EQ(Library().creations.size(), 52u);
  // The library's cache settings are also in place after a reset.
  EXPECT_EQ(Library().cacheUseTexture, 1);
  EXPECT_EQ(Library().cacheCharCount, 250);

  // Below the bound a made font is found, not made again.
  EXPECT_EQ(cache.GetFontHandle(0, 10, 5, 0, 0), again);
  EXPECT_EQ(Library().creations.size(), 52u);
}

TEST_F(EngineFonts, SizesGrowTheListAndBadSlotsAreRefused) {
  FontHandleCache& cache = Select();
  EXPECT_EQ(cache.fontLists[0].size(), 500u);
  const int handle = cache.GetFontHandle(0, 700, 5, 0, 0);
  // The size is the index into the list, so size 700 needs 701 entries where the list began with
  // 500.
  EXPECT_EQ(cache.fontLists[0].size(), 701u);
  EXPECT_EQ(cache.fontLists[0][700], handle);

  // Covers both ends of the ranges: slots 0 to 4 and edge widths 0 to 9 are accepted, and sizes
  // are clamped to 1 to 65535 instead of being refused.
  struct Case {
    const char* name;
    int32_t faceSlot, size, edgeWidth;
    int storedAtSize;  // -1: refused, nothing made
  } cases[] = {
      {"size 0 is size 1", 0, 0, 0, 1},
      {"negative size is size 1", 1, -40, 0, 1},
      {"a size beyond the font record", 0, 1 << 30, 0, 65535},
      {"face slot 4", 4, 12, 9, 12},
      {"face slot 5", 5, 12, 0, -1},
      {"face slot -1", -1, 12, 0, -1},
      {"edge width 10", 0, 12, 10, -1},
      {"edge width -1", 0, 12, -1, -1},
  };
  for (const Case& c : cases) {
    const size_t made = Library().creations.size();
    const int32_t got = cache.GetFontHandle(c.faceSlot, c.size, 5, c.edgeWidth, 0);
    if (c.storedAtSize < 0) {
      EXPECT_EQ(got, -1) << c.name;
      EXPECT_EQ(Library().creations.size(), made) << c.name;
    } else {
      // Each accepted row must ask for a font no earlier row made, or the cache would answer
      // without a creation. Size 1 appears twice, but in slots 0 and 1, which have separate lists.
      ASSERT_EQ(Library().creations.size(), made + 1) << c.name;
      EXPECT_EQ(Library().creations.back().size, c.storedAtSize) << c.name;
      EXPECT_EQ(cache.fontLists[static_cast<size_t>(FontHandleCache::ListIndex(c.faceSlot, c.edgeWidth, 0))]
                               [static_cast<size_t>(c.storedAtSize)],
                got)
          << c.name;
    }
  }
}

TEST_F(EngineFonts, ModesChooseTypesAndLists) {
  // Mode 0 gives type 0 and list 0, mode 1 type 34 and list 1, and an edge adds one to the type.
  // Mode 2 follows the rendering byte: 0 acts like mode 1, while 1 and 9 act like mode 0. A
  // rendering byte of 2 doubles the text scale to 200.
  struct Case {
    int rendering;  // font-rendering byte of the game data
    int mode, edgeWidth;
    int type, list;
    int textScale;
  } cases[] = {
      {1, 0, 0, 0, 0, 100},  {1, 0, 3, 1, 0, 100},  {1, 1, 0, 34, 1, 100},
      {1, 1, 3, 35, 1, 100}, {0, 2, 0, 34, 1, 100}, {0, 2, 2, 35, 1, 100},
      {1, 2, 0, 0, 0, 100},  {2, 7, 2, 1, 0, 200},  {9, 2, 0, 0, 0, 100},
  };
  for (const Case& c : cases) {
    // A new fake and a new cache for each row, so the one creation seen below belongs to that row.
    InstallFakeLibrary();
    GameFontHandleCache = FontHandleCache();
    FontHandleCache& cache = Select({"Slot0"}, c.rendering);
    const int32_t handle = cache.GetFontHandle(0, 16, 5, c.edgeWidth, c.mode);
    ASSERT_EQ(Library().creations.size(), 1u);
    const FakeFontLibrary::Creation& made = Library().creations[0];
    EXPECT_EQ(made.type, c.type) << c.rendering << " " << c.mode << " " << c.edgeWidth;
    EXPECT_EQ(made.edge, c.edgeWidth);
    // Slot0 is not among the installed faces; a configured name is used as it stands.
    EXPECT_EQ(made.face, "Slot0");
    EXPECT_EQ(made.charSet, 7);
    EXPECT_EQ(cache.fontLists[static_cast<size_t>(FontHandleCache::ListIndex(0, c.edgeWidth, c.list))][16],
              handle);
    EXPECT_EQ(cache.textScalePercent, c.textScale);
  }
}

TEST_F(EngineFonts, AFaceThatMakesNoFontFallsBackToTheDefaultFace) {
  FontHandleCache& cache = Select({"", "Broken"});
  // Set after Select, so the slot has already taken the name Broken when its first font is
  // requested.
  Library().failingFaces = {"Broken"};
  const int resets = Library().deleteAllCalls;
  const int32_t handle = cache.GetFontHandle(1, 20, 5, 2, 1);
  // One call makes three requests: two with the broken face and one with the default face. The
  // cache is reset once on the way, and a single error box names the face.
  ASSERT_EQ(Library().creations.size(), 3u);
  EXPECT_EQ(Library().creations[0].face, "Broken");
  EXPECT_EQ(Library().creations[1].face, "Broken");
  EXPECT_EQ(Library().creations[2].face, "Meiryo");
  EXPECT_EQ(Library().deleteAllCalls, resets + 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].first, "Broken");
  EXPECT_EQ(Boxes()[0].second, "This font was not generable.");
  EXPECT_EQ(Boxes()[0].third, "");
  // The slot itself changes to the default face, so later sizes in it no longer ask for Broken.
  EXPECT_EQ(cache.faceNames[1], "Meiryo");
  EXPECT_EQ(cache.fontLists[static_cast<size_t>(FontHandleCache::ListIndex(1, 2, 1))][20], handle);
  EXPECT_EQ(cache.liveHandleCount, 1);

  // When even the default face fails, the failure is stored as returned.
  Library().failingFaces.insert("Meiryo");
  // Slot 2 has no configured name, so its face is already Meiryo and there is no other face left
  // to try.
  EXPECT_EQ(cache.GetFontHandle(2, 20, 5, 0, 0), -1);
  // Index 40 is slot 2 without edge in list 0: ten edge widths times two lists make 20 lists for
  // each slot.
  EXPECT_EQ(cache.fontLists[0 + 40][20], -1);
}

TEST_F(EngineFonts, SetFontFaceRecordsTheRequestAndItsState) {
  // State 0 stands for an empty request, 1 for an installed face and -1 for a missing one. Without
  // a usable request, a slot goes back to its configured name, as slot 2 does, or else to the
  // default face. The rows run on one cache, so the last shows that slot 4 doesn't keep the face
  // it was given just before.
  struct Case {
    int32_t slot;
    const char* name;
    int state;         // face state afterwards
    const char* face;  // the slot's face afterwards (slot 4: the system font name)
  } cases[] = {
      {4, "", 0, "Meiryo"},
      {1, "Installed", 1, "Installed"},
      {2, "Missing", -1, "Configured2"},
      {3, "Missing", -1, "Meiryo"},
      {0, "", 0, "Meiryo"},
      {4, "Installed", 1, "Installed"},
      {4, "Missing", -1, "Meiryo"},
  };
  Select({"", "", "Configured2"});
  Library().installedFaces.insert("Installed");
  for (const Case& c : cases) {
    const int resets = Library().deleteAllCalls;
    EXPECT_TRUE(GameFontHandleCache.SetFontFace(c.slot, c.name));
    const size_t slot = static_cast<size_t>(c.slot);
    // The request is kept as given, even when the face is missing and another one is used.
    EXPECT_EQ(GameSystemState.requestedFaceNames[slot], c.name);
    EXPECT_EQ(GameSystemState.faceStates[slot], c.state) << c.slot << " " << c.name;
    EXPECT_EQ(c.slot == 4 ? GameSystemState.systemFontName : GameFontHandleCache.faceNames[slot], c.face)
        << c.slot << " " << c.name;
    // Cached fonts were made with the old face, so each call drops them.
    EXPECT_EQ(Library().deleteAllCalls, resets + 1);
  }
  // A slot above 4 only starts the cache over.
  const SystemState before = GameSystemState;
  EXPECT_TRUE(GameFontHandleCache.SetFontFace(7, "Installed"));
  EXPECT_EQ(GameSystemState.requestedFaceNames, before.requestedFaceNames);
  EXPECT_EQ(GameSystemState.faceStates, before.faceStates);
}

TEST_F(EngineFonts, DefaultFaceIsTheFirstInstalledCandidateOfTheLanguage) {
  // The search asks in order and stops at the first installed face. When none is found, a fixed
  // face is taken without a check: MS UI Gothic for byte 1, Malgun Gothic for 2, Arial for 7.
  // Bytes 0 and 101 ask for the same candidate as 1, and 8 asks nothing and keeps the earlier
  // name.
  struct Case {
    int charsetByte;
    std::set<std::string> installed;
    const char* chosen;
    std::vector<std::string> asked;
  } cases[] = {
      {1, {}, "MS UI Gothic", {"Meiryo"}},
      {1, {"Meiryo"}, "Meiryo", {"Meiryo"}},
      {101, {"Meiryo"}, "Meiryo", {"Meiryo"}},
      {0, {"MS UI Gothic"}, "MS UI Gothic", {"Meiryo"}},
      {2, {}, "Malgun Gothic", {"Malgun Gothic", "Batang", "Gulim"}},
      {2, {"Gulim"}, "Gulim", {"Malgun Gothic", "Batang", "Gulim"}},
      {3, {"新細明體"}, "新細明體", {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"}},
      {4, {"SimSun", "宋体"}, "SimSun", {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun"}},
      {5, {"System"}, "System", {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System"}},
      {6, {"MS Serif"}, "MS Serif", {"Segoe UI", "Times New Roman", "MS Serif"}},
      {7, {}, "Arial", {"Segoe UI", "Times New Roman", "MS Serif"}},
      {8, {"Arial"}, "Earlier", {}},
  };
  for (const Case& c : cases) {
    InstallFakeLibrary();
    Library().installedFaces = c.installed;
    GameFontHandleCache = FontHandleCache();
    // Stands out from every candidate, so the row with byte 8 can show that the name was left
    // alone.
    GameFontHandleCache.defaultFaceName = "Earlier";
    GameBasicDataRecord.basicTexts[3] = "Configured0";
    GameBasicDataRecord.basicBytes[kCharsetByte] = static_cast<int8_t>(c.charsetByte);
    GameFontHandleCache.SelectDefaultFont();
    const FontHandleCache& cache = GameFontHandleCache;
    EXPECT_EQ(cache.defaultFaceName, c.chosen) << c.charsetByte;
    EXPECT_EQ(Library().faceQueries, c.asked) << c.charsetByte;
    // Slot 0 keeps its configured name, though it was never asked about; the empty slots 1 to 3
    // take the chosen face.
    EXPECT_EQ(cache.faceNames, (std::vector<std::string>{"Configured0", c.chosen, c.chosen, c.chosen}));
    EXPECT_EQ(GameSystemState.systemFontName, c.chosen);
    EXPECT_EQ(Library().defaultFace, c.chosen);
    EXPECT_EQ(Library().defaultFaceCharSet, 7);
    EXPECT_EQ(Library().defaultSize, 10);
    EXPECT_EQ(Library().defaultThickness, 5);
    EXPECT_EQ(cache.charSets, (std::array<int32_t, 4>{7, 7, 7, 7}));
    // 65001 is the Windows code page for UTF-8; it is the same for every language here.
    EXPECT_EQ(cache.textCodePage, 65001);
    EXPECT_EQ(Library().deleteAllCalls, 1);
    for (const std::vector<int32_t>& list : cache.fontLists) ASSERT_EQ(list, std::vector<int32_t>(500, 0));
  }
}

// The faces the test session's Wine prefix has: IPA Gothic installed, the Japanese names
// replaced by it.
TEST(EngineFontFaces, TheWinePrefixFacesAnswerTheSystemCheck) {
  SetEngineFontServices(EngineFontServices());
  EXPECT_EQ(IsFontFaceInstalledOnSystem("IPAGothic", -1), 1);
  EXPECT_EQ(IsFontFaceInstalledOnSystem("Meiryo", -1), 1);
  EXPECT_EQ(IsFontFaceInstalledOnSystem("No Such Face Anywhere", -1), 0);
  EXPECT_EQ(IsFontFaceInstalledOnSystem("", -1), 0);
  // A Windows LOGFONT holds a face name of at most 31 characters, so one of 40 can't be matched
  // and must answer 0.
  EXPECT_EQ(IsFontFaceInstalledOnSystem(std::string(40, 'x').c_str(), -1), 0);

  // This test has no fixture, so it resets the globals it relies on itself.
  GameBasicDataRecord = GameBasicData();
  GameBasicDataRecord.basicBytes[kCharsetByte] = 1;
  GameFontHandleCache = FontHandleCache();
  GameFontHandleCache.SelectDefaultFont();
  // The first candidate, found through the prefix's replacement.
  EXPECT_EQ(GameFontHandleCache.defaultFaceName, "Meiryo");
}

// Icons are real graphs of the running library, while the font calls go to the fake, where the
// reset made by LoadIcons can be counted.
class EngineIcons : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    GraphicsFixture::Session::SetUp();
    InstallFakeLibrary();
    GameFontHandleCache = FontHandleCache();
  }
  void TearDown() override {
    SetEngineFontServices(EngineFontServices());
    GraphicsFixture::Session::TearDown();
  }

  struct Icon {
    int number, width, height;
    uint32_t rgb;
  };

  // Expects exactly the given icons. The list ends at the highest number, so icon 1234 means 1235
  // entries, and numbers without an icon hold no positive handle.
  static void ExpectIcons(const std::vector<Icon>& icons, size_t listSize) {
    const FontHandleCache& cache = GameFontHandleCache;
    ASSERT_EQ(cache.iconGraphs.size(), listSize);
    // Counting all graphs catches an icon loaded under a number the test doesn't name.
    int made = 0;
    for (int32_t graph : cache.iconGraphs) made += graph > 0 ? 1 : 0;
    EXPECT_EQ(made, static_cast<int>(icons.size()));
    for (const Icon& icon : icons) {
      const size_t n = static_cast<size_t>(icon.number);
      EXPECT_EQ(cache.iconWidths[n], icon.width) << icon.number;
      EXPECT_EQ(cache.iconHeights[n], icon.height) << icon.number;
      GraphLoadSupport::ExpectColours(
          cache.iconGraphs[n], icon.width, icon.height, [&](int, int) { return icon.rgb; },
          "icon " + std::to_string(icon.number));
    }
    // The size tables have a fixed length, whatever the highest icon number is.
    EXPECT_EQ(cache.iconWidths.size(), 10000u);
  }
};

TEST_F(EngineIcons, IconListNamesTheFilesAndTheLaterOfOneNumberWins) {
  DataFolderPath = GraphicsFixture::FixtureDataFolder("iconlist");
  // Other graphs may already exist, so the checks below compare against this count.
  const int before = DiVod::GraphHandle_GetCount();
  GameFontHandleCache.LoadIcons();
  ExpectIcons({{7, 8, 9, 0xFF0000}, {12, 16, 17, 0x0000FF}, {1234, 12, 13, 0xFFFFFF}}, 1235);
  EXPECT_EQ(Library().deleteAllCalls, 1);
  // The replaced graph is gone; loading again replaces every icon graph.
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), before + 3);
  // The second load must free the first three graphs, or the count would rise to six above the
  // start.
  GameFontHandleCache.LoadIcons();
  EXPECT_EQ(DiVod::GraphHandle_GetCount(), before + 3);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EngineIcons, WithoutAListTheFolderIsSearched) {
  DataFolderPath = GraphicsFixture::FixtureDataFolder("iconfolder");
  GameFontHandleCache.LoadIcons();
  // Icon 12 is 10 by 11 and green here, unlike the 16 by 17 blue one of the list test, so a mix-up
  // of the two folders would show.
  ExpectIcons({{7, 8, 9, 0xFF0000}, {12, 10, 11, 0x00FF00}, {1234, 12, 13, 0xFFFFFF}}, 1235);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EngineIcons, IconsComeFromTheDataArchive) {
  GraphicsFixture::UseFixtureArchives();
  DataFolderPath = GraphicsFixture::FixtureDataFolder("archive");
  GameFontHandleCache.LoadIcons();
  // The same three icons as in the list test, so reading from an archive must not change the
  // result.
  ExpectIcons({{7, 8, 9, 0xFF0000}, {12, 16, 17, 0x0000FF}, {1234, 12, 13, 0xFFFFFF}}, 1235);
}

// The default services are the media library's own font calls.
class EngineFontsOnTheLibrary : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    GraphicsFixture::Session::SetUp();
    SetEngineFontServices(EngineFontServices());
    GameBasicDataRecord = GameBasicData();
    GameSystemState = SystemState();
    GameFontHandleCache = FontHandleCache();
  }
};

TEST_F(EngineFontsOnTheLibrary, TheDefaultServicesMakeRealFonts) {
  GameBasicDataRecord.basicTexts[3] = "IPAGothic";
  GameBasicDataRecord.basicBytes[kCharsetByte] = 1;
  FontHandleCache& cache = GameFontHandleCache;
  cache.SelectDefaultFont();
  EXPECT_EQ(cache.defaultFaceName, "Meiryo");
  int size = 0, thickness = 0, charSet = -1;
  wchar_t face[256] = {0};
  // Handle -2 asks about the library's default font, which SelectDefaultFont has set to size 10
  // and thickness 5.
  ASSERT_EQ(0, DiVod::Font_GetHandleInfo(face, &size, &thickness, -2, nullptr, &charSet, nullptr, nullptr));
  EXPECT_EQ(std::wstring(L"Meiryo"), face) << "the library's default font follows the engine's face";
  EXPECT_EQ(10, size);
  EXPECT_EQ(5, thickness);

  // Size 22, thickness 5, edge width 1 and mode 1; the edge and the mode together lead to the
  // antialiased edge type checked below.
  const int32_t handle = cache.GetFontHandle(0, 22, 5, 1, 1);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(1, DiVod::Font_IsValidHandle(handle));
  int type = -1, edge = -1;
  ASSERT_EQ(0, DiVod::Font_GetHandleInfo(face, &size, nullptr, handle, &type, nullptr, &edge, nullptr));
  // The font uses slot 0's configured face, not the default face Meiryo.
  EXPECT_EQ(std::wstring(L"IPAGothic"), face);
  EXPECT_EQ(22, size);
  EXPECT_EQ(DiVod::DX_FONTTYPE_ANTIALIASING_EDGE_8X8, type);
  EXPECT_EQ(1, edge);
  EXPECT_GT(DiVod::Font_GetTextWidthW(L"\x65E5\x672C", 0, -1, handle, 0), 0);

  // Handles from GetFontHandle end with a reset, so callers have to ask again instead of keeping
  // one.
  cache.ResetFontHandleCache();
  EXPECT_EQ(0, DiVod::Font_IsValidHandle(handle)) << "the reset deletes the library's fonts";
}

}  // namespace
