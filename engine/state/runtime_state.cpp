/*
 * Takes a screen transition from preparation to its end and manages the graph handles it needs.
 * SetTransitionRule loads the rule image, HoldScreenForTransition captures the old picture into
 * the first work screen, StartTransition copies the prepared settings into the running ones, and
 * DrawScreenTransition fades that picture out over the new frames. CreateWorkScreens has to come
 * before a capture. The prepared and running rule graph can be one handle, so a rule graph is
 * deleted only after comparing handles.
 */
#include "engine/state/runtime_state.h"

#include <algorithm>
#include <cmath>

#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/shell_platform.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/system/window.h"

EventRuntimeState& GameEventRuntimeState = GameRuntimeState;

namespace {

constexpr int kBlendAlpha = 1;
constexpr int32_t kRuleImageType = 11;
constexpr int32_t kReloadRule = -2;
constexpr int32_t kLowestCountdown = -10;
// The border range of a rule-image blend.
constexpr int kRuleBorderRange = 64;
// Text layouts changed with this game data version.
constexpr int32_t kFirstNewLayoutVersion = 203;

int32_t GameDataVersionOrZero() {
  const GameBasicData& data = GameBasicDataRecord;
  return data.basicNumbers.size() > static_cast<size_t>(kBasicNumberDataVersion)
             ? data.Number(kBasicNumberDataVersion)
             : 0;
}

void DeleteGraph(int32_t graph) {
  if (graph >= 0) DiVod::GraphHandle_Delete(graph);
}

}  // namespace

// While the version reads as 0 it counts as below 203, so an object built that early gets the old
// layout values 1 and -1.
RuntimeState::RuntimeState() {
  const bool oldLayout = GameDataVersionOrZero() < kFirstNewLayoutVersion;
  textLayoutValue = oldLayout ? 1 : 0;
  textLayoutValue2 = oldLayout ? -1 : 0;
  ReadOsVersion(osVersion.data(), static_cast<int32_t>(osVersion.size()));
}

RuntimeState& RuntimeState::operator=(const RuntimeState& other) {
  if (this == &other) return *this;
  std::array<int32_t, 2> screens = workScreens;
  // A replaced screen is deleted here, because the field copy below would overwrite its handle.
  for (size_t k = 0; k < screens.size(); ++k) {
    if (other.workScreens[k] >= 0 && other.workScreens[k] != screens[k]) {
      DeleteGraph(screens[k]);
      screens[k] = other.workScreens[k];
    }
  }
  if (preparedRuleGraph >= 1 && preparedRuleGraph != other.preparedRuleGraph &&
      preparedRuleGraph != other.runningRuleGraph)
    DeleteGraph(preparedRuleGraph);
  // A handle shared with preparedRuleGraph was already dealt with above; testing for it here
  // prevents a second deletion.
  if (runningRuleGraph >= 0 && runningRuleGraph != preparedRuleGraph &&
      runningRuleGraph != other.preparedRuleGraph && runningRuleGraph != other.runningRuleGraph)
    DeleteGraph(runningRuleGraph);
  RuntimeStateFields::operator=(other);
  workScreens = screens;
  return *this;
}

void RuntimeState::CreateWorkScreens() {
  interpreterValue = -1;
  const int32_t scale = ScreenScale > 0 ? ScreenScale : 1;
  // Rounds down to a multiple of the scale: a width of 805 at scale 2 becomes 804.
  const int32_t width = ScreenWidth / scale * scale;
  const int32_t height = ScreenHeight / scale * scale;
  for (int32_t& screen : workScreens) {
    DeleteGraph(screen);
    screen = DiVod::GraphHandle_CreateBlank(width, height, 0);
  }
}

void RuntimeState::ClipMouseCursor(int32_t lock) {
  if (lock != -1) mouseLock = std::clamp(lock, 0, 1);
  int32_t left = 0, top = 0;
  // The origin is queried last, so left and top are filled only when the other conditions hold.
  const bool confine = GameIni.WindowModeFlag != 0 && mouseLock == 1 && cursorLockAllowed == 1 &&
                       ClientOriginOnScreen(DiVod::Window_GetMainHandle(), left, top);
  if (!confine) {
    ConfineCursor(false, 0, 0, 0, 0);
    return;
  }
  const double rate = DiVod::Window_GetScale(nullptr, nullptr);
  ConfineCursor(true, left, top, left + static_cast<int32_t>(ScreenWidth * rate),
                top + static_cast<int32_t>(ScreenHeight * rate));
}

void RuntimeState::SetTransitionRule(int32_t n, int32_t time, int32_t flag) {
  // A graph the running transition still draws with is kept; DrawScreenTransition deletes it at
  // the end, once the handles differ.
  if (preparedRuleGraph >= 1 && preparedRuleGraph != runningRuleGraph) DeleteGraph(preparedRuleGraph);
  preparedRuleGraph = 0;
  // Reloading returns early, so the stored time, flag and no-rule flag stay as prepared.
  if (n == kReloadRule) {
    if (!transitionRulePath.empty())
      preparedRuleGraph = DiVod::GraphHandle_LoadBlendFile(transitionRulePath.c_str());
    return;
  }
  if (n >= 0) {
    transitionRulePath = DataFolderPath + SystemDatabase.ReadDatabaseString(kRuleImageType, n, 0);
    preparedRuleGraph = DiVod::GraphHandle_LoadBlendFile(transitionRulePath.c_str());
    noRuleFlag = 0;
  } else {
    transitionRulePath.clear();
    noRuleFlag = 1;
  }
  transitionTime = time;
  transitionFlag = flag;
}

void RuntimeState::HoldScreenForTransition() {
  if (screenFrozen || messageWindowShown || transitionRunning) return;
  DiVod::DrawScreen_CopyRectToGraph(0, 0, ScreenWidth, ScreenHeight, workScreens[0]);
  screenFrozen = true;
}

void RuntimeState::StartTransition() {
  if (transitionRunning) return;
  screenFrozen = false;
  transitionRunning = true;
  transitionCountdown = transitionTime;
  // The running copies keep a later SetTransitionRule from changing the length or kind of a
  // transition under way.
  runningRemaining = transitionTime;
  runningLength = transitionTime;
  runningPlainFade = noRuleFlag;
  if (runningRuleGraph >= 0 && runningRuleGraph != preparedRuleGraph) DeleteGraph(runningRuleGraph);
  runningRuleGraph = preparedRuleGraph;
}

void RuntimeState::DrawScreenTransition() {
  if (!transitionRunning) return;
  DiVod::DrawState_SetBrightness(255, 255, 255);
  // With 10 of 20 frames left fade is 127: a plain fade draws at alpha 127, a rule blend passes
  // 128. A length of 0 skips this branch and ends at the first draw.
  if (runningRemaining >= 0 && runningLength > 0) {
    const int32_t fade = static_cast<int32_t>(int64_t{runningRemaining} * 255 / runningLength);
    if (runningPlainFade != 0) {
      DiVod::DrawState_SetBlendMode(kBlendAlpha, fade);
      DiVod::Draw2D_Graph(0, 0, workScreens[0], 0);
    } else {
      DiVod::DrawState_SetBlendMode(kBlendAlpha, 255);
      DiVod::Draw2D_GraphWithBlendGraph(0, 0, workScreens[0], 0, runningRuleGraph, 255 - fade,
                                        kRuleBorderRange);
    }
    return;
  }
  if (transitionRestartRequest) {
    transitionRestartRequest = false;
    DiVod::DrawScreen_CopyRectToGraph(0, 0, ScreenWidth, ScreenHeight, workScreens[0]);
    screenFrozen = false;
    transitionCountdown = runningLength;
    runningRemaining = runningLength;
    return;
  }
  transitionRunning = false;
  runningPlainFade = -1;
  // A graph that is still the prepared one stays, so the next StartTransition can use it again.
  if (runningRuleGraph != preparedRuleGraph) {
    DeleteGraph(runningRuleGraph);
    runningRuleGraph = -1;
  }
}
