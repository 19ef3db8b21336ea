/*
 * Holds no shader handles, so a reset just returns 0.
 */
#include "media/image/filter_stand_in.h"

namespace DiVod {

int Filter_ResetShaderHandles() { return 0; }

}  // namespace DiVod
