/*
 * Routes save requests through one shared table of function pointers. Each call tests its own
 * pointer at that moment, so a table may be partly filled, and a newly installed one takes effect
 * from the next call. The transition differs from the rest: its fallback does real work instead of
 * giving an empty result.
 */
#include "engine/interpreter/save_services.h"

#include "engine/interpreter/screen_commands.h"

namespace {

SaveServices installedServices;

}  // namespace

SaveServices SetSaveServices(const SaveServices& services) {
  // Copied before the overwrite, so that a caller can put the old set back by passing it in again.
  // The table is replaced whole: a member left null drops the function installed before.
  const SaveServices previous = installedServices;
  installedServices = services;
  return previous;
}

bool CallWriteSaveFile(int32_t slot, bool takeCurrentState, const std::string& name) {
  return installedServices.writeSaveFile != nullptr &&
         installedServices.writeSaveFile(slot, takeCurrentState, name);
}

bool CallReadSaveFile(int32_t slot, bool applyNow, bool replay, const std::string& name) {
  return installedServices.readSaveFile != nullptr &&
         installedServices.readSaveFile(slot, applyNow, replay, name);
}

bool CallSaveFileLoads(int32_t slot, const std::string& name) {
  return installedServices.saveFileLoads != nullptr && installedServices.saveFileLoads(slot, name);
}

int32_t CallReadSaveVariable(int32_t slot, int32_t variable, const std::string& name) {
  // A saved variable may itself hold 0, so the caller cannot tell that from having no service
  // installed.
  return installedServices.readSaveVariable != nullptr
             ? installedServices.readSaveVariable(slot, variable, name)
             : 0;
}

std::string CallReadSaveString(int32_t slot, int32_t variable, const std::string& name) {
  return installedServices.readSaveString != nullptr ? installedServices.readSaveString(slot, variable, name)
                                                     : std::string();
}

void CallWriteSaveVariable(int32_t slot, int32_t variable, int32_t value, const std::string& name) {
  if (installedServices.writeSaveVariable != nullptr)
    installedServices.writeSaveVariable(slot, variable, value, name);
}

void CallWriteSaveString(int32_t slot, int32_t variable, const std::string& text, const std::string& name) {
  if (installedServices.writeSaveString != nullptr)
    installedServices.writeSaveString(slot, variable, text, name);
}

bool CallStartTransition() {
  // The transition command's start: it also comes up while a message is shown, and it releases a
  // screen held for a transition.
  return installedServices.startTransition != nullptr ? installedServices.startTransition()
                                                      : StartConfiguredTransition();
}
