// Picture image maintenance against graphics calls this test answers: the per-frame purge of
// given-up images, the refresh of one image into the pictures showing it, the order of the
// graphics reload, a picture's source text and the clipboard hot key (read back from Wine's
// clipboard).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

// Whole images numbered from 1000, cells and targets from 5000; deletions recorded.
struct FakeGraphs {
  std::set<std::string> files;
  std::vector<std::string> loads;
  std::vector<int32_t> deleted;
  std::vector<std::vector<int32_t>> filtersApplied;  // graph, then the filter type and arguments
  // The two counters start far apart so that a handle tells its own kind: below 5000 is a loaded
  // image, from 5000 on a cell or filter target.
  int32_t nextImage = 1000;
  int32_t nextCell = 5000;
};

FakeGraphs& Fake() {
  static FakeGraphs fake;
  return fake;
}

// Each load gets a new number, even for a path loaded before, so a reload shows up both in the log
// and as a changed handle.
int32_t FakeLoad(const std::string& path) {
  Fake().loads.push_back(path);
  return Fake().nextImage++;
}
// Logs the bytes as if they were a path. SetUp fills each image file with its own name, so the log
// still tells which image was loaded.
int32_t FakeLoadMemory(const std::vector<uint8_t>& bytes) { return FakeLoad(std::string(bytes.begin(), bytes.end())); }
int32_t FakeDerive(int32_t, int32_t, int32_t, int32_t, int32_t) { return Fake().nextCell++; }
int32_t FakeDelete(int32_t graph) {
  Fake().deleted.push_back(graph);
  return 0;
}
int32_t FakeSize(int32_t, int32_t* width, int32_t* height) {
  *width = 64;
  *height = 64;
  return 0;
}
// Flattens a call into one list: index 0 is the graph, index 1 the filter type, and the arguments
// follow.
int32_t FakeFilter(int32_t graph, const PictureGraphFilter& filter) {
  std::vector<int32_t> applied{graph, filter.type};
  applied.insert(applied.end(), filter.arguments.begin(), filter.arguments.end());
  Fake().filtersApplied.push_back(applied);
  return 0;
}
int32_t FakeTarget(int32_t, int32_t, int32_t) { return Fake().nextCell++; }
int32_t FakeCopy(int32_t, int32_t) { return 0; }
int32_t HardwareMode() { return 0; }

// A text code run as the text conversion stores it: the start byte, the run length, the code, its
// argument.
const std::string kCodeRun("\x01\x03\x05\x02", 4);

// The handle still belongs to the clipboard, so it is not freed, and the text must be copied
// before the unlock and close. A clipboard without text gives an empty string, which differs from
// the marker for one that could not be opened.
std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "<not opened>";
  HANDLE data = GetClipboardData(CF_TEXT);
  if (data != nullptr) {
    const char* bytes = static_cast<const char*>(GlobalLock(data));
    if (bytes != nullptr) text = bytes;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const std::string& text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  // The clipboard needs a movable block, and the extra byte holds the terminator. Once
  // SetClipboardData has accepted the block the system owns it, which is why it is not freed here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

// Runs the real picture list and image cache on top of the fake graphics calls, with real files in
// a temporary data folder. The settings and filter calls that it replaces are saved in SetUp and
// put back in TearDown.
class PictureImageMaintenanceTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    // The instance is static, so without this reset the handle numbers and logs of the previous
    // test would carry over.
    Fake() = FakeGraphs();
    for (const char* name : {"a.png", "b.png", "FACE.PNG"}) {
      DataTest::WriteBytes(temp_.path() / "Data" / name, std::vector<uint8_t>(name, name + strlen(name)));
    }
    DataFolderPath = temp_.Text() + "Data\\";
    PictureGraphCalls calls;
    calls.loadFile = FakeLoad;
    calls.loadFromMemory = FakeLoadMemory;
    calls.derive = FakeDerive;
    calls.deleteGraph = FakeDelete;
    calls.getSize = FakeSize;
    SetPictureGraphCalls(calls);
    PictureFilterCalls filters;
    filters.applyFilter = FakeFilter;
    filters.createTarget = FakeTarget;
    filters.copyInto = FakeCopy;
    filters.softMode = HardwareMode;
    previousFilters_ = SetPictureFilterCalls(filters);
    InstallPictureImageMaintenance();
    previousIni_ = GameIni;
  }
  void TearDown() override {
    GameIni = previousIni_;
    // -1 means that no choice is selected; the clipboard test moves the cursor and would otherwise
    // leave it set.
    GameRuntimeState.choiceCursorPosition = -1;
    SetPictureFilterCalls(previousFilters_);
    PictureTestBase::TearDown();
  }

  // One division each way makes the picture a single cell.
  static PictureShowRequest Image(const std::string& source) {
    PictureShowRequest request;
    request.source = source;
    request.divisionsX = 1;
    request.divisionsY = 1;
    return request;
  }

  // Compares the exact spelling, so a test can also see in which letter case a name is cached.
  static bool Cached(const std::string& name) {
    const auto& names = GamePictureImageCache.names;
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  DataTest::TempFolder temp_;
  PictureFilterCalls previousFilters_;
  GameIniSettings previousIni_;
};

TEST_F(PictureImageMaintenanceTest, PurgeKeepsWhatAnotherPictureShows) {
  // A cut of a.png shows a.png as much as the whole image does.
  const std::string whole = "a.png", cut = "<CUT/X0-10/Y0-10>a.png";
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::string>> shown;  // pictures and their sources of a.png
    // Picture numbers start at 1 in these rows, so 0 here or in switched means that the step is
    // left out.
    int32_t erased;                                      // erased at once
    int32_t switched;                                    // shown again from switchedTo
    std::string switchedTo;
    bool kept;
  };
  const Case cases[] = {
      {"the only picture showing it is erased", {{1, whole}}, 1, 0, "", false},
      {"one of two pictures showing it is erased", {{1, whole}, {2, whole}}, 1, 0, "", true},
      {"one switches away while the other still shows it", {{1, whole}, {2, whole}}, 0, 1, "b.png", true},
      {"the only picture switches away", {{1, whole}}, 0, 1, "b.png", false},
      {"the whole image is erased beside a cut of it", {{1, cut}, {2, whole}}, 2, 0, "", true},
      {"a cut is erased beside the whole image", {{1, cut}, {2, whole}}, 1, 0, "", true},
      {"the only picture, a cut, is erased", {{1, cut}}, 1, 0, "", false},
      {"the only picture switches from the whole image to a cut of it", {{1, whole}}, 0, 1, cut, true},
      {"the only picture switches from a cut to the whole image", {{1, cut}}, 0, 1, whole, true},
      {"the only picture, a cut, switches away", {{1, cut}}, 0, 1, "b.png", false},
  };
  for (const Case& c : cases) {
    // Each row starts with no pictures and an empty cache, so a.png is the first image cached and
    // its graph is found at index 0 below.
    ClearPictures(true);
    GamePictureImageCache = PictureImageCache();
    for (const auto& [number, source] : c.shown) ShowPicture(number, number, Image(source));
    ASSERT_TRUE(Cached(whole)) << c.what;
    const int32_t graph = GamePictureImageCache.graphs[0];
    // Drops the deletions made while clearing up and showing, so that only those caused by the
    // row's own step are judged.
    Fake().deleted.clear();
    if (c.erased != 0) ErasePicture(*GamePictureList.Find(c.erased), 0, 0, kPictureKeepColour);
    if (c.switched != 0) ShowPicture(c.switched, c.switched, Image(c.switchedTo));
    // Erasing or switching comes first and the update second, because the purge belongs to the
    // frame update. For two pictures on a.png with picture 1 erased, picture 2 still shows it, so
    // the image must survive this call.
    UpdateAllPictures();
    EXPECT_EQ(Cached(whole), c.kept) << c.what;
    // Cache entry and graph must go together: a kept name with a deleted graph would draw from a
    // dead handle, and a dropped name with a living graph would leak it.
    const bool deleted = std::find(Fake().deleted.begin(), Fake().deleted.end(), graph) != Fake().deleted.end();
    EXPECT_EQ(deleted, !c.kept) << c.what;
    // What is still shown keeps graphs that were not deleted.
    for (const PictureRecord& record : GamePictureList.records) {
      // A released record no longer shows anything, so its cells may have been deleted.
      if (record.released != 0) continue;
      for (const int32_t cell : record.splitGraphs)
        EXPECT_EQ(std::find(Fake().deleted.begin(), Fake().deleted.end(), cell), Fake().deleted.end())
            << c.what;
    }
    // The cache keeps parallel lists joined by index, so a purge has to remove the same position
    // from each one.
    EXPECT_EQ(GamePictureImageCache.names.size(), GamePictureImageCache.cellLists.size()) << c.what;
    EXPECT_EQ(GamePictureImageCache.names.size(), GamePictureImageCache.cellWidths.size()) << c.what;
    // The work lists of the purge must be empty after the update, or the next frame would handle
    // the same pictures again.
    EXPECT_TRUE(GamePictureImageCache.releasedImages.empty()) << c.what;
    EXPECT_TRUE(GamePictureImageCache.releasingPictures.empty()) << c.what;
  }
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(PictureImageMaintenanceTest, CutPicturesShownAndErasedOverAndOverKeepNoImage) {
  Fake().loads.clear();
  Fake().deleted.clear();
  for (int32_t round = 0; round < 50; ++round) {
    ShowPicture(1, 1, Image("<CUT/X0-10/Y0-10>a.png"));
    ErasePicture(*GamePictureList.Find(1), 0, 0, kPictureKeepColour);
    UpdateAllPictures();
    // Checked in every round, so a leftover entry is caught in the round that made it.
    EXPECT_TRUE(GamePictureImageCache.names.empty()) << round;
  }
  // Every image loaded was given back (the whole images are numbered from 1000).
  const auto images =
      std::count_if(Fake().deleted.begin(), Fake().deleted.end(), [](int32_t g) { return g < 5000; });
  // Each round loads the source of the cut once and must delete it once: 50 loads, and 50 deleted
  // handles below 5000. Deleted cells are numbered from 5000 and are not counted.
  EXPECT_EQ(static_cast<size_t>(images), Fake().loads.size());
  EXPECT_EQ(Fake().loads.size(), 50u);
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(PictureImageMaintenanceTest, AThousandPicturesWithAHundredErasesInOneFrame) {
  // Pictures 1 .. 1000; picture n shows image n % 200, so images 0 .. 99 are shown by pictures
  // n and n + 200, n + 400, ...; the erased pictures 1 .. 100 leave every image still shown.
  // Then each of 100 single-picture images (1001 .. 1100) is erased.
  std::vector<std::string> names;
  for (int32_t image = 0; image < 300; ++image) {
    names.push_back("p" + std::to_string(image) + ".png");
    DataTest::WriteBytes(temp_.path() / "Data" / names.back(), {'x'});
  }
  // The remainder wraps around, so picture 200 shows image 0 and picture 201 shows image 1. Each
  // of images 0 to 199 has five pictures.
  for (int32_t number = 1; number <= 1000; ++number) ShowPicture(number, number, Image(names[number % 200]));
  // Picture 1001 shows image 200 and picture 1100 shows image 299, one picture per image, which
  // makes 300 cached images in all.
  for (int32_t number = 1001; number <= 1100; ++number) ShowPicture(number, number, Image(names[number - 801]));
  ASSERT_EQ(GamePictureImageCache.names.size(), 300u);
  // Image 1 loses picture 1 but keeps 201, 401, 601 and 801, so this batch may free no image. The
  // next batch takes the only picture of images 200 to 249.
  for (int32_t number = 1; number <= 50; ++number)
    ErasePicture(*GamePictureList.Find(number), 0, 0, kPictureKeepColour);
  for (int32_t number = 1001; number <= 1050; ++number)
    ErasePicture(*GamePictureList.Find(number), 0, 0, kPictureKeepColour);
  UpdateAllPictures();
  // 300 images less the 50 that lost their only picture. The records fall from 1100 to 1000, since
  // both batches of 50 pictures are removed.
  EXPECT_EQ(GamePictureImageCache.names.size(), 250u);
  for (int32_t image = 200; image < 250; ++image) EXPECT_FALSE(Cached(names[image])) << image;
  for (int32_t image = 0; image < 200; ++image) EXPECT_TRUE(Cached(names[image])) << image;
  EXPECT_EQ(GamePictureList.records.size(), 1000u);
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(PictureImageMaintenanceTest, RefreshMatchesAnyCaseAndFiltersAgainInOrder) {
  ShowPicture(1, 1, Image("FACE.PNG"));
  ShowPicture(2, 2, Image("a.png"));
  PictureRecord& face = *GamePictureList.Find(1);
  AddPictureFilter(face, kFilterInvert, 0, 0, 0, 0);
  AddPictureFilter(face, kFilterLevels, 10, 200, 30, 250);
  // A filtered picture draws into a target of its own, effectScreen, while savedGraph keeps the
  // shared image from the cache. The refresh has to replace both.
  const int32_t oldTarget = face.effectScreen;
  const int32_t oldShared = face.savedGraph;
  ASSERT_NE(oldTarget, -1);
  Fake().deleted.clear();
  Fake().filtersApplied.clear();
  Fake().loads.clear();
  // The name is given in lower case although the cache holds FACE.PNG; the entry keeps its
  // upper-case spelling after the reload.
  EXPECT_TRUE(RefreshPictureImage("face.png"));
  EXPECT_NE(std::find(Fake().deleted.begin(), Fake().deleted.end(), oldTarget), Fake().deleted.end());
  EXPECT_NE(std::find(Fake().deleted.begin(), Fake().deleted.end(), oldShared), Fake().deleted.end());
  ASSERT_EQ(Fake().loads.size(), 1u) << "the image is loaded once again";
  EXPECT_TRUE(Cached("FACE.PNG"));
  EXPECT_NE(face.effectScreen, -1);
  EXPECT_NE(face.effectScreen, oldTarget);
  EXPECT_NE(face.savedGraph, oldShared) << "the refreshed image is shown";
  // Both filters must run again in the order they were added, invert before levels, since swapping
  // them would change the resulting image.
  ASSERT_EQ(Fake().filtersApplied.size(), 2u);
  EXPECT_EQ(Fake().filtersApplied[0][1], PictureFilterFor({kFilterInvert, 0, 0, 0, 0}).type);
  EXPECT_EQ(Fake().filtersApplied[1][1], PictureFilterFor({kFilterLevels, 10, 200, 30, 250}).type);
  EXPECT_EQ(Fake().filtersApplied[1][0], face.effectScreen);
  // The filters are applied again without being added again; otherwise the list would grow to four
  // and keep growing with each refresh.
  EXPECT_EQ(face.filters.size(), 2u);
  // FACE.PNG was cached first, so a.png stood second. Finding its graph at index 0 now means that
  // the refresh removed the old entry and put the reloaded one behind it.
  EXPECT_EQ(GamePictureList.Find(2)->graph, GamePictureImageCache.graphs[0]) << "a.png untouched";
  EXPECT_TRUE(RefreshPictureImage("missing.png")) << "a name absent from the cache changes nothing";
  EXPECT_TRUE(TakeErrorBoxes().empty());
}

TEST_F(PictureImageMaintenanceTest, SourceTextOfTextFileAndMissingPictures) {
  ShowPicture(3, 3, Image("a.png"));
  ShowPicture(5, 5, Image("b.png"));
  PictureRecord& text = *GamePictureList.Find(5);
  // Marking the record as text by hand makes its renderer source the answer instead of the file
  // name b.png it was shown with.
  text.isText = 1;
  text.renderer.source = "\\c[2]Hello";
  EXPECT_EQ(GetPictureSourceText(3), "a.png");
  EXPECT_EQ(GetPictureSourceText(5), "\\c[2]Hello") << "text codes as stored";
  // Covers a gap between shown pictures, zero, a negative number, the number just past the last
  // picture and one far beyond it.
  for (int32_t missing : {4, 0, -1, 6, 100000}) EXPECT_EQ(GetPictureSourceText(missing), "<<NotFound>>") << missing;
}

TEST_F(PictureImageMaintenanceTest, RestoreRunsItsStepsInOrderWithItsMode) {
  // Static storage lets the lambdas below write to the list without capturing it; it also survives
  // the test, hence the clear that follows.
  static std::vector<std::string> calls;
  calls.clear();
  GraphicsRestoreSteps steps;
  steps.loadChoiceWindowGraphics = [] { calls.push_back("choice"); };
  steps.loadMessageCursor = [] { calls.push_back("cursor"); };
  steps.reloadGraphicCache = [](int32_t mode) { calls.push_back("cache " + std::to_string(mode)); };
  steps.loadIcons = [] { calls.push_back("icons"); };
  steps.reloadPictureGraphics = [](int32_t mode) { calls.push_back("pictures " + std::to_string(mode)); };
  steps.createWorkScreens = [] { calls.push_back("screens"); };
  steps.reloadTransitionRule = [] { calls.push_back("rule"); };
  const GraphicsRestoreSteps previous = SetGraphicsRestoreSteps(steps);
  // Set to false first, so that the true expected below can only come from the restore.
  GameRuntimeState.tileImagesChanged = false;
  OnGraphicsRestored();
  EXPECT_EQ(calls, (std::vector<std::string>{"choice", "cursor", "cache 0", "icons", "pictures 0", "screens", "rule"}));
  EXPECT_TRUE(GameRuntimeState.tileImagesChanged);
  calls.clear();
  // The same steps run after a reset, but the cache and picture reloads, third and fifth in the
  // order, now receive mode 1 instead of 0.
  RestoreGraphicsAfterReset();
  EXPECT_EQ(calls[2], "cache 1");
  EXPECT_EQ(calls[4], "pictures 1");
  // The steps are installed globally, and these write to this test's list, so the earlier ones go
  // back before the test ends.
  SetGraphicsRestoreSteps(previous);
  GameRuntimeState.tileImagesChanged = false;
}

TEST_F(PictureImageMaintenanceTest, ClipboardKeyCopiesTheChoiceOrTheTopmostTextPicture) {
  // The two numbers are a range: this one call shows pictures 1 and 2, which are both looked up
  // next.
  ShowPicture(1, 2, Image("a.png"));
  for (int32_t number : {1, 2}) {
    PictureRecord& record = *GamePictureList.Find(number);
    record.isText = 1;
    // Code runs stand before and inside the word, so the expected "upper" requires each run to be
    // cut out and the rest joined.
    record.renderer.source = number == 1 ? "lower" : kCodeRun + "up" + kCodeRun + "per";
    // Set by hand because no frame is drawn here; a picture whose last opacity is 0 does not count
    // as shown.
    record.lastOpacity = 255;
  }
  struct Case {
    const char* what;
    int32_t f2, clipboard, cursor;
    const char* expected;
  };
  // Both switches must be on for a copy. The cursor counts from 0, so 2 picks the third choice,
  // and a selected choice wins over the text pictures.
  const Case cases[] = {
      {"F2 switch off", 0, 1, -1, "before"},
      {"clipboard switch off", 1, 0, 2, "before"},
      {"a choice is selected", 1, 1, 2, "third"},
      {"no choice: the topmost text picture", 1, 1, -1, "upper"},
  };
  for (const Case& c : cases) {
    // A known text goes in first, so a row that must copy nothing can be told from one that copied
    // an empty text.
    SetClipboardText("before");
    GameIni.SelectedText_to_ClipBoard_F2 = c.f2;
    GameIni.ClipBoard_Use = c.clipboard;
    GameRuntimeState.choiceTexts = {"first", "second", kCodeRun + "third"};
    GameRuntimeState.choiceCursorPosition = c.cursor;
    FindShownTextPicture();
    EXPECT_EQ(ClipboardText(), c.expected) << c.what;
  }
  // The last row left both switches on and the cursor at -1, so these calls still look for a text
  // picture. With picture 2 transparent, the search goes down to picture 1.
  GamePictureList.Find(2)->lastOpacity = 0;
  SetClipboardText("before");
  FindShownTextPicture();
  EXPECT_EQ(ClipboardText(), "lower") << "a picture drawn transparent is passed over";
  GamePictureList.Find(1)->lastOpacity = 0;
  SetClipboardText("before");
  FindShownTextPicture();
  EXPECT_EQ(ClipboardText(), "before") << "nothing shown: nothing copied";
}

}  // namespace
