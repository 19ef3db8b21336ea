// One frame of the message and choice windows (update the choice, then the message; draw the
// message, then the choice) with a 400-character message fully typed and a 10-line choice attached
// to it, against the drawing walks of their two text renderers alone (target: at most 1.2 times as
// long; the windows add their state steps and their images to the text). On the software renderer
// with the test's box face; the game has no window images, so both windows draw their text only.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "bench/engine/presentation/box_face_session.h"
#include "engine/data/game_basic_data.h"
#include "engine/presentation/choice_window.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

std::string Choices() {
  std::string text;
  for (int line = 0; line < 10; ++line) text += "Choice number " + std::to_string(line + 1) + "\n";
  return text;
}

// The library, the box face, and both windows open: the message fully typed and its choice up.
bool StartOnce() {
  static const bool started = [] {
    BoxFaceSession::Start("windows_bench");
    GameSystemState.messageSpeed = 1000;
    GameSystemState.messageValues[0] = 0;
    GameSystemState.windowSettings = {-1, -1, -1, -1, -1, -1, -1};
    GameSystemState.systemByte1 = 1;
    GameSystemState.choiceMargins = {14, 14};
    RuntimeState& runtime = GameRuntimeState;
    runtime.messageText = BoxFaceSession::Message(true);
    runtime.messageWithChoices = true;
    runtime.choiceText = Choices();
    runtime.choiceCount = 10;
    runtime.choiceCancelNumber = -1;
    runtime.waitingIndent = -1;
    for (int frame = 0; frame < 20; ++frame) {
      UpdateChoiceWindow();
      UpdateMessageWindow();
    }
    return true;
  }();
  return started && GameMessageWindow().showing && GameChoiceWindow().showing && GameChoiceWindow().alpha == 255;
}

void BM_WindowsFrame(benchmark::State& state) {
  if (!StartOnce()) state.SkipWithError("the windows did not open");
  for (auto _ : state) {
    GameInputState = InputState();
    UpdateChoiceWindow();
    UpdateMessageWindow();
    DrawMessageWindow();
    DrawChoiceWindow();
  }
  if (!GameChoiceWindow().showing) state.SkipWithError("the choice closed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowsFrame);

void BM_TheirDrawingWalks(benchmark::State& state) {
  if (!StartOnce()) state.SkipWithError("the windows did not open");
  for (auto _ : state) {
    DrawLaidOutText(GameMessageWindow().renderer, true, 0, 1, 1);
    DrawLaidOutText(GameChoiceWindow().renderer, true, 0, 1, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TheirDrawingWalks);

}  // namespace
