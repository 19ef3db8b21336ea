#pragma once

// The map's frame. It sits above both the map's events and the interpreter, since it runs every
// event's parallel interpreter and the commands those run work on the events; the scene's frame
// calls it.

// One frame of the current map: event refresh, scroll, shake, zoom, every event's update with its
// parallel interpreter, and the frame counter.
void UpdateMap();

// The first step of every map frame (UpdateMap runs it before anything else): the command count
// that all interpreters share in a frame starts at 0.
void StartMapFrame();
