#pragma once

// A fresh text-input module with the system side faked through its services: keys held by the
// test, a clipboard in memory, no main window, and UTF-8 as the narrow code.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "media/base/char_code.h"
#include "media/system/key_input.h"
#include "media/system/text_input.h"
#include "media/system/text_input_hooks.h"

namespace TestSupport {

struct FakeSystemSide {
  std::set<int> heldKeys;
  std::wstring clipboard;
  bool clipboardHasText = false;
  int osVersionCode = 0x108;  // text services are started by the tests that want them
  void* mainWindow = nullptr;
};

inline FakeSystemSide& FakeSystem() {
  static FakeSystemSide side;
  return side;
}

class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSystem() = FakeSystemSide();
    DiVod::TextInputServices services = {};
    services.getMainWindow = [] { return FakeSystem().mainWindow; };
    services.getOsVersionCode = [] { return FakeSystem().osVersionCode; };
    services.isKeyHeld = [](int key) { return FakeSystem().heldKeys.count(key) ? 1 : 0; };
    services.clipboardGetText = [](wchar_t* buffer, int bufferBytes) {
      const FakeSystemSide& side = FakeSystem();
      if (!side.clipboardHasText) return -1;
      const int bytes = static_cast<int>((side.clipboard.size() + 1) * sizeof(wchar_t));
      if (buffer == nullptr) return bytes + 1;
      if (bufferBytes < bytes) return -1;
      std::memcpy(buffer, side.clipboard.c_str(), bytes);
      return 0;
    };
    services.clipboardSetText = [](const wchar_t* text) {
      FakeSystem().clipboard = text;
      FakeSystem().clipboardHasText = true;
      return 0;
    };
    savedServices_ = DiVod::TextInput_SetServices(services);
    DiVod::SetNarrowCharCode(DiVod::kCharCodeUtf8);
    DiVod::TextInput_GetHooks().charBufInitialize();
  }
  void TearDown() override {
    DiVod::KeyInput_DeleteAll();
    DiVod::TextInput_GetHooks().charBufTerminate();
    DiVod::TextInput_SetServices(savedServices_);
  }

  // One message pump's round of the text input.
  static void Pump() { DiVod::TextInput_GetHooks().imeRestoreComposition(); }
  // Pushes the units through the character buffer and lets one pump type them.
  static void Type(const std::wstring& units) {
    for (wchar_t unit : units) ASSERT_EQ(0, DiVod::CharBuf_Push(unit));
    Pump();
  }
  static std::wstring Text(int handle) {
    const DiVod::KeyInputData* data = DiVod::KeyInput_GetData(handle);
    return data == nullptr ? L"<invalid>" : std::wstring(data->text, data->length);
  }

 private:
  DiVod::TextInputServices savedServices_{};
};

}  // namespace TestSupport
