/*
 * Keeps the lights in a table of slots and hands the enabled ones to the device. Callers hold
 * handles that are checked against the table on each use, so a deleted light is refused. Changes
 * to a light only mark it and the lighting as changed; Light_ApplyToDevice later numbers the
 * lights afresh and sends those that differ from what the device has. The table, counters and
 * marks live in the transform block of g_GraphicsSystem.
 */
#include "media/graphics/light.h"

#include <initializer_list>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/model/vector_math.h"

namespace DiVod {

namespace {

// A handle holds the slot in bits 0 to 17, the check value in bits 18 to 25 and the type from bit
// 26. Slot 3 with check 2 gives 3 + 2 * 262144 = 524291, plus the type bits.
constexpr int kSlotBits = 18;
constexpr int kCheckBits = 8;
constexpr int kTypeShift = 26;
constexpr int kLastCheck = 254;

LightState& Lights() { return g_GraphicsSystem.transform.lights; }

void MarkLightingChanged() {
  Lights().lightingChanged = 1;
  g_GraphicsSystem.drawSettings.changed = 1;
}

int FindFreeSlot() {
  LightState& lights = Lights();
  // nextFreeSlot is a high-water mark: slots freed below it are not reused until it reaches the
  // end of the table, and only then is the table searched for a hole.
  if (lights.nextFreeSlot < kLightSlotCount) return lights.nextFreeSlot;
  for (int slot = 0; slot < kLightSlotCount; ++slot) {
    if (lights.slots[slot] == nullptr) return slot;
  }
  return -1;
}

int SlotOf(int handle) {
  if (handle < 0 || ((handle >> kTypeShift) & 0x1F) != kLightHandleType) return -1;
  return handle & ((1 << kSlotBits) - 1);
}

void FreeSlot(int slot) {
  LightState& lights = Lights();
  DV_FREE(lights.slots[slot]);
  lights.slots[slot] = nullptr;
  // The mark drops only when the last light goes. Lowering it earlier could put a live light above
  // it, where Light_ApplyToDevice does not look.
  if (--lights.count == 0) lights.nextFreeSlot = 0;
  MarkLightingChanged();
}

Vec3F UnitVector(Vec3F v) {
  const float length = Vec3F_Length(v);
  // A zero vector comes back unchanged instead of being divided by zero; (0, 3, 4) becomes (0,
  // 0.6, 0.8).
  return length != 0.0f ? Vec3F{v.x / length, v.y / length, v.z / length} : v;
}

// Changes a live light and marks it for the next hand-over; -1 for an invalid handle.
template <typename Change>
int ChangeLight(int handle, Change change) {
  LightRecord* light = Light_Lookup(handle);
  if (light == nullptr) return -1;
  change(*light);
  // Both marks are needed: without the lighting mark the hand-over returns early, and without this
  // one it skips a light that kept its device number.
  light->changed = 1;
  MarkLightingChanged();
  return 0;
}

}  // namespace

int Light_CreateRecord() {
  LightState& lights = Lights();
  const int slot = FindFreeSlot();
  // Every slot in use: the light is refused rather than written past the table.
  if (slot < 0) return -1;
  LightRecord* light = static_cast<LightRecord*>(DV_ALLOC_ZERO(sizeof(LightRecord)));
  if (light == nullptr) {
    Log_AddUtf16(u"ライト用のメモリの確保に失敗しました");
    return -1;
  }
  LightParams& p = light->params;
  p.diffuse = LightColorF{1.0f, 1.0f, 1.0f, 1.0f};
  p.specular = LightColorF{1.0f, 1.0f, 1.0f, 1.0f};
  p.ambient = LightColorF{0.33f, 0.33f, 0.33f, 0.33f};
  p.range = 2000.0f;
  p.falloff = 1.0f;
  p.attenuation0 = 0.1f;
  p.theta = 2.0f;
  p.phi = 2.0f;
  // No device number is negative, so the first hand-over always sees a difference and sends the
  // light.
  light->deviceSlot = -1;
  for (int& use : light->useShadowMap) use = 1;
  light->check = lights.checkCounter;
  light->handle = slot | (lights.checkCounter << kSlotBits) | (kLightHandleType << kTypeShift);
  // Runs from 0 to 254 and starts again, so a slot reused soon gets another check value and its
  // old handle fails.
  lights.checkCounter = lights.checkCounter >= kLastCheck ? 0 : lights.checkCounter + 1;
  lights.slots[slot] = light;
  ++lights.count;
  if (slot == lights.nextFreeSlot) ++lights.nextFreeSlot;
  // The kind is still 0 here, which no pass of the hand-over matches; the light takes part once
  // its creator sets 1, 2 or 3.
  light->enabled = 1;
  light->changed = 1;
  MarkLightingChanged();
  return light->handle;
}

int Light_CreateDirectional(Vec3F direction) {
  const int handle = Light_CreateRecord();
  if (handle < 0) return -1;
  LightRecord* light = Light_Lookup(handle);
  // Written directly, since the new record is already marked as changed.
  light->params.kind = 3;
  light->params.direction = UnitVector(direction);
  return handle;
}

int Light_CreatePoint(Vec3F position, float range, float attenuation0, float attenuation1, float attenuation2) {
  const int handle = Light_CreateRecord();
  if (handle < 0) return -1;
  Light_Lookup(handle)->params.kind = 1;
  Light_SetPosition(handle, position);
  Light_SetRangeAttenuation(handle, range, attenuation0, attenuation1, attenuation2);
  return handle;
}

int Light_CreateSpot(Vec3F position, Vec3F direction, float outerAngle, float innerAngle, float range,
                     float falloff, float attenuation0, float attenuation1, float attenuation2) {
  const int handle = Light_CreateRecord();
  if (handle < 0) return -1;
  Light_Lookup(handle)->params.kind = 2;
  Light_SetPosition(handle, position);
  Light_SetDirection(handle, direction);
  Light_SetSpotCone(handle, outerAngle, innerAngle, falloff);
  Light_SetRangeAttenuation(handle, range, attenuation0, attenuation1, attenuation2);
  return handle;
}

int Light_SetEnable(int handle, int flag) {
  // A disabled light keeps its slot and settings. The next hand-over leaves it out and moves the
  // later lights down.
  return ChangeLight(handle, [&](LightRecord& light) { light.enabled = flag != 0 ? 1 : 0; });
}

int Light_SetDirection(int handle, Vec3F direction) {
  return ChangeLight(handle, [&](LightRecord& light) { light.params.direction = UnitVector(direction); });
}

int Light_SetPosition(int handle, Vec3F position) {
  return ChangeLight(handle, [&](LightRecord& light) { light.params.position = position; });
}

int Light_SetRangeAttenuation(int handle, float range, float attenuation0, float attenuation1, float attenuation2) {
  return ChangeLight(handle, [&](LightRecord& light) {
    light.params.range = range;
    light.params.attenuation0 = attenuation0;
    light.params.attenuation1 = attenuation1;
    light.params.attenuation2 = attenuation2;
  });
}

int Light_SetSpotCone(int handle, float outerAngle, float innerAngle, float falloff) {
  return ChangeLight(handle, [&](LightRecord& light) {
    // The outer angle goes to phi and the inner one to theta; all are floats, so a mix-up would
    // not be caught by the compiler.
    light.params.phi = outerAngle;
    light.params.theta = innerAngle;
    light.params.falloff = falloff;
  });
}

int Light_SetDiffuse(int handle, LightColorF colour) {
  return ChangeLight(handle, [&](LightRecord& light) { light.params.diffuse = colour; });
}

int Light_SetSpecular(int handle, LightColorF colour) {
  return ChangeLight(handle, [&](LightRecord& light) { light.params.specular = colour; });
}

int Light_SetAmbient(int handle, LightColorF colour) {
  return ChangeLight(handle, [&](LightRecord& light) { light.params.ambient = colour; });
}

LightRecord* Light_Lookup(int handle) {
  const int slot = SlotOf(handle);
  // The slot bits can hold far more than the table has, so the range is checked before the table
  // is read.
  if (slot < 0 || slot >= kLightSlotCount) return nullptr;
  LightRecord* light = Lights().slots[slot];
  if (light == nullptr || light->check != ((handle >> kSlotBits) & ((1 << kCheckBits) - 1))) return nullptr;
  return light;
}

int Light_Delete(int handle) {
  if (Light_Lookup(handle) == nullptr) return -1;
  FreeSlot(SlotOf(handle));
  return 0;
}

int Light_DeleteAll() {
  LightState& lights = Lights();
  // Goes over the whole table rather than up to nextFreeSlot, which FreeSlot may reset on the way.
  for (int slot = 0; slot < kLightSlotCount; ++slot) {
    if (lights.slots[slot] != nullptr && lights.slots[slot]->handle != lights.defaultLight) FreeSlot(slot);
  }
  return 0;
}

int Light_DeleteAllAndDefault() {
  LightState& lights = Lights();
  for (int slot = 0; slot < kLightSlotCount; ++slot) {
    if (lights.slots[slot] != nullptr) FreeSlot(slot);
  }
  lights.defaultLight = -1;
  return 0;
}

int Light_SetLightingEnable(int flag) {
  Lights().lightingDisabled = flag == 0 ? 1 : 0;
  Graphics_Hardware_EnableLighting_PF(flag);
  MarkLightingChanged();
  return 0;
}

int Light_ApplyToDevice() {
  LightState& lights = Lights();
  // Sent on each call, even when no light has changed.
  Graphics_Hardware_EnableLighting_PF(lights.lightingDisabled ? 0 : 1);
  if (!lights.lightingChanged && !lights.forceResend) return 0;
  // Read before the reset below, because the last loop needs to know how far the device was
  // filled.
  const int previousHighest = lights.deviceHighest;
  lights.deviceCount = 0;
  lights.deviceHighest = -1;
  int next = 0;
  // Directional lights take the lowest device numbers, then spots, then points, whatever their
  // order in the table.
  for (int kind : {3, 2, 1}) {
    for (int slot = 0; slot < lights.nextFreeSlot && slot < kLightSlotCount; ++slot) {
      LightRecord* light = lights.slots[slot];
      if (light == nullptr || !light->enabled || light->params.kind != kind) continue;
      const int k = next++;
      // Only the order table is limited here; lights beyond it are still sent to the device.
      if (k < kDeviceLightCount) lights.deviceOrder[k] = slot;
      // With a directional light at 0 and a point light at 1, deleting the first moves the point
      // light to 0. Its number differs, so it is sent again though its settings are the same.
      if (k != light->deviceSlot || light->changed || lights.forceResend) {
        light->deviceSlot = k;
        light->changed = 0;
        Graphics_Hardware_SetLightParams_PF(k, &light->params);
        Graphics_Hardware_EnableLight_PF(k, 1);
      }
    }
  }
  lights.deviceCount = next < kDeviceLightCount ? next : kDeviceLightCount;
  lights.deviceHighest = next - 1;
  // Turns off the numbers left over from last time: going from four lights to two, next is 2 and
  // the previous highest is 3, so 2 and 3 are switched off.
  for (int slot = next; slot <= previousHighest; ++slot) Graphics_Hardware_EnableLight_PF(slot, 0);
  lights.lightingChanged = 0;
  lights.forceResend = 0;
  g_GraphicsSystem.drawSettings.changed = 1;
  Graphics_Hardware_UpdateShadowMapParams_PF();
  return 0;
}

}  // namespace DiVod
