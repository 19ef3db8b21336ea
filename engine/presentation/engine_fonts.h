#pragma once

// The engine's fonts and icons. Text is drawn with fonts made on demand from five face slots (0-3
// for the texts, 4 for the system's own), in many sizes, edge widths and two rendering modes; the
// FontHandleCache makes each combination once and starts over when more than 50 fonts live. It
// also holds the game's icons: the numbered icon images of the data folder that text can show.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The font calls of the media library that the cache makes. A table the tests (and, until every
// call exists in the library, the engine) can replace; a null member keeps its default.
struct EngineFontServices {
  int (*createFontToHandle)(const char* faceName, int size, int thickness, int fontType, int charSet,
                            int edgeSize, int italic, int wantedHandle) = nullptr;
  int (*deleteAllFonts)() = nullptr;
  int (*isFaceInstalled)(const char* faceName, int charSet) = nullptr;
  int (*setDefaultFace)(const char* faceName, int charSet) = nullptr;
  int (*setDefaultSize)(int size) = nullptr;
  int (*setDefaultThickness)(int thickness) = nullptr;
  int (*setCacheUseTexture)(int useTexture) = nullptr;
  int (*setCacheCharCount)(int count) = nullptr;
};

// Installs the services and returns the previous ones; null members restore the defaults.
EngineFontServices SetEngineFontServices(const EngineFontServices& services);

// The library's default font for the string-input box: the game's base font size times the text
// magnification, the first text face, the font weight, antialiased when the game's font rendering
// byte is 0.
void SetInputBoxDefaultFont();

// Whether a face of that name is installed on the system (charSet -1: any).
int IsFontFaceInstalledOnSystem(const char* faceName, int charSet);

class FontHandleCache {
 public:
  static constexpr int32_t kListCount = 100;
  static constexpr int32_t kListEntries = 500;
  static constexpr int32_t kMaxLiveFonts = 50;
  static constexpr int32_t kIconSlots = 10000;
  // The UTF-8 char set of the font calls.
  static constexpr int32_t kUtf8CharSet = 7;

  // Per face slot x 20 + edge width x 2 + mode list: font handles by size, 0 = not made yet.
  std::array<std::vector<int32_t>, kListCount> fontLists;
  // The types and mode list of the game's own setting (mode 2 and above).
  int32_t gamePlainType = 0;
  int32_t gameEdgeType = 1;
  int32_t gameModeList = 0;
  // Fonts made since the last reset.
  int32_t liveHandleCount = 0;
  std::array<int32_t, 4> charSets{};
  std::string defaultFaceName;
  // The faces of slots 0-3 (slot 4 is the system font name of the system state).
  std::vector<std::string> faceNames;
  // Icon graphs by icon number (0 = none), and their sizes.
  std::vector<int32_t> iconGraphs;
  std::vector<int32_t> iconWidths = std::vector<int32_t>(kIconSlots, 0);
  std::vector<int32_t> iconHeights = std::vector<int32_t>(kIconSlots, 0);
  // 100, or 200 when the game renders its text at double size.
  int32_t textScalePercent = 100;
  // The code page the text renderer walks characters in.
  int32_t textCodePage = 0;

  // Chooses the default face for the game's language, sets up the face slots and the library's
  // default font, and empties the cache.
  void SelectDefaultFont();

  // The font of that combination, made when needed (and stored in its list at size). A size
  // below 1 is taken as 1 and above 65535 as 65535; a face slot outside 0-4 or an edge width
  // outside 0-9 gives -1.
  int32_t GetFontHandle(int32_t faceSlot, int32_t size, int32_t thickness, int32_t edgeWidth, int32_t mode);

  // Deletes every font of the library and empties the lists (500 entries of 0 each).
  void ResetFontHandleCache();

  // Sets the face of one slot (0-3 the text slots, 4 the system font) as a game asks. True.
  bool SetFontFace(int32_t slot, const std::string& name);

  // (Re)loads the icons from BasicData's icon list file, or from its icon???.png and
  // icon????.png files when there is no list.
  void LoadIcons();

  // The list a combination is filed under.
  static int32_t ListIndex(int32_t faceSlot, int32_t edgeWidth, int32_t modeList) {
    return faceSlot * 20 + edgeWidth * 2 + modeList;
  }

 private:
  std::string FaceNameOfSlot(int32_t faceSlot) const;
  int32_t CreateFont(const std::string& face, int32_t faceSlot, int32_t size, int32_t thickness, int32_t type,
                     int32_t edgeWidth) const;
  void AddIcon(int32_t number, const std::string& fileName);
};

extern FontHandleCache GameFontHandleCache;
