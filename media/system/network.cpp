#include "media/system/network.h"

#include <cstdarg>

#include "media/base/char_code.h"
#include "media/base/format_text.h"
#include "media/base/log.h"

namespace DiVod {

namespace {
struct NetworkState {
  int started;         // never set in this program
  void* socketWindow;  // the hidden window of socket events; none without a start
};
NetworkState networkState;
}  // namespace

// Windows' own last socket error, from the socket library when it is loaded.
int Network_LastSocketError_PF();

int Network_IsStarted() { return networkState.started; }

int AcceptNetWork() { return -1; }
int RecvSocket(int) { return -1; }
int SendSocket(int) { return -1; }

int Network_Pump(int) {
  if (networkState.socketWindow == nullptr || !networkState.started) return 0;
  return 0;
}

int Network_Terminate() { return 0; }

int Network_HandleSocketEvent(void*, uint32_t, uintptr_t, intptr_t) {
  // No network handle exists, so no handle owns the socket of the event.
  Log_AddUtf16(u"通信エラー No.1\n");
  return 0;
}

int Network_Log(const char16_t* format, ...) {
  char16_t text[512];
  va_list args;
  va_start(args, format);
  CharCode_VFormat(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), Base_GetWideCharCode(), text, 512, format, args);
  va_end(args);
  Log_AddFormatUtf16(u"ネットワークログ。%s[%d]", text, Network_LastSocketError_PF());
  return -1;
}

}  // namespace DiVod
