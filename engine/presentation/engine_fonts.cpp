/*
 * Creates the fonts and icons for drawing text and caches the font handles by face slot, mode,
 * edge width and size. SelectDefaultFont sets the faces, character sets and font types that
 * GetFontHandle then reads, so it belongs before the first lookup. SetFontFace and LoadIcons, like
 * a cache grown too large, empty the cache, so a handle must be fetched again and not kept. The
 * calls that create and delete fonts go through the table installed, which SetEngineFontServices
 * can replace call by call. Face names are kept as UTF-8 and become wide strings in the default
 * services.
 */
#include "engine/presentation/engine_fonts.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "engine/data/game_basic_data.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/system_state.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/file_stream.h"
#include "media/font/font_gdi.h"
#include "media/font/font_handle.h"
#include "media/graphics/graph_handle.h"
#include "media/system/system_core.h"

namespace {

// GDI keeps face names of at most 31 units and the terminator.
constexpr size_t kFaceNameUnits = 32;

// The engine's face names are UTF-8, the library's narrow calls take the process's narrow char
// code: the faces go to the library's wide calls instead.
std::wstring FaceToWide(const char* faceName) {
  if (faceName == nullptr) return std::wstring();
  const int bytes = DiVod::CharCode_MeasureConvertedString(faceName, -1, DiVod::kCharCodeUtf8,
                                                           DiVod::Base_GetWideCharCode());
  std::wstring wide(static_cast<size_t>(std::max(bytes, 2)) / sizeof(wchar_t), L'\0');
  DiVod::CharCode_ConvertString(faceName, -1, DiVod::kCharCodeUtf8, wide.data(),
                                static_cast<int>(wide.size() * sizeof(wchar_t)),
                                DiVod::Base_GetWideCharCode());
  // Cuts at the terminator, so that size() is the true length that IsUtf8FaceInstalled compares.
  wide.resize(std::wcslen(wide.c_str()));
  return wide;
}

int CreateFontFromUtf8(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int wantedHandle) {
  const std::wstring face = FaceToWide(faceName);
  DiVod::FontCreateParams params;
  DiVod::Font_InitCreateParams(&params);
  // A null face is passed on as null, not as the empty string that FaceToWide makes of it.
  return DiVod::Font_CreateHandleW(&params, faceName != nullptr ? face.c_str() : nullptr, size, thickness,
                                   fontType, charSet, edgeSize, italic, wantedHandle,
                                   DiVod::System_IsAsyncLoadOn());
}

int SetDefaultFaceFromUtf8(const char* faceName, int charSet) {
  const std::wstring face = FaceToWide(faceName);
  return DiVod::Font_SetDefaultFaceW(face.c_str(), charSet);
}

int IsUtf8FaceInstalled(const char* faceName, int charSet) {
  if (faceName == nullptr || faceName[0] == '\0') return 0;
  const std::wstring face = FaceToWide(faceName);
  // A face of 31 units is still looked up; a longer one doesn't fit GDI's face name and counts as
  // not installed.
  if (face.size() >= kFaceNameUnits) return 0;
  return DiVod::Font_EnumFaceNamesOfCharSet(nullptr, 0, face.c_str(), charSet) > 0 ? 1 : 0;
}

EngineFontServices DefaultServices() {
  EngineFontServices services;
  services.createFontToHandle = &CreateFontFromUtf8;
  services.deleteAllFonts = &DiVod::Font_DeleteAll;
  services.isFaceInstalled = &IsUtf8FaceInstalled;
  services.setDefaultFace = &SetDefaultFaceFromUtf8;
  services.setDefaultSize = &DiVod::Font_SetDefaultSize;
  services.setDefaultThickness = &DiVod::Font_SetDefaultThickness;
  services.setCacheUseTexture = &DiVod::Font_SetCacheUseTexture;
  services.setCacheCharCount = &DiVod::Font_SetCacheCharCount;
  return services;
}

// The table in use; its members are never null, as Take puts the default in place of a null.
EngineFontServices installed = DefaultServices();

template <typename Function>
void Take(Function& member, Function given, Function fallback) {
  member = given != nullptr ? given : fallback;
}

constexpr int32_t kBasicTextFirstFontName = 3;
constexpr int32_t kBasicByteFontRendering = 14;
constexpr int32_t kMaxFontSize = 65535;  // the font record keeps its size in 16 bits
constexpr int32_t kFaceSlots = 5;
constexpr int32_t kEdgeWidths = 10;

// The default face candidates by language (the character-set byte mod 100): the first installed
// one, else the last without a test.
std::vector<std::string_view> FaceCandidates(int32_t language) {
  // Where a list ends with its first name again, a failed search falls back on that preferred
  // face. Languages from 8 up have no candidates, so the former default face stays.
  switch (language) {
    case 2:
      return {"Malgun Gothic", "Batang", "Gulim", "Malgun Gothic"};
    case 3:
      return {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體", "Microsoft JhengHei"};
    case 4:
      return {"Microsoft YaHei", "黑体", "SimHei",      "KaiTi",    "楷体",
              "SimSun",          "宋体", "SimSun-ExtB", "中易宋体", "Microsoft YaHei"};
    case 5:
      return {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"};
    case 6:
    case 7:
      return {"Segoe UI", "Times New Roman", "MS Serif", "Arial"};
    default:
      return language <= 1 ? std::vector<std::string_view>{"Meiryo", "MS UI Gothic"}
                           : std::vector<std::string_view>{};
  }
}

std::string ConfiguredFontName(int32_t slot) {
  const std::vector<std::string>& texts = GameBasicDataRecord.basicTexts;
  // Slot 0 reads text 3 and slot 3 reads text 6; an empty result means not configured.
  const size_t index = static_cast<size_t>(kBasicTextFirstFontName + slot);
  return index < texts.size() ? texts[index] : std::string();
}

// Undoes the sign of a stored byte: -56 becomes 200, which keeps the remainder by 100 in
// SelectDefaultFont from going negative.
int32_t BasicByte(int32_t index) { return static_cast<uint8_t>(GameBasicDataRecord.ByteOrZero(index)); }

// The signed decimal number at the start of text (blanks and a sign allowed), 0 without digits.
int32_t LeadingNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  // Callers pass at most four characters, so the value stays within 9999 and can't overflow.
  int32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10 + (text[at] - '0');
  return negative ? -value : value;
}

struct IconSource {
  std::string fileName;
  int32_t number;
};

constexpr char kBasicDataFolder[] = "BasicData\\";

// The list file's lines: its text up to the first zero byte, carriage returns removed, split at
// line feeds (a last line without one counts). Lines too short to hold "icon" are passed over.
std::vector<IconSource> IconsOfList(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::vector<IconSource> icons;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() < 4) continue;
    // "icon012.png" gives "012." and so 12, "icon1234.png" gives 1234. A line of just four
    // characters gives an empty view and number 0.
    icons.push_back({kBasicDataFolder + line, LeadingNumber(std::string_view(line).substr(4, 4))});
  }
  return icons;
}

// The files of the pattern in BasicData (folder or archive), numbered by the digits characters
// after "icon".
void AppendFoundIcons(const std::string& pattern, size_t digits, std::vector<IconSource>& icons) {
  DiVod::FileInfo info{};
  const std::string fullPattern = DataFolderPath + kBasicDataFolder + pattern;
  const DiVod::FileFindHandle find = DiVod::File_FindFirst(fullPattern.c_str(), &info);
  if (find == -1) return;
  do {
    if (info.isDirectory != 0) continue;
    const std::string name = info.name;
    // The start is limited to the length of the name, because substr throws beyond it.
    icons.push_back({kBasicDataFolder + name,
                     LeadingNumber(std::string_view(name).substr(std::min<size_t>(4, name.size()), digits))});
  } while (DiVod::File_FindNext(find, &info) == 0);
  DiVod::File_FindClose(find);
}

}  // namespace

// Sets the library's default font, not a cached handle. With a base size of 20 and a screen scale
// of 2 the size is 40. A later SelectDefaultFont sets size, thickness and face anew.
void SetInputBoxDefaultFont() {
  const FontHandleCache& cache = GameFontHandleCache;
  // The box is drawn at its position times the screen scale, so its text grows with it.
  const int32_t magnification = ScreenScale > 1 ? ScreenScale : 1;
  installed.setDefaultSize(GameSystemState.variables[kSysBaseFontSize] * magnification);
  const std::string face = cache.faceNames.empty() || cache.faceNames[0].empty() ? cache.defaultFaceName
                                                                                   : cache.faceNames[0];
  installed.setDefaultFace(face.c_str(), FontHandleCache::kUtf8CharSet);
  installed.setDefaultThickness(GameSystemState.variables[kSysFontWeight]);
  DiVod::Font_SetDefaultType(BasicByte(kBasicByteFontRendering) == 0 ? DiVod::DX_FONTTYPE_ANTIALIASING : 0);
}

// Passing the returned table back restores the former calls. The cache isn't reset here, so
// handles made through the former table stay in the lists.
EngineFontServices SetEngineFontServices(const EngineFontServices& services) {
  const EngineFontServices previous = installed;
  const EngineFontServices defaults = DefaultServices();
  Take(installed.createFontToHandle, services.createFontToHandle, defaults.createFontToHandle);
  Take(installed.deleteAllFonts, services.deleteAllFonts, defaults.deleteAllFonts);
  Take(installed.isFaceInstalled, services.isFaceInstalled, defaults.isFaceInstalled);
  Take(installed.setDefaultFace, services.setDefaultFace, defaults.setDefaultFace);
  Take(installed.setDefaultSize, services.setDefaultSize, defaults.setDefaultSize);
  Take(installed.setDefaultThickness, services.setDefaultThickness, defaults.setDefaultThickness);
  Take(installed.setCacheUseTexture, services.setCacheUseTexture, defaults.setCacheUseTexture);
  Take(installed.setCacheCharCount, services.setCacheCharCount, defaults.setCacheCharCount);
  return previous;
}

void FontHandleCache::SelectDefaultFont() {
  faceNames.assign(4, std::string());
  for (int32_t slot = 0; slot < 4; ++slot) faceNames[static_cast<size_t>(slot)] = ConfiguredFontName(slot);
  installed.setDefaultSize(10);
  installed.setDefaultThickness(5);

  const std::vector<std::string_view> candidates = FaceCandidates(BasicByte(kBasicByteCharset) % 100);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string candidate(candidates[i]);
    // The last candidate is accepted without asking the library, so a list that isn't empty yields
    // a face in any case.
    if (i + 1 == candidates.size() || installed.isFaceInstalled(candidate.c_str(), -1) != 0) {
      defaultFaceName = candidate;
      break;
    }
  }

  textCodePage = 65001;
  GameSystemState.systemFontName = defaultFaceName;
  installed.setDefaultFace(defaultFaceName.c_str(), kUtf8CharSet);
  for (std::string& face : faceNames) {
    if (face.empty()) face = defaultFaceName;
  }
  charSets.fill(kUtf8CharSet);
  ResetFontHandleCache();

  textScalePercent = 100;
  switch (BasicByte(kBasicByteFontRendering)) {
    case 0:
      gamePlainType = 34, gameEdgeType = 35, gameModeList = 1;
      break;
    case 1:
      gamePlainType = 0, gameEdgeType = 1, gameModeList = 0;
      break;
    case 2:
      gamePlainType = 0, gameEdgeType = 1, textScalePercent = 200;
      break;
    default:
      break;
  }
}

// Slot 4 is the system font, kept outside faceNames. A negative slot becomes a huge index through
// the cast and so gets the default face.
std::string FontHandleCache::FaceNameOfSlot(int32_t faceSlot) const {
  if (faceSlot == 4) return GameSystemState.systemFontName;
  return static_cast<size_t>(faceSlot) < faceNames.size() ? faceNames[static_cast<size_t>(faceSlot)]
                                                          : defaultFaceName;
}

int32_t FontHandleCache::CreateFont(const std::string& face, int32_t faceSlot, int32_t size,
                                    int32_t thickness, int32_t type, int32_t edgeWidth) const {
  const int32_t charSet = faceSlot < 4 ? charSets[static_cast<size_t>(faceSlot)] : kUtf8CharSet;
  return installed.createFontToHandle(face.c_str(), size, thickness, type, charSet, edgeWidth, 0, -1);
}

// Looks up the list for face slot, edge width and mode list and in it the entry for the size,
// where 0 means not yet created. thickness isn't part of the key: a cached handle keeps the
// thickness it was created with until the cache is reset.
int32_t FontHandleCache::GetFontHandle(int32_t faceSlot, int32_t size, int32_t thickness, int32_t edgeWidth,
                                       int32_t mode) {
  if (faceSlot < 0 || faceSlot >= kFaceSlots || edgeWidth < 0 || edgeWidth >= kEdgeWidths) return -1;
  // The ruby size comes from data unchecked: a size below 1 would index before the list.
  size = std::clamp(size, 1, kMaxFontSize);
  installed.setCacheUseTexture(1);
  installed.setCacheCharCount(250);

  int32_t plainType = gamePlainType;
  int32_t edgeType = gameEdgeType;
  int32_t modeList = gameModeList;
  // Modes 0 and 1 override the game's rendering, any other keeps it. These two use separate mode
  // lists, so their handles for the same face and size stay apart.
  if (mode == 0) plainType = 0, edgeType = 1, modeList = 0;
  if (mode == 1) plainType = 34, edgeType = 35, modeList = 1;
  // Has to come before the lookup, since it deletes the handles already given out, including the
  // one asked for.
  if (liveHandleCount > kMaxLiveFonts) ResetFontHandleCache();

  const size_t index = static_cast<size_t>(ListIndex(faceSlot, edgeWidth, modeList));
  // Fetches the entry anew on each use, because a reset reassigns the lists and may drop entries
  // past kListEntries; a kept reference could dangle. A size of 300 needs a list of 301 entries.
  const auto entry = [&]() -> int32_t& {
    std::vector<int32_t>& list = fontLists[index];
    if (list.size() < static_cast<size_t>(size) + 1) list.resize(static_cast<size_t>(size) + 1, 0);
    return list[static_cast<size_t>(size)];
  };
  if (entry() != 0) return entry();

  const int32_t type = edgeWidth == 0 ? plainType : edgeType;
  int32_t handle = CreateFont(FaceNameOfSlot(faceSlot), faceSlot, size, thickness, type, edgeWidth);
  // A first failure frees every font and tries the same face again; a second one reports it and
  // makes the default face the slot's own, so later sizes start from it.
  if (handle < 1) {
    ResetFontHandleCache();
    handle = CreateFont(FaceNameOfSlot(faceSlot), faceSlot, size, thickness, type, edgeWidth);
  }
  if (handle < 1) {
    ShowErrorBox(FaceNameOfSlot(faceSlot), "This font was not generable.", "");
    if (faceSlot == 4) {
      GameSystemState.systemFontName = defaultFaceName;
    } else if (static_cast<size_t>(faceSlot) < faceNames.size()) {
      faceNames[static_cast<size_t>(faceSlot)] = defaultFaceName;
    }
    handle = CreateFont(defaultFaceName, faceSlot, size, thickness, type, edgeWidth);
  }
  entry() = handle;
  ++liveHandleCount;
  return handle;
}

// Deleting and zeroing belong together: a handle left in a list would be returned by GetFontHandle
// after its font is gone.
void FontHandleCache::ResetFontHandleCache() {
  installed.deleteAllFonts();
  liveHandleCount = 0;
  for (std::vector<int32_t>& list : fontLists) list.assign(kListEntries, 0);
}

// Unknown slots change no face, yet the cache is still reset and true returned. The requested name
// is stored as given; the state becomes 1 for an installed face, -1 for a missing one and 0 for an
// empty name.
bool FontHandleCache::SetFontFace(int32_t slot, const std::string& name) {
  const bool known = slot >= 0 && slot < kFaceSlots;
  if (known) {
    const size_t at = static_cast<size_t>(slot);
    GameSystemState.requestedFaceNames[at] = name;
    if (!name.empty() && installed.isFaceInstalled(name.c_str(), kUtf8CharSet) != 0) {
      GameSystemState.faceStates[at] = 1;
      if (slot == 4) GameSystemState.systemFontName = name;
      if (slot < 4 && at < faceNames.size()) faceNames[at] = name;
    } else {
      GameSystemState.faceStates[at] = -1;
      // An empty or missing name falls back on the configured face and then on the default; slot 4
      // has no configured text and goes straight to the default.
      const std::string configured = slot < 4 ? ConfiguredFontName(slot) : std::string();
      if (slot == 4) GameSystemState.systemFontName = defaultFaceName;
      if (slot < 4 && at < faceNames.size())
        faceNames[at] = configured.empty() ? defaultFaceName : configured;
    }
    // Must follow the branch above, which has set -1 for the empty name.
    if (name.empty()) GameSystemState.faceStates[at] = 0;
  }
  ResetFontHandleCache();
  return true;
}

void FontHandleCache::LoadIcons() {
  ResetFontHandleCache();
  for (const int32_t graph : iconGraphs) {
    if (graph > 0) DiVod::GraphHandle_Delete(graph);
  }
  iconGraphs.clear();
  iconWidths.assign(kIconSlots, 0);
  iconHeights.assign(kIconSlots, 0);

  std::vector<IconSource> icons;
  std::vector<uint8_t> list;
  // When the list file can be read it alone decides, and the folder isn't searched even if the
  // list is empty.
  if (ReadGameFile(DataFolderPath + kBasicDataFolder + "EncodedIconList.xxxxx", list)) {
    icons = IconsOfList(list);
  } else {
    AppendFoundIcons("icon???.png", 3, icons);
    AppendFoundIcons("icon????.png", 4, icons);
  }
  for (const IconSource& icon : icons) {
    // A name such as "icon-01.png" yields -1, which can't serve as an index.
    if (icon.number >= 0) AddIcon(icon.number, icon.fileName);
  }
}

void FontHandleCache::AddIcon(int32_t number, const std::string& fileName) {
  const int32_t graph = LoadDividedGraphic(1, 1, nullptr, true, fileName);
  // A failed load leaves an earlier icon of this number in place.
  if (graph == -1) return;
  if (iconGraphs.size() < static_cast<size_t>(number) + 1)
    iconGraphs.resize(static_cast<size_t>(number) + 1, 0);
  int32_t& slot = iconGraphs[static_cast<size_t>(number)];
  // A later file of the same number replaces the earlier, whose graph nothing else holds.
  if (slot > 0) DiVod::GraphHandle_Delete(slot);
  slot = graph;
  // The size tables hold kIconSlots entries, while iconGraphs grows as needed; a higher number
  // keeps its graph but gets no size.
  if (number >= kIconSlots) return;
  int width = 0;
  int height = 0;
  DiVod::GraphHandle_GetSize(graph, &width, &height);
  iconWidths[static_cast<size_t>(number)] = width;
  iconHeights[static_cast<size_t>(number)] = height;
}
