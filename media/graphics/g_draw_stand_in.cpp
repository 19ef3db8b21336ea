// Stand-ins: see the header.
#include "media/graphics/g_draw_stand_in.h"

namespace DiVod {

int MaskScreen_BeginMaskedDraw(int, int, int, int) { return 0; }
int MaskScreen_EndMaskedDraw(int, int, int, int) { return 0; }

}  // namespace DiVod
