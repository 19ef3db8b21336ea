#pragma once

// The lights of 3D drawing: a table of 4096 slots kept here rather than in the handle manager,
// and their hand-over to the device slots of the hardware back end.

#include "media/model/math_types.h"

namespace DiVod {

struct LightRecord;

// A new enabled directional light; its handle, or -1.
int Light_CreateDirectional(Vec3F direction);
// A new enabled light with the default parameters; its handle, or -1 when no slot or memory is free.
int Light_CreateRecord();
int Light_Delete(int handle);
// Every light except the default light.
int Light_DeleteAll();
// Every light including the default light, whose handle becomes -1 (graphics end).
int Light_DeleteAllAndDefault();
LightRecord* Light_Lookup(int handle);
int Light_SetLightingEnable(int flag);
// Sends the enabled lights to the device slots: directional, then spot, then point lights.
int Light_ApplyToDevice();

}  // namespace DiVod
