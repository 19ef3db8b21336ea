/*
 * Answers the fog, matrix-commit and log-drawing calls with a constant 0, changing no state.
 */
#include "media/graphics/g_state_stand_in.h"

#include "media/graphics/graphics_system.h"

namespace DiVod {

// stand-in: see the header.
int Graphics_Hardware_SyncFogEnable_PF() { return 0; }
// The matrix is never dereferenced, so null is accepted.
int Graphics_Hardware_CommitProjectionMatrix_PF(const Mat4F*) { return 0; }
int Graphics_Hardware_CommitWorldMatrix_PF(const Mat4F*) { return 0; }
int Graphics_Hardware_CommitViewMatrix_PF(const Mat4F*) { return 0; }
int ScreenLog_Draw() { return 0; }

}  // namespace DiVod
