#pragma once

// The start shared by the text benchmarks: the library on the software renderer with the test's
// box face as the game's default font, and their 400-character message.

#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "engine/data/game_basic_data.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/system_state.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/support/library_session.h"

namespace BoxFaceSession {

// Eight lines of fifty letters, with or without line feeds between them.
inline std::string Message(bool lineFeeds) {
  std::string text;
  for (int line = 0; line < 8; ++line) {
    for (int i = 0; i < 50; ++i) text += static_cast<char>('A' + (line * 7 + i) % 26);
    if (lineFeeds && line < 7) text += '\n';
  }
  return text;
}

// Starts the library titled title with 640 x 480 soft screens and the box face at size 12.
inline void Start(const char* title) {
  TestSupport::StartSoftwareLibraryWithTitle(title);
  DrawTest::SetUpSoftScreens(640, 480);
  // The repository as the Wine session names it (tools/wine-env.sh); the benchmarks do not link
  // the test support's own source-folder lookup.
  const char* source = std::getenv("GAME_SOURCE_DIR");
  std::string folder = std::string("Z:") + (source != nullptr ? source : "");
  for (char& c : folder) c = c == '/' ? '\\' : c;
  const std::string narrow = folder + "\\tests\\fixtures\\text_renderer\\boxes.ttf";
  const std::wstring path(narrow.begin(), narrow.end());
  AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
  GameIni.SoftModeFlag = 1;
  GameBasicDataRecord.basicTexts[3] = "DiVod Text Boxes";
  GameBasicDataRecord.basicBytes[14] = 1;
  GameFontHandleCache.SelectDefaultFont();
  GameSystemState.baseFontSize = 12;
  GameSystemState.textShadow = 0;
}

}  // namespace BoxFaceSession
