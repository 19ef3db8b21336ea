#pragma once

// What the save and load commands ask of the application shell's save files: a whole save written
// or read, and one variable of a save read or written without loading it. The shell installs its
// functions at start-up; until then every save is absent: writes and loads fail, reads give 0 or
// an empty text.

#include <cstdint>
#include <string>

struct SaveServices {
  // Slot 1 and above names "<name><slot as two digits>.sav", slot 0 the name itself.
  bool (*writeSaveFile)(int32_t slot, bool takeCurrentState, const std::string& name) = nullptr;
  // applyNow replaces the running game; replay makes the save's recorded input play from a restart.
  bool (*readSaveFile)(int32_t slot, bool applyNow, bool replay, const std::string& name) = nullptr;
  // Whether a load would go ahead: the save reads whole and may replace the running game. A
  // refusal is reported here; nothing is applied.
  bool (*saveFileLoads)(int32_t slot, const std::string& name) = nullptr;
  int32_t (*readSaveVariable)(int32_t slot, int32_t variable, const std::string& name) = nullptr;
  std::string (*readSaveString)(int32_t slot, int32_t variable, const std::string& name) = nullptr;
  void (*writeSaveVariable)(int32_t slot, int32_t variable, int32_t value, const std::string& name) = nullptr;
  void (*writeSaveString)(int32_t slot, int32_t variable, const std::string& text,
                          const std::string& name) = nullptr;
  // The configured screen transition, started when a loaded game comes up; by default the
  // transition command's start (StartConfiguredTransition). True when it started.
  bool (*startTransition)() = nullptr;
};

// Installs the services and returns the previous ones; null members restore the defaults.
SaveServices SetSaveServices(const SaveServices& services);

bool CallWriteSaveFile(int32_t slot, bool takeCurrentState, const std::string& name);
bool CallReadSaveFile(int32_t slot, bool applyNow, bool replay, const std::string& name);
bool CallSaveFileLoads(int32_t slot, const std::string& name);
int32_t CallReadSaveVariable(int32_t slot, int32_t variable, const std::string& name);
std::string CallReadSaveString(int32_t slot, int32_t variable, const std::string& name);
void CallWriteSaveVariable(int32_t slot, int32_t variable, int32_t value, const std::string& name);
void CallWriteSaveString(int32_t slot, int32_t variable, const std::string& text, const std::string& name);
bool CallStartTransition();
