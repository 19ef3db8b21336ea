#pragma once

// The draw target (back screen, front screen, a drawable graph or a shadow map) and the draw
// area inside it that every drawing call clips to. An empty draw area sets the not-draw flag,
// with which every drawing call returns at once.

namespace DiVod {

// 0, or -1 when the target cannot be drawn to.
int DrawScreen_SetTarget(int target);
int DrawScreen_GetTarget();
// Ordered and clamped to the target; 0, or -1 when the target's size cannot be found.
int DrawState_SetDrawArea(int left, int top, int right, int bottom);
// rectangle: left, top, right, bottom.
int DrawState_GetDrawArea(int* rectangle);
// Draw area, world matrix, viewport, camera and projection reset to the current target's size.
int DrawScreen_ResetViewForTarget(int target);
// Makes a drawable graph's depth buffer the one the draw target draws with (a graph of 0 or
// below: the target's own again) and binds it. The back end decides which depth buffer a target
// gets: a graph target takes the graph's only when it is at least as large, else its own or the
// screen's; a screen target takes it at exactly the screen's draw size on Direct3D 11 and when it
// is at least as large on Direct3D 9. -1, with nothing changed, for a graph the back end cannot
// use as a depth buffer.
int DrawScreen_SetDepthBufferGraph(int graph);

}  // namespace DiVod
