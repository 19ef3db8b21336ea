/*
 * Answers the hot keys' platform requests through single Win32 calls, without keeping any state.
 */
#include "engine/shell/hot_keys_platform.h"

#include <windows.h>

void FullScreenWorkArea(int32_t* width, int32_t* height) {
  *width = GetSystemMetrics(SM_CXFULLSCREEN);
  *height = GetSystemMetrics(SM_CYFULLSCREEN);
}

// SendMessageA returns only once the window has processed the command.
void SendSystemCommand(void* window, uint32_t command) {
  SendMessageA(static_cast<HWND>(window), WM_SYSCOMMAND, command, 0);
}

bool PrintScreenKeyDown() { return (GetAsyncKeyState(VK_SNAPSHOT) & 0x8000) != 0; }

void* ProgramModule() { return GetModuleHandleW(nullptr); }
