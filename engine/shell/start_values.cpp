/*
 * Turns what the start-up is given (command line, screen size, frame rate, archive listing, free
 * memory) into values to run with. The text from CommandLineArguments suits SplitCommandLine,
 * whose tokens ReadCommandLineChoices examines; the data folder found there is in the form
 * SingleArchiveName expects. No state is kept between calls.
 */
#include "engine/shell/start_values.h"

#include <algorithm>
#include <cstdlib>

#include "engine/data/text_conversion.h"

namespace {

struct StandardSize {
  int32_t width;
  int32_t height;
};
constexpr StandardSize kStandardSizes[] = {{320, 240}, {640, 480},  {800, 600},  {848, 480},
                                           {854, 480}, {960, 720},  {960, 540},  {1024, 768},
                                           {1024, 576}, {1280, 960}, {1280, 720}};
constexpr int32_t kNoDistance = 99999;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string CommandLineArguments(const wchar_t* commandLine) {
  if (commandLine == nullptr) return std::string();
  const wchar_t* at = commandLine;
  // A quoted program name may hold blanks: "C:\My Game\a.exe" -f X gives -f X. Without a closing
  // quote the whole line counts as the name and the result is empty.
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return WideToUtf8(at);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < commandLine.size() && tokens.size() < kCommandLineTokenLimit) {
    while (i < commandLine.size() && IsSpace(commandLine[i])) ++i;
    // Blanks at the end of the line lead here; without the break they would add an empty token.
    if (i == commandLine.size()) break;
    const size_t start = i;
    while (i < commandLine.size() && !IsSpace(commandLine[i])) ++i;
    // By now i is past the whole word, so the part cut off is not taken for another token.
    tokens.push_back(commandLine.substr(start, std::min(i - start, kCommandLineTokenBytes)));
  }
  return tokens;
}

CommandLineChoices ReadCommandLineChoices(const std::vector<std::string>& tokens) {
  CommandLineChoices choices;
  const size_t examined = std::min(tokens.size(), kCommandLineExaminedTokens);
  for (size_t i = 0; i < examined && !tokens[i].empty(); ++i) {
    if (tokens[i] == "Test_Of_Main") choices.testPlay = true;
    if (tokens[i] == "Use_Debug_Window") choices.debugWindow = true;
    if (tokens[i] == "-f") {
      // The token after it counts as empty when the line ends here.
      choices.dataFolder = (i + 1 < tokens.size() ? tokens[i + 1] : std::string()) + "/";
      // The folder name is not examined as a choice itself: "-f Test_Of_Main" sets the folder
      // "Test_Of_Main/" and leaves test play off.
      ++i;
    }
  }
  return choices;
}

ScreenValues ComputeScreenValues(int32_t width, int32_t height, bool snapToStandardSize) {
  ScreenValues values;
  values.width = width;
  values.height = height;
  if (snapToStandardSize) {
    int64_t best = kNoDistance;
    for (const StandardSize& size : kStandardSizes) {
      // Widths and heights are subtracted in 64 bits, so extreme sizes cannot overflow. For 816 x
      // 624 the size 800 x 600 is 16 + 24 = 40 away and wins. A size at least kNoDistance from
      // every entry stays unsnapped.
      const int64_t distance = std::llabs(int64_t{size.width} - width) + std::llabs(int64_t{size.height} - height);
      if (distance < best) {
        best = distance;
        values.width = size.width;
        values.height = size.height;
      }
    }
  }
  // Judged after the snap: 330 x 250 becomes 320 x 240 with scale 2 when snapped, but keeps scale
  // 1 otherwise.
  values.scale = values.width == 320 && values.height == 240 ? 2 : 1;
  return values;
}

// The inner limit prevents a division by zero, the outer one a step of 0: rate 30 gives 2, 40
// gives 1, 120 gives 1 and 0 gives 60.
int32_t FrameStepOfRate(int32_t framesPerSecond) { return std::max(1, 60 / std::max(1, framesPerSecond)); }

ListingDecision DecideListedArchives(const std::vector<ListedArchive>& listing) {
  constexpr int32_t kPlain = 10;
  constexpr int32_t kKind300 = 11;
  constexpr int32_t kOldVersion = 9;
  constexpr int32_t kUnknownKind = -3;
  ListingDecision decision;
  const ListedArchive* firstKind = nullptr;
  for (const ListedArchive& file : listing) {
    if (file.code == kPlain || file.code == kKind300) {
      // Later archives are compared with the first one found. The first file that calls for a stop
      // ends the search, so codes 10, 9, 11 stop as too old and the 11 is not reached.
      if (firstKind == nullptr) {
        firstKind = &file;
      } else if (firstKind->code != file.code) {
        decision.stop = ListingStop::TwoKinds;
        decision.firstName = firstKind->name;
        decision.secondName = file.name;
        return decision;
      }
      decision.code = file.code;
      decision.lastArchive = file.name;
    } else if (file.code == kOldVersion || file.code == kUnknownKind) {
      decision.stop = file.code == kOldVersion ? ListingStop::TooOld : ListingStop::UnknownVersion;
      decision.firstName = file.name;
      decision.code = file.code;
      return decision;
    }
  }
  return decision;
}

int64_t PreloadBudget(uint64_t availableBytes) {
  const long double budget = static_cast<long double>(availableBytes) * 0.6L;
  // Compared before the conversion, as 0.6 of a huge 64-bit count would not fit int64_t.
  // 4294967296 bytes give 2576980377; 8589934592 bytes reach the limit.
  if (budget >= static_cast<long double>(kPreloadBudgetLimit)) return kPreloadBudgetLimit;
  return static_cast<int64_t>(budget);
}

// Both upper bounds are exclusive: an archive exactly as large as the budget left does not fit. An
// empty one or a negative size is turned down too.
bool PreloadFits(int64_t size, int64_t budget) { return size > 0 && size < kPreloadSizeLimit && size < budget; }

std::string SingleArchiveName(const std::string& dataFolder, const std::string& extension) {
  std::string name = dataFolder;
  // The empty check must come first, since back() needs at least one character.
  if (!name.empty() && name.back() == '/') name.pop_back();
  return name + extension;
}
