// The least frame loop until the paced one lands: flip, poll, one scene frame, one pass of the
// window messages and a frame's wait.
#include "engine/map/map_scene.h"
#include "engine/shell/frame_loop.h"
#include "engine/shell/input_poll.h"
#include "engine/state/runtime_state.h"
#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"

void RunFrameLoop(MapScene& scene) {
  while (true) {
    if (scene.pacing.drewThisFrame) DiVod::DrawScreen_Flip();
    PollInput();
    scene.UpdateAndDrawFrame();
    if (GameRuntimeState.RunMode != 1) return;
    if (DiVod::Library_ProcessMessages() != 0) return;
    DiVod::System_WaitMs(16);
  }
}
