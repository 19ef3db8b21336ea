#pragma once

// What the game-data code asks of the event interpreter: the value behind a variable reference
// number, and the location of the running command for error reports. The interpreter installs
// its functions when it starts; until then a number below 1,000,000 reads as itself, any other
// as 0, and the location is empty.

#include <cstdint>
#include <string>

struct InterpreterServices {
  int32_t (*readIntVariable)(int32_t callId) = nullptr;
  std::string (*processLocationText)() = nullptr;
};

// Installs the services and returns the previous ones; null members restore the defaults.
InterpreterServices SetInterpreterServices(const InterpreterServices& services);

int32_t InterpreterReadIntVariable(int32_t callId);
std::string InterpreterLocationText();
