#pragma once

// stand-in until the Live2D layer lands: its start and end, answering as if absent.
namespace DiVod {

int Live2D_StartSystem();
int Live2D_ShutdownSystem();
// The graphics end deletes every Live2D model.
int Live2D_DeleteAllModels();

}  // namespace DiVod
