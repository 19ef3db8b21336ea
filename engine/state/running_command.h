#pragma once

// The command that runs now and the commands run in this frame, which the interpreters keep up
// to date and the reports of every layer read: the error report and the debug log name the
// place, and a report that ends the game uses up the frame's budget.

#include <cstdint>
#include <string>

// Commands run by all interpreters together in one frame before the budget report.
inline constexpr int32_t kFrameCommandBudget = 5000000;

// Commands run in this frame by all interpreters; the map update sets it to 0 every frame.
extern int32_t FrameCommandCount;

struct InterpreterLocation {
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  int32_t line = 0;
};
// Map event, common event and line of the command that runs now.
extern InterpreterLocation CurrentLocation;

// " -->[MapEv%d/ｺﾓﾝ%d/%d行]": the place of the running command as the debug log writes it.
std::string DebugPlaceText();
