#include <windows.h>

#include "engine/shell/game_main.h"
#include "engine/shell/start_values.h"

// The game runs in GameMain; whatever it returns, ShutdownGame ends the program in order. The
// command line is read wide, so that names outside the system's code page arrive whole (UTF-8).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (GameMain(instance, CommandLineArguments(GetCommandLineW())) < 0) MarkStartFailed();
  ShutdownGame();
}
