#include "media/soft/soft_image_stand_in.h"

namespace DiVod {

// stand-in: no software image can exist yet, so there is nothing to register or delete.
int SoftImage_RegisterType() { return 0; }
int SoftImage_UnregisterType() { return 0; }
int SoftImage_DeleteAll() { return 0; }

}  // namespace DiVod
