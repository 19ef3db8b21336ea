#include "media/system/system_core.h"

#include <cstring>

#include "media/base/char_code.h"
#include "media/base/thread.h"

namespace DiVod {

namespace {
constexpr int kLastErrorMessageBytes = 8192;

struct LibrarySystemState {
  int endRequested;
  int asyncLoadOn;
  int lastErrorCode;
  wchar_t lastErrorMessage[kLastErrorMessageBytes / sizeof(wchar_t)];
  int quitFlag;
};
LibrarySystemState systemState;

// The last error is written from any thread that logs; a lock keeps the copy whole.
LockRecord* LastErrorLock() { return Lock_Lazy<struct LastErrorLockOwner>(); }
}  // namespace

int System_RequestEnd() {
  systemState.endRequested = 1;
  return 0;
}

int System_ClearEndRequest() {
  systemState.endRequested = 0;
  return 0;
}

int System_IsEndRequested() { return systemState.endRequested; }

int System_SetLastError(int code, const wchar_t* text) {
  LockRecord* lock = LastErrorLock();
  DV_LOCK(lock);
  systemState.lastErrorCode = code;
  if (text == nullptr) {
    systemState.lastErrorMessage[0] = 0;
  } else {
    CharCode_StrCopyS(Base_GetWideCharCode(), systemState.lastErrorMessage, kLastErrorMessageBytes, text);
  }
  DV_UNLOCK(lock);
  return 0;
}

int System_GetLastErrorCode() { return systemState.lastErrorCode; }

const wchar_t* System_GetLastErrorMessage() { return systemState.lastErrorMessage; }

int System_SetAsyncLoadOn(int flag) {
  systemState.asyncLoadOn = flag;
  return 0;
}

int System_IsAsyncLoadOn() { return systemState.asyncLoadOn != 0 ? 1 : 0; }

int System_ProcessMessages() {
  // stand-in until the window module lands: without a main window there are no messages to
  // pump and no frame services to run.
  return systemState.quitFlag ? -1 : 0;
}

}  // namespace DiVod
