// The start-up's values worked out from the command line, the game data, a data folder's listing
// and the memory figure.
#include "engine/shell/start_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two limits meet here: a token counts only by its position in the line, and the token after -f is
// taken as a folder name whatever it says. So "-f Test_Of_Main" yields the folder "Test_Of_Main/"
// and leaves test play off.
TEST(StartValues, CommandLineTokens) {
  // 39 fillers put Test_Of_Main at position 40, the last one still looked at; the 40 fillers of
  // fortyOne move it to position 41, where it is ignored.
  std::vector<std::string> forty(39, "x");
  forty.push_back("Test_Of_Main");
  std::vector<std::string> fortyOne(40, "x");
  fortyOne.push_back("Test_Of_Main");
  // A space follows each token, the last one too, so the long lines also end in a separator.
  auto join = [](const std::vector<std::string>& tokens) {
    std::string line;
    for (const std::string& token : tokens) line += token + " ";
    return line;
  };
  const struct Case {
    const char* name;
    std::string line;
    bool testPlay;
    std::string dataFolder;
  } cases[] = {
      {"an empty line keeps the defaults", "", false, "Data/"},
      {"-f names the data folder", "-f Game2 Test_Of_Main", true, "Game2/"},
      {"-f as the last token gives \"/\"", "Test_Of_Main -f", true, "/"},
      {"Test_Of_Main as the 40th token is seen", join(forty), true, "Data/"},
      {"Test_Of_Main as the 41st token is not", join(fortyOne), false, "Data/"},
      {"the token after -f is skipped", "-f Test_Of_Main", false, "Test_Of_Main/"},
      {"tabs and repeated spaces separate", "  \tTest_Of_Main\t\t-f\tMine  ", true, "Mine/"},
  };
  for (const Case& c : cases) {
    const CommandLineChoices choices = ReadCommandLineChoices(SplitCommandLine(c.line));
    EXPECT_EQ(choices.testPlay, c.testPlay) << c.name;
    EXPECT_EQ(choices.dataFolder, c.dataFolder) << c.name;
  }
}

// The whole wide command line without the program's name, as UTF-8: a data folder named outside
// the system's code page arrives whole.
TEST(StartValues, TheWideCommandLineGivesItsArgumentsAsUtf8) {
  // An unquoted program name ends at the first space or tab, a quoted one at its closing quote,
  // even when the arguments follow without a space, as in the third row. A quote that never closes
  // takes the whole line, which leaves no arguments. Spaces and tabs before the first argument are
  // dropped.
  const struct Case {
    const wchar_t* line;
    const char* arguments;
  } cases[] = {
      {L"Game.exe -f \u30c7\u30fc\u30bf", "-f \u30c7\u30fc\u30bf"},
      {L"\"C:\\My Games\\Game.exe\"  Test_Of_Main", "Test_Of_Main"},
      {L"\"C:\\a b\\Game.exe\"-f x", "-f x"},
      {L"Game.exe", ""},
      {L"\"unclosed name", ""},
      {L"Game.exe\t\t-f \u00e9t\u00e9", "-f \u00e9t\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineArguments(c.line), c.arguments);
  // The whole chain from wide line to folder name: each of the three characters becomes three
  // UTF-8 bytes, U+30C7 for one e3 83 87, and the slash is appended after the ninth byte.
  EXPECT_EQ(ReadCommandLineChoices(SplitCommandLine(CommandLineArguments(L"G.exe -f \u30c7\u30fc\u30bf"))).dataFolder,
            "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf/");
  // A null line is accepted and gives the same result as a line without arguments.
  EXPECT_EQ(CommandLineArguments(nullptr), "");
}

TEST(StartValues, LongTokensAndManyTokensAreCutNotOverrun) {
  // Of the 300 characters 255 are kept and the other 45 are dropped. They must not turn into a
  // token of their own, which is why the count stays 3 and "b" is still the token after the long
  // one.
  const std::string long300(300, 'a');
  std::vector<std::string> tokens = SplitCommandLine("-f " + long300 + " b");
  ASSERT_EQ(tokens.size(), 3U);
  EXPECT_EQ(tokens[1], std::string(255, 'a'));
  EXPECT_EQ(tokens[2], "b");
  EXPECT_EQ(ReadCommandLineChoices(tokens).dataFolder, std::string(255, 'a') + "/");
  std::string many;
  // Tokens t0 to t59 are offered and the first 50 kept, so the last is t49. This limit of the
  // splitting is separate from the 40 positions in which Test_Of_Main is recognised.
  for (int i = 0; i < 60; ++i) many += "t" + std::to_string(i) + " ";
  tokens = SplitCommandLine(many);
  ASSERT_EQ(tokens.size(), 50U);
  EXPECT_EQ(tokens.back(), "t49");
}

TEST(StartValues, ScreenSizeSnappingAndScale) {
  // The scale follows from the resulting size, not from the requested one: 330 x 250 gets scale 2
  // only when snapping turns it into 320 x 240, while a requested 320 x 240 gets it without
  // snapping.
  const struct Case {
    const char* name;
    int32_t width, height;
    bool snap;
    int32_t outWidth, outHeight, scale;
  } cases[] = {
      {"330 x 250 snaps to 320 x 240 at scale 2", 330, 250, true, 320, 240, 2},
      {"330 x 250 without snapping stays", 330, 250, false, 330, 250, 1},
      {"320 x 240 is scale 2 without snapping", 320, 240, false, 320, 240, 2},
      {"851 x 480 is nearer 848 than 854 (3 against 3: the first wins)", 851, 480, true, 848, 480, 1},
      {"1280 x 740 snaps to 1280 x 720", 1280, 740, true, 1280, 720, 1},
      {"2000 x 2000 snaps to the largest", 2000, 2000, true, 1280, 960, 1},
      {"640 x 480 stays", 640, 480, true, 640, 480, 1},
  };
  for (const Case& c : cases) {
    const ScreenValues values = ComputeScreenValues(c.width, c.height, c.snap);
    EXPECT_EQ(values.width, c.outWidth) << c.name;
    EXPECT_EQ(values.height, c.outHeight) << c.name;
    EXPECT_EQ(values.scale, c.scale) << c.name;
  }
}

TEST(StartValues, FrameStep) {
  const struct Case {
    // The step is 60 divided by the rate in whole numbers and at least 1: 45 gives 1, 15 gives 4,
    // and 61 or 120 would give 0 and are raised to 1. Rates of 0 and below count as 1, which gives
    // 60 and avoids a division by zero.
    int32_t rate, step;
  } cases[] = {{0, 60}, {-5, 60}, {1, 60}, {30, 2}, {45, 1}, {60, 1}, {61, 1}, {120, 1}, {20, 3}, {15, 4}};
  for (const Case& c : cases) EXPECT_EQ(FrameStepOfRate(c.rate), c.step) << c.rate << " fps";
}

TEST(StartValues, DataFolderListingDecision) {
  // Code -2 marks a file that is passed over wherever it stands: it neither replaces the last
  // archive nor counts as a second kind. Two different valid codes, 10 and 11, stop the start,
  // while 10 twice does not.
  const struct Case {
    const char* name;
    std::vector<ListedArchive> listing;
    int32_t code;
    std::string archive;
    ListingStop stop;
    std::string first, second;
  } cases[] = {
      {"no archive gives 0", {}, 0, "", ListingStop::None, "", ""},
      {"one kind decides by its last archive", {{"a.zorv", 10}, {"b.zorv", 10}}, 10, "b.zorv", ListingStop::None, "", ""},
      {"a stray file after a valid archive does not decide",
       {{"a.zorv", 11}, {"stray.zorv", -2}}, 11, "a.zorv", ListingStop::None, "", ""},
      {"only stray files give 0", {{"stray.zorv", -2}}, 0, "", ListingStop::None, "", ""},
      {"kinds 0 and 300 stop naming both in listing order",
       {{"k0.zorv", 10}, {"x.zorv", -2}, {"k300.zorv", 11}}, 0, "", ListingStop::TwoKinds, "k0.zorv", "k300.zorv"},
      {"a too old archive stops", {{"a.zorv", 10}, {"old.zorv", 9}}, 9, "", ListingStop::TooOld, "old.zorv", ""},
      {"an unknown kind stops", {{"u.zorv", -3}}, -3, "", ListingStop::UnknownVersion, "u.zorv", ""},
  };
  for (const Case& c : cases) {
    const ListingDecision decision = DecideListedArchives(c.listing);
    EXPECT_EQ(decision.stop, c.stop) << c.name;
    // Code and last archive matter only when the listing is accepted; for a stop the rows are
    // compared by the reason and the names to report.
    if (c.stop == ListingStop::None) {
      EXPECT_EQ(decision.code, c.code) << c.name;
      EXPECT_EQ(decision.lastArchive, c.archive) << c.name;
    }
    EXPECT_EQ(decision.firstName, c.first) << c.name;
    EXPECT_EQ(decision.secondName, c.second) << c.name;
  }
}

TEST(StartValues, PreloadBudget) {
  // 125829120 is 120 MiB, three fifths of the 200 MiB given. Three fifths of 64 GiB would be far
  // above the limit, so that figure is cut to kPreloadBudgetLimit.
  constexpr int64_t kMiB = 1024 * 1024;
  EXPECT_EQ(PreloadBudget(200 * kMiB), 125829120);
  EXPECT_EQ(PreloadBudget(uint64_t{64} << 30), kPreloadBudgetLimit);
  EXPECT_EQ(PreloadBudget(0), 0);
  // The budget the start-up's preload (archive_preload_test) takes each archive from.
  const struct Case {
    // The size must be above 0 and strictly below the budget. After the first archive 120 - 100 =
    // 20 MiB remain, too little for one of 30 MiB.
    const char* name;
    int64_t size, budget;
    bool fits;
  } cases[] = {
      {"100 MiB fits 200 MiB of memory", 100 * kMiB, 125829120, true},
      {"30 MiB does not fit what 100 MiB left", 30 * kMiB, 125829120 - 100 * kMiB, false},
      {"128 MiB is never preloaded", 128 * kMiB, kPreloadBudgetLimit, false},
      {"just below 128 MiB is", 128 * kMiB - 1, kPreloadBudgetLimit, true},
      {"an empty file is not", 0, kPreloadBudgetLimit, false},
      {"a size equal to the budget is not", 10, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PreloadFits(c.size, c.budget), c.fits) << c.name;
}

// The folder's trailing slash gives way to the extension, and parent folders stay in front. A
// folder of "/", which is what a final -f produces, leaves nothing but the extension.
TEST(StartValues, SingleArchiveNameFollowsTheProbe) {
  EXPECT_EQ(SingleArchiveName("Data/", ".zorv"), "Data.zorv");
  EXPECT_EQ(SingleArchiveName("Game/Data/", ".zorv"), "Game/Data.zorv");
  EXPECT_EQ(SingleArchiveName("/", ".zorv"), ".zorv");
}

}  // namespace
