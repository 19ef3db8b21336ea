#pragma once

// stand-in until the mask screen lands: it is never in use, so no masked draw is opened.

namespace DiVod {

int MaskScreen_BeginMaskedDraw(int left, int top, int right, int bottom);
int MaskScreen_EndMaskedDraw(int left, int top, int right, int bottom);

}  // namespace DiVod
