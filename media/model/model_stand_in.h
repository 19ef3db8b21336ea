#pragma once

// stand-in until models and Live2D land: their start and end, answering as if absent.
namespace DiVod {

int MV1_RegisterHandleTypes();
int MV1_ShutdownSystem();
int Live2D_StartSystem();
int Live2D_ShutdownSystem();

}  // namespace DiVod
