#pragma once

// What the drawing tests of the text renderer and the windows share: the library on the software
// renderer (GraphicsFixture::Session), the box face of make_text_box_font.py registered for this
// process only and selected as the game's font without antialiasing, the library's own font and
// draw calls, and a game of TextRendererTest::SetGame with fourteen colours.
#include <windows.h>

#include <string>

#include "engine/presentation/window_calls.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/text_renderer_support.h"

namespace BoxFace {

inline constexpr char kFace[] = "DiVod Text Boxes";

class Session : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    GraphicsFixture::Session::SetUp();
    fontPath_ = TestSupport::SourceFolderW() + L"\\tests\\fixtures\\text_renderer\\boxes.ttf";
    ASSERT_GT(AddFontResourceExW(fontPath_.c_str(), FR_PRIVATE, nullptr), 0);
    SetTextRendererCalls({});
    SetEngineFontServices({});
    SetWindowCalls({});
    TextRendererTest::Game game;
    game.colours = 14;  // row 13 is the ruby's
    SetGameWith(game);
  }
  void TearDown() override {
    GameFontHandleCache.ResetFontHandleCache();
    GameFontHandleCache.iconGraphs.clear();
    RemoveFontResourceExW(fontPath_.c_str(), FR_PRIVATE, nullptr);
    GraphicsFixture::Session::TearDown();
  }

  static void SetGameWith(const TextRendererTest::Game& game) {
    TextRendererTest::SetGame(game);
    GameBasicDataRecord.basicTexts[3] = kFace;
    GameBasicDataRecord.basicBytes[14] = 1;  // plain fonts without antialiasing
    GameFontHandleCache.SelectDefaultFont();
    GameFontHandleCache.textScalePercent = game.textScalePercent;
    GameFontHandleCache.iconGraphs.clear();
  }

 private:
  std::wstring fontPath_;
};

}  // namespace BoxFace
