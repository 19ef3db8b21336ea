/*
 * Gives the event commands save functions that do nothing: each ignores its arguments and returns
 * at once, and InstallSaveServices hands their addresses over in one new record.
 */
#include "engine/shell/save_files_stand_in.h"

#include "engine/interpreter/save_services.h"

bool WriteSaveFile(int32_t, bool, const std::string&) { return false; }

bool ReadSaveFile(int32_t, bool, bool, const std::string&) { return false; }

int32_t ReadSaveVariable(int32_t, int32_t, const std::string&) { return 0; }

std::string ReadSaveString(int32_t, int32_t, const std::string&) { return std::string(); }

void WriteSaveVariable(int32_t, int32_t, int32_t, const std::string&) {}

void WriteSaveString(int32_t, int32_t, const std::string&, const std::string&) {}

// engine/shell/save_files.h declares a function of the same name and signature, so a program can
// link only one definition of it.
void InstallSaveServices() {
  SaveServices services;
  services.writeSaveFile = &WriteSaveFile;
  services.readSaveFile = &ReadSaveFile;
  services.readSaveVariable = &ReadSaveVariable;
  services.readSaveString = &ReadSaveString;
  services.writeSaveVariable = &WriteSaveVariable;
  services.writeSaveString = &WriteSaveString;
  SetSaveServices(services);
}
