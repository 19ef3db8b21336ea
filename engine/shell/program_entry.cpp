#include <windows.h>

#include "engine/shell/game_main.h"

// The game runs in GameMain; whatever it returns, ShutdownGame ends the program in order.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  if (GameMain(instance, commandLine != nullptr ? commandLine : "") < 0) MarkStartFailed();
  ShutdownGame();
}
