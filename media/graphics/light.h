#pragma once

// The lights of 3D drawing: a table of 4096 slots kept here rather than in the handle manager,
// and their hand-over to the device slots of the hardware back end.

#include "media/model/math_types.h"

namespace DiVod {

struct LightRecord;
struct LightColorF;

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
// A new enabled point light at position, reaching range, with its three attenuation factors; its
// handle, or -1.
int Light_CreatePoint(Vec3F position, float range, float attenuation0, float attenuation1, float attenuation2);
// A new enabled spot light at position, aimed along direction, lit fully inside innerAngle and
// not at all outside outerAngle (whole cone angles in radians, the light falling off between them
// by the power falloff), reaching range, with its three attenuation factors; its handle, or -1.
int Light_CreateSpot(Vec3F position, Vec3F direction, float outerAngle, float innerAngle, float range,
                     float falloff, float attenuation0, float attenuation1, float attenuation2);
// The parameters of one light; each takes effect at the next hand-over to the device and answers
// 0, or -1 for an invalid handle.
int Light_SetEnable(int handle, int flag);
int Light_SetDirection(int handle, Vec3F direction);  // made a unit vector
int Light_SetPosition(int handle, Vec3F position);
int Light_SetRangeAttenuation(int handle, float range, float attenuation0, float attenuation1, float attenuation2);
int Light_SetSpotCone(int handle, float outerAngle, float innerAngle, float falloff);
int Light_SetDiffuse(int handle, LightColorF colour);
int Light_SetSpecular(int handle, LightColorF colour);
int Light_SetAmbient(int handle, LightColorF colour);
int Light_SetLightingEnable(int flag);
// Sends the enabled lights to the device slots: directional, then spot, then point lights.
int Light_ApplyToDevice();

}  // namespace DiVod
