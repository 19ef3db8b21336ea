#include <windows.h>

#include "media/base/message_box.h"

// The player cannot run a game yet: start-up, the main loop and the rest of the shell come
// with later work. Until then the program says so and ends.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  DiVod::ShowMessageBoxW(nullptr, L"This build of Game.exe cannot run a game yet.", L"Game", MB_OK);
  return 0;
}
