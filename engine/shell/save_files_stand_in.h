#pragma once

// stand-in until the save files land: the save functions the event commands reach through the
// save services, answering as if no save existed. Writes and loads fail, reads give 0 or an empty
// text, and nothing is written to disk.

#include <cstdint>
#include <string>

bool WriteSaveFile(int32_t slot, bool takeCurrentState, const std::string& name);
bool ReadSaveFile(int32_t slot, bool applyNow, bool replay, const std::string& name);
int32_t ReadSaveVariable(int32_t slot, int32_t variable, const std::string& name);
std::string ReadSaveString(int32_t slot, int32_t variable, const std::string& name);
void WriteSaveVariable(int32_t slot, int32_t variable, int32_t value, const std::string& name);
void WriteSaveString(int32_t slot, int32_t variable, const std::string& text, const std::string& name);

// Installs the functions above as the interpreter's save services.
void InstallSaveServices();
