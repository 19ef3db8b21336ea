#include "media/model/g_state_stand_in.h"

namespace DiVod {

// stand-in: see the header.
int MV1_FlushDeferredDraw() { return 0; }

}  // namespace DiVod
