#pragma once

// stand-in until the hardware graph filters land: their shader handles, which the device-state
// reset forgets, do not exist yet.
namespace DiVod {

int Filter_ResetShaderHandles();

}  // namespace DiVod
