#pragma once

// The first step of every map frame (UpdateMap runs it before anything else): the command count
// that all interpreters share in a frame starts at 0.
void StartMapFrame();
