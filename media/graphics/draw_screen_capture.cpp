#include "media/graphics/draw_screen_capture.h"

namespace DiVod {

// Stand-in until the graphics front end lands: there is no draw screen yet, so every capture fails.
int DrawScreen_CaptureToBaseImage(int, int, int, int, BASEIMAGE*) { return -1; }

}  // namespace DiVod
