/*
 * Passes variable reads and location requests to the installed functions, checking each for null
 * at every call and falling back to a fixed answer.
 */
#include "engine/data/interpreter_services.h"

namespace {

constexpr int32_t kFirstVariableCallId = 1000000;

InterpreterServices currentServices;

}  // namespace

InterpreterServices SetInterpreterServices(const InterpreterServices& services) {
  // Handing back the old set lets a caller reinstall it later.
  InterpreterServices previous = currentServices;
  currentServices = services;
  return previous;
}

int32_t InterpreterReadIntVariable(int32_t callId) {
  if (currentServices.readIntVariable != nullptr) return currentServices.readIntVariable(callId);
  // 500 reads as 500, 1000003 as 0.
  return callId < kFirstVariableCallId ? callId : 0;
}

std::string InterpreterLocationText() {
  return currentServices.processLocationText != nullptr ? currentServices.processLocationText()
                                                        : std::string();
}
