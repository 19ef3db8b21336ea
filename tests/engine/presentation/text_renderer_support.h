/*
 * Replaces the text renderer's font services and drawing calls with functions that work out widths
 * by arithmetic and append each draw to one shared log, so layout can be checked without a screen.
 * The session installs them, empties the log, restores the preset results and builds a default
 * game in the engine's globals. A test may then set up another game, convert its text, run the
 * renderer and compare the log with places worked out by hand. Log, results and settings live for
 * the whole process, so each test depends on that set-up to shed what the one before it left.
 */
#pragma once

// What the text renderer tests share: a game of the given data version, scale and text scale with
// a font library and drawing calls of the test's own. Fonts are numbered by their pixel size and
// edge (font = 100000 + size x 10 + edge) and every character is size / 2 wide, a character of
// two or more bytes size wide, so that every pen position is known by hand. Draw calls are
// recorded with their place, colours and text.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/text_codes.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/variable_test_world.h"

namespace TextRendererTest {

// One recorded call. Fields that a call has no argument for keep neutral values: rates 1, the rest
// 0 or empty. Only "stretched" fills x2 and y2.
struct Drawn {
  std::string kind;  // "text", "scaled", "rotated", "stretched", "pivot", "filter"
  double x = 0, y = 0, x2 = 0, y2 = 0;
  double rateX = 1, rateY = 1, angle = 0;
  uint32_t colour = 0, edge = 0;
  int32_t font = 0;  // the font, or the graph, or the filter mode
  std::string text;
};

// A static inside an inline function is one object for the whole program, so the fakes and the
// tests see the same log.
inline std::vector<Drawn>& Log() {
  static std::vector<Drawn> log;
  return log;
}
// What the three text calls return; the graph and filter calls return 0 regardless.
inline int32_t& DrawResult() {
  static int32_t result = 0;
  return result;
}
inline int32_t& TextureCached() {
  static int32_t cached = 1;
  return cached;
}

// The division drops the edge digit: size 20 with edge 2 is font 100202, and 202 / 10 gives 20.
// This holds only while the edge stays below 10.
inline int32_t FontSize(int32_t font) { return (font - 100000) / 10; }

// The length is in bytes, not characters. At size 20 a one-byte letter followed by a three-byte
// character is 4 bytes and 10 + 20 = 30 wide; an odd size rounds down, so 15 gives 7.
inline int32_t Width(const char* text, int32_t length, int32_t font) {
  int32_t width = 0;
  for (int32_t at = 0; at < length;) {
    // Without the unsigned cast, a signed char of a multi-byte character would be negative and
    // pass as a single byte.
    const auto lead = static_cast<uint8_t>(text[at]);
    const int32_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    width += bytes == 1 ? FontSize(font) / 2 : FontSize(font);
    at += bytes;
  }
  return width;
}

inline int32_t CreateFont(const char*, int size, int, int, int, int edge, int, int) {
  return 100000 + size * 10 + edge;
}
inline int32_t NoFontCall() { return 0; }
inline int32_t NoFontCall1(int) { return 0; }
inline int32_t NoFaceCall(const char*, int) { return 1; }

inline void InstallFakes() {
  EngineFontServices fonts;
  fonts.createFontToHandle = &CreateFont;
  fonts.deleteAllFonts = &NoFontCall;
  fonts.isFaceInstalled = &NoFaceCall;
  fonts.setDefaultFace = &NoFaceCall;
  fonts.setDefaultSize = &NoFontCall1;
  fonts.setDefaultThickness = &NoFontCall1;
  fonts.setCacheUseTexture = &NoFontCall1;
  fonts.setCacheCharCount = &NoFontCall1;
  SetEngineFontServices(fonts);

  TextRendererCalls calls;
  calls.textWidth = &Width;
  // The value is read at each call, so a test can change it after the fakes are installed.
  calls.isTextureCached = [](int32_t) { return TextureCached(); };
  calls.usesHardware = [] { return 1; };
  calls.isValidFont = [](int32_t) { return 1; };
  calls.drawText = [](int32_t x, int32_t y, const char* text, uint32_t colour, int32_t font, uint32_t edge) {
    Log().push_back({"text", double(x), double(y), 0, 0, 1, 1, 0, colour, edge, font, text});
    return DrawResult();
  };
  calls.drawScaledText = [](float x, float y, double rateX, double rateY, const char* text, uint32_t colour,
                            int32_t font, uint32_t edge) {
    Log().push_back({"scaled", x, y, 0, 0, rateX, rateY, 0, colour, edge, font, text});
    return DrawResult();
  };
  calls.drawRotatedText = [](int32_t x, int32_t y, double rateX, double rateY, double angle, uint32_t colour,
                             int32_t font, uint32_t edge, const char* text) {
    Log().push_back({"rotated", double(x), double(y), 0, 0, rateX, rateY, angle, colour, edge, font, text});
    return DrawResult();
  };
  calls.graphStretched = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph, int32_t) {
    Log().push_back({"stretched", double(x1), double(y1), double(x2), double(y2), 1, 1, 0, 0, 0, graph, ""});
    return 0;
  };
  // The pivot offset within the graph is not recorded, so the log cannot show a wrong one.
  calls.graphRotatedPivot = [](int32_t x, int32_t y, int32_t, int32_t, double rateX, double rateY,
                               double angle, int32_t graph, int32_t) {
    Log().push_back({"pivot", double(x), double(y), 0, 0, rateX, rateY, angle, 0, 0, graph, ""});
    return 0;
  };
  calls.setSampleFilter = [](int32_t mode) {
    Log().push_back({"filter", 0, 0, 0, 0, 1, 1, 0, 0, 0, mode, ""});
    return 0;
  };
  SetTextRendererCalls(calls);
}

// Game settings of one case.
struct Game {
  int32_t version = 230;
  int32_t scale = 1;
  int32_t textScalePercent = 100;
  int32_t baseFontSize = 20;
  int32_t rubySize = 10;
  // Rows of the colour table; row n holds 10n, 10n + 1 and 10n + 2, so row 2 is 20, 21, 22.
  int32_t colours = 3;
  int32_t platformId = 2;
};

inline void SetGame(const Game& game) {
  GameBasicDataRecord = GameBasicData();
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = static_cast<int16_t>(game.version);
  GameBasicDataRecord.basicBytes[kBasicByteTileSize] = 32;
  GameBasicDataRecord.basicBytes[10] = 0;  // character spacing
  GameBasicDataRecord.basicBytes[11] = 6;  // message line gap
  GameBasicDataRecord.basicBytes[12] = 4;  // choice line gap
  ScreenScale = game.scale;
  ScreenWidth = 640;
  ScreenHeight = 480;
  TileSize = 32;
  FrameStep = 1;
  GameIni.SoftModeFlag = 1;
  DrawingSampleFilter = 1;
  // The reset comes before the cache fields are filled, so it cannot undo them.
  GameFontHandleCache.ResetFontHandleCache();
  GameFontHandleCache.faceNames.assign(4, "Face");
  GameFontHandleCache.textScalePercent = game.textScalePercent;
  GameFontHandleCache.textCodePage = 65001;
  GameFontHandleCache.iconGraphs = {7, 8, 9};
  GameFontHandleCache.iconWidths.assign(FontHandleCache::kIconSlots, 0);
  GameFontHandleCache.iconHeights.assign(FontHandleCache::kIconSlots, 0);
  GameFontHandleCache.iconWidths[0] = GameFontHandleCache.iconHeights[0] = 24;
  // Slot 1 is not square, so swapped width and height show up. The third graph, 9, keeps a size of
  // 0 by 0.
  GameFontHandleCache.iconWidths[1] = 16, GameFontHandleCache.iconHeights[1] = 40;
  GameSystemState.baseFontSize = game.baseFontSize;
  GameSystemState.rubyFontSize = game.rubySize;
  GameSystemState.textShadow = 0;  // no shadow
  GameSystemState.messageSpeed = 10;
  const int32_t platform = game.platformId;
  std::memcpy(GameRuntimeState.osVersion.data() + 16, &platform, sizeof(platform));
  GameEventRuntimeState.choiceCount = 3;

  VariableTestWorld::ClearDatabase(SystemDatabase, kSystemDatabaseKind);
  // Twelve filler types take indices 0 to 11, which puts the colour table at type 12, where the
  // loop below writes.
  for (int32_t type = 0; type < 12; ++type) VariableTestWorld::AddType(SystemDatabase, {1000}, 1);
  VariableTestWorld::AddType(SystemDatabase, {1000, 1001, 1002}, game.colours);
  for (int32_t row = 0; row < game.colours; ++row)
    for (int32_t field = 0; field < 3; ++field)
      *SystemDatabase.GetDatabaseIntAddress(12, row, field) = 10 * row + field;
}

// Designer text through the game's own conversion.
inline std::string Converted(const std::string& designerText) {
  return ConvertTextCodes(designerText, 0, 0, 0, false, false, nullptr, nullptr, false);
}

// Base for tests that use the recorded calls; a derived SetUp must run this one first, as it
// overwrites the globals.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    GameRuntimeState.RunMode = 1;
    SetErrorBoxPresenter(&VariableTestWorld::RecordError);
    // Cleared before the game is built, so an error raised while building it stays on the list.
    VariableTestWorld::Errors().clear();
    InstallFakes();
    Log().clear();
    DrawResult() = 0;
    TextureCached() = 1;
    SetGame(Game());
  }
  void TearDown() override {
    // Empty tables take the place of the fakes, so later tests do not draw into this log.
    SetTextRendererCalls({});
    SetEngineFontServices({});
  }
};

}  // namespace TextRendererTest
