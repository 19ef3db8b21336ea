#pragma once

// Command 124: stores into an integer variable a value only the running game knows (a fact about
// a character, a map position, the system or a picture), combined with the variable's value by
// one of nine operators. It always continues with the next command.

#include <cstdint>

class CommandInterpreter;

bool ExecuteVariableOperationPlus(CommandInterpreter& interpreter);

// The operators of command 124 (bits 8-11): 0 =, 1 +=, 2 -=, 3 x= (held to +-2,000,000,000),
// 4 /=, 5 mod= (a divisor of 0 counts as 1; the lowest value by -1 saturates), 6 the larger,
// 7 the smaller, 8 the absolute value (saturated). False for 9 to 15, which store nothing.
bool CombineOperationPlus(int32_t operation, int32_t oldValue, int32_t value, int32_t& result);

// What the command reads of the platform and the sound player; tests install their own. A null
// member takes the default: the system's memory figures, the SoundManager's playing sounds (a
// MIDI BGM through the MIDI player library).
struct OperationPlusServices {
  int32_t (*workingSetMiB)() = nullptr;
  int32_t (*availablePhysicalMiB)() = nullptr;
  // Play position and length in milliseconds of the playing BGM (kind 0) or BGS (kind 1).
  int32_t (*soundPositionMs)(int32_t kind) = nullptr;
  int32_t (*soundLengthMs)(int32_t kind) = nullptr;
};

// Installs the services and returns the previous ones.
OperationPlusServices SetOperationPlusServices(const OperationPlusServices& services);

// Forgets that the test-play position report was shown (a new program run).
void ResetPositionReport();
