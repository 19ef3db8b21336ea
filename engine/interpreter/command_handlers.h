#pragma once

// The handlers of the later event commands that this build holds, which the dispatcher starts
// with: SetCommandHandler may replace one, and a null handler brings this one back.

#include <cstdint>

#include "engine/interpreter/command_dispatch.h"

// The handler this build holds for a code, or null.
CommandHandler BuiltInCommandHandler(int32_t code);
