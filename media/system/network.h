#pragma once

#include <cstdint>

// The socket module. This program never starts it: no network handle type is registered and the
// module's started flag stays 0, so every entry point answers at once and the socket-event
// message of the main window finds no handle.
namespace DiVod {

int AcceptNetWork();
int RecvSocket(int handle);
int SendSocket(int handle);
int Network_Pump(int deleteClosed);
int Network_Terminate();
int Network_HandleSocketEvent(void* window, uint32_t message, uintptr_t socket, intptr_t event);
int Network_Log(const char16_t* format, ...);
int Network_IsStarted();

}  // namespace DiVod
