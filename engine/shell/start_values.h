#pragma once

// The values the start-up works out before the media library starts: the command-line tokens,
// the game's screen size snapped to a standard size, the archive a data folder's listing decides
// on, and which archives fit the memory preload budget. Plain functions, so tests give them their
// inputs directly.

#include <cstdint>
#include <string>
#include <vector>

// The command line is split into at most this many tokens of at most this many bytes.
inline constexpr size_t kCommandLineTokenLimit = 50;
inline constexpr size_t kCommandLineTokenBytes = 255;
// Only the first tokens up to this count are looked at.
inline constexpr size_t kCommandLineExaminedTokens = 40;

// The arguments of the program's whole wide command line (GetCommandLineW) as UTF-8: the program
// name is passed over as the C run-time does (a quoted name up to its closing quote, else up to
// the first blank), then the blanks after it. Read wide, a data folder named in any script keeps
// its name whatever the system's code page.
std::string CommandLineArguments(const wchar_t* commandLine);

// The whitespace-separated tokens of the command line: at most kCommandLineTokenLimit, each cut
// to kCommandLineTokenBytes (the rest of a longer token and any further token are dropped).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

struct CommandLineChoices {
  bool testPlay = false;
  bool debugWindow = false;
  std::string dataFolder = "Data/";
};
// Examines the first kCommandLineExaminedTokens tokens up to the first missing one:
// "Test_Of_Main" turns test play on, "Use_Debug_Window" asks for the debug window, "-f" makes the
// next token (empty when there is none) plus "/" the data folder and skips it.
CommandLineChoices ReadCommandLineChoices(const std::vector<std::string>& tokens);

struct ScreenValues {
  int32_t width = 640;   // the game's own size, snapped when asked
  int32_t height = 480;
  int32_t scale = 1;     // 2 for a 320 x 240 game
};
// The game size with snapping to the nearest standard size (the first of equal distance).
ScreenValues ComputeScreenValues(int32_t width, int32_t height, bool snapToStandardSize);

// The frame step of a frame rate: 60 / rate, a rate below 1 counting as 1, never below 1.
int32_t FrameStepOfRate(int32_t framesPerSecond);

// One file of a data folder's archive listing with its probe code.
struct ListedArchive {
  std::string name;
  int32_t code = 0;
};
// What the listing decides: the format code (0 when no archive probed), the archive it names
// (the last one that probed as an archive) and, when the start must end, the message kind and
// the names it shows.
enum class ListingStop { None, TwoKinds, TooOld, UnknownVersion };
struct ListingDecision {
  int32_t code = 0;
  std::string lastArchive;
  ListingStop stop = ListingStop::None;
  std::string firstName;
  std::string secondName;
};
// Files that are not archives (-2) do not decide; an archive of code 10 after one of 11 (or the
// other way round) stops with both names, one of code 9 or -3 stops with its name.
ListingDecision DecideListedArchives(const std::vector<ListedArchive>& listing);

// Archives at or above this size are never preloaded.
inline constexpr int64_t kPreloadSizeLimit = 134217728;
inline constexpr int64_t kPreloadBudgetLimit = 3145728000;
// 0.6 of the available physical memory, at most kPreloadBudgetLimit.
int64_t PreloadBudget(uint64_t availableBytes);
// True when an archive of this size is preloaded with the budget left.
bool PreloadFits(int64_t size, int64_t budget);

// The single archive of a data folder, relative to the game folder: the folder without its final
// "/" plus the extension ("Data/" gives "Data.zorv", "Game/Data/" gives "Game/Data.zorv"). The
// probe and the preload both use it, so a nested folder is preloaded under the probed path.
std::string SingleArchiveName(const std::string& dataFolder, const std::string& extension);
