/*
 * Puts forced capability values over the device's own by replacing the graphics start's device
 * initialising function. The device's answers are kept in a separate copy and each application
 * begins from it, so a changed forcing leaves nothing of the one before.
 */
#include "tests/support/graphics_caps_forcing.h"

#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"

namespace TestSupport {

namespace {

using DiVod::g_GraphicsSystem;

GraphicsCapsOverride forcing = {-1, -1, -1, -1, -1};

// The device's own answers the forcing stands over, taken after each device start.
struct DeviceAnswer {
  DiVod::GraphicsDeviceCaps caps;
  int nativeSubtractBlend;
  int shaderSupport;
};
DeviceAnswer deviceAnswer = {};

// Forced(0, 1) gives 0, while Forced(-1, 1) leaves the device's 1.
int Forced(int forced, int deviceValue) { return forced >= 0 ? forced : deviceValue; }

// Writes the device's answers, with the forcing over them, into the state record.
void ApplyForcing() {
  DiVod::GraphicsSystemState& gs = g_GraphicsSystem;
  gs.deviceCaps = deviceAnswer.caps;
  // Unlike the other fields, 0 here also leaves the device's answer.
  if (forcing.maxTextureSize > 0) gs.deviceCaps.maxTextureSize = forcing.maxTextureSize;
  gs.deviceCaps.powerOfTwoRequired = Forced(forcing.powerOfTwoRequired, deviceAnswer.caps.powerOfTwoRequired);
  if (forcing.powerOfTwoRequired == 1) gs.deviceCaps.nonPowerOfTwoConditional = 0;
  gs.deviceCaps.squareRequired = Forced(forcing.squareRequired, deviceAnswer.caps.squareRequired);
  gs.nativeSubtractBlend = Forced(forcing.nativeSubtractBlend, deviceAnswer.nativeSubtractBlend);
  gs.shaderSupport = Forced(forcing.shaderSupport, deviceAnswer.shaderSupport);
}

void TakeDeviceAnswer() {
  const DiVod::GraphicsSystemState& gs = g_GraphicsSystem;
  deviceAnswer.caps = gs.deviceCaps;
  deviceAnswer.nativeSubtractBlend = gs.nativeSubtractBlend;
  deviceAnswer.shaderSupport = gs.shaderSupport;
}

int StartDeviceThenForce() {
  const int result = DiVod::GraphicsSystem_InitializeDevice_PF();
  // A failed start leaves the answers taken earlier and the state record without forcing.
  if (result < 0) return result;
  TakeDeviceAnswer();
  ApplyForcing();
  return result;
}

bool Installed() { return DiVod::g_GraphicsInitializeDevice == StartDeviceThenForce; }

}  // namespace

int SetGraphicsCapsOverride(const GraphicsCapsOverride* caps) {
  const bool running = g_GraphicsSystem.initialised != 0;
  if (caps == nullptr) {
    forcing = NoGraphicsCapsOverride();
    // Has to come before the pointer is put back, because Installed() reads it.
    if (running && Installed()) ApplyForcing();
    DiVod::g_GraphicsInitializeDevice = DiVod::GraphicsSystem_InitializeDevice_PF;
    return 0;
  }
  // A device started without the forcing holds its own answers in the state record.
  if (running && !Installed()) TakeDeviceAnswer();
  // Installed only after the check above: with the forcing already in place the record holds
  // forced values, and taking those would lose the device's own.
  DiVod::g_GraphicsInitializeDevice = StartDeviceThenForce;
  forcing = *caps;
  if (running) ApplyForcing();
  return 0;
}

GraphicsCapsOverride NoGraphicsCapsOverride() { return GraphicsCapsOverride{-1, -1, -1, -1, -1}; }

}  // namespace TestSupport
