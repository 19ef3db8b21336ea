#pragma once

// Command 10001: system operations an event may need. Sub-command (argument 1) 14 ends the
// program and starts it again with the same command line; 16 creates a folder; 17 saves the game
// screen as a JPEG file; 18 copies a file ("source>>destination"); 20 sets or clears the per-chip
// image settings of the map ("RESET", or "file=>chip,x,y/frames,wait"). Every path stays inside
// the game folder, and a copy replaces its destination only once the copy is whole. Returns 1.

#include <cstdint>
#include <string>

class CommandInterpreter;

bool ExecuteSystemCommand(CommandInterpreter& interpreter);

// One chip image setting as sub-command 20 reads it: the image file, the chip number it is for,
// the drawing offsets, the frame count and the frames each frame is shown (both at least 1).
struct ChipImageSetting {
  std::string file;
  int32_t chip = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t frames = 1;
  int32_t wait = 1;
};

// False when the text holds no "=>".
bool ParseChipImageSetting(const std::string& text, ChipImageSetting& setting);

// The largest chip number a setting may name: the last base chip a map cell can hold (tile values
// below 100,000 are base chips, numbered from 32 on). Larger numbers are refused, so the lists
// never grow beyond the chips a tileset can have.
inline constexpr int32_t kLargestChipImageNumber = 100000 - 1 + 32;

// What sub-commands 14 and 17 need of the shell and the media library. Null members take the
// stated default.
struct SystemCommandServices {
  // The debug window destroyed (null: nothing).
  void (*closeDebugWindow)() = nullptr;
  // The shell's process-wide objects that hold library handles, released in the order of its
  // shutdown (null: nothing).
  void (*releaseProcessObjects)() = nullptr;
  // Every graph, sound and font handle deleted (null: the library's DeleteAll calls).
  void (*deleteAllHandles)() = nullptr;
  // The media library ended (null: Library_End).
  void (*libraryEnd)() = nullptr;
  // Game.ini written with the start flag and the frame-skip setting (null: nothing).
  void (*writeGameIni)(int32_t start, int32_t frameSkip) = nullptr;
  // The program started with the parameters (null: ShellExecute), and this process ended (null:
  // exit).
  void (*startProgram)(const std::wstring& program, const std::wstring& parameters) = nullptr;
  void (*endProcess)(int32_t code) = nullptr;
  // The rectangle of the draw screen saved as a JPEG file (null: the library's JPEG save).
  int32_t (*saveScreenJpeg)(int32_t width, int32_t height, const std::string& file,
                            int32_t quality) = nullptr;
};

SystemCommandServices SetSystemCommandServices(const SystemCommandServices& services);
const SystemCommandServices& GetSystemCommandServices();

// Sub-command 14: ends this program and starts it again with the same command line.
void RestartProgram();
