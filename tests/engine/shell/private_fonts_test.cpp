// The game's own font files: those beside the program and in the data folder are registered for
// the process at start-up under names relative to the game folder, and removed under the same
// names at shutdown.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/shell/game_main.h"
#include "engine/state/engine_globals.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace {

// The face name that kern3.ttf brings; the test tells whether the font is registered by looking
// for it.
constexpr wchar_t kFace[] = L"DiVod Kern Three";

// Returning 1 keeps the enumeration going; 0 would end it at the first match.
int CALLBACK CountFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return 1;
}

// DEFAULT_CHARSET asks for the face in every character set, so one font may be counted several
// times. Callers can only tell 0 from more than 0.
int FaceCount() {
  LOGFONTW font = {};
  font.lfCharSet = DEFAULT_CHARSET;
  wcscpy_s(font.lfFaceName, kFace);
  HDC screen = GetDC(nullptr);
  int count = 0;
  EnumFontFamiliesExW(screen, &font, CountFace, reinterpret_cast<LPARAM>(&count), 0);
  ReleaseDC(nullptr, screen);
  return count;
}

// Cuts each wide character to one char, so the path must be plain ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(PrivateFonts, FontsOfTheProgramAndDataFoldersComeAndGo) {
  TestSupport::ScratchFolder game(L"fonts");
  const std::vector<unsigned char> font =
      TestSupport::ReadFileBytes(TestSupport::SourceFolderW() + L"\\tests\\media\\font\\fixtures\\kern3.ttf");
  ASSERT_FALSE(font.empty());
  CreateDirectoryW(game.File(L"Data").c_str(), nullptr);
  ASSERT_TRUE(TestSupport::WriteFileBytes(game.File(L"beside.ttf"), font));
  ASSERT_TRUE(TestSupport::WriteFileBytes(game.File(L"Data\\inside.ttf"), font));
  ASSERT_TRUE(TestSupport::WriteFileBytes(game.File(L"Data\\notafont.txt"), {1, 2, 3}));
  // The current folder belongs to the process; it is put back once the fonts are removed.
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  GameFolder = Narrow(game.path()) + "\\";
  DataFolder = "Data/";
  DataFolderPath = GameFolder + "Data\\";

  // A face already present would make the later counts meaningless.
  EXPECT_EQ(FaceCount(), 0);
  RegisterPrivateFonts(game.path() + L"\\");
  // The program's folder comes first, then the data folder's file with the DataFolder prefix
  // "Data/"; notafont.txt is left out.
  EXPECT_EQ(PrivateFontFiles, (std::vector<std::wstring>{L"beside.ttf", L"Data/inside.ttf"}));
  EXPECT_GT(FaceCount(), 0);
  RemovePrivateFonts();
  EXPECT_EQ(FaceCount(), 0) << "a font stayed registered";
  SetCurrentDirectoryW(previous);
  PrivateFontFiles.clear();
}

}  // namespace
