/*
 * Keeps one table of drawing and sound calls behind a getter and a setter. The table is built on
 * first use, and null members are filled in before it is stored, so callers can call through it
 * without a null test.
 */
#include "engine/presentation/window_calls.h"

#include "engine/presentation/sound_manager.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"

namespace {

int32_t GraphRect(int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                  int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_GraphRect(x, y, sourceX, sourceY, width, height, graph, transparent, 0, 0);
}
void SystemSe(int32_t entry) { GameSoundManager.PlaySystemSe(entry); }

WindowCalls WithDefaults(WindowCalls c) {
  if (c.setBlendMode == nullptr) c.setBlendMode = DiVod::DrawState_SetBlendMode;
  if (c.graphRect == nullptr) c.graphRect = GraphRect;
  if (c.graphStretched == nullptr) c.graphStretched = DiVod::Draw2D_GraphStretched;
  if (c.deriveRect == nullptr) c.deriveRect = DiVod::GraphHandle_DeriveRect;
  if (c.deleteGraph == nullptr) c.deleteGraph = DiVod::GraphHandle_Delete;
  if (c.playSystemSe == nullptr) c.playSystemSe = SystemSe;
  return c;
}

WindowCalls& Calls() {
  static WindowCalls calls = WithDefaults({});
  return calls;
}

}  // namespace

WindowCalls SetWindowCalls(const WindowCalls& calls) {
  // Copied before the assignment, because Calls() returns a reference to the very table that is
  // about to be overwritten.
  const WindowCalls previous = Calls();
  Calls() = WithDefaults(calls);
  return previous;
}

const WindowCalls& WindowDraws() { return Calls(); }
