#include "media/image/filter_stand_in.h"

namespace DiVod {

// stand-in: see the header.
int Filter_Apply(int, int, int, int) { return -1; }

}  // namespace DiVod
