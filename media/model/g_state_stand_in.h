#pragma once

// stand-in until model drawing lands: no model drawing is ever deferred.
namespace DiVod {

// Draws a deferred model mesh; 0 when nothing is pending.
int MV1_FlushDeferredDraw();

}  // namespace DiVod
