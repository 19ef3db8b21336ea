#pragma once

// Tests' forcing of device capabilities the machine running the tests does not have: with a
// forcing set, every device start runs the library's own start, then writes the forced values over
// the device's answers in the state record. Set on a running device, it applies at once.
namespace TestSupport {

// A field of -1 leaves the device's answer.
struct GraphicsCapsOverride {
  int maxTextureSize;       // > 0 forces this maximum texture size
  int powerOfTwoRequired;   // 0 or 1
  int squareRequired;       // 0 or 1
  int nativeSubtractBlend;  // 0 forces none
  int shaderSupport;        // 0 forces none
};

// Null clears every forcing, puts the device's answers back and the library's own start. Gives 0.
int SetGraphicsCapsOverride(const GraphicsCapsOverride* caps);
// A GraphicsCapsOverride that forces nothing.
GraphicsCapsOverride NoGraphicsCapsOverride();

}  // namespace TestSupport
