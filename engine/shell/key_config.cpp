/*
 * Translates between engine codes, the polled input and the stored key settings. The two scans
 * read GameInputState and return codes in the numbering that SetKeyConfig accepts. Keyboard codes
 * are stored as they are, while pad codes go through PadCodeBit and are stored as bits.
 * InstallKeyConfigServices puts the functions into the service table through which the system
 * variables reach them.
 */
#include "engine/shell/key_config.h"

#include <array>

#include "engine/catalogue/message_catalogue.h"
#include "engine/interpreter/system_variables.h"
#include "engine/state/error_report.h"
#include "engine/state/system_state.h"
#include "engine/state/engine_globals.h"
#include "engine/state/input_state.h"

namespace {

constexpr int32_t kFirstKeyCode = 100;
constexpr int32_t kLastKeyCode = 355;
constexpr int32_t kFirstPadCode = 301;
constexpr int32_t kLastPadCode = 320;
constexpr int32_t kLastScannedPadCode = 315;
constexpr int32_t kFirstScannedKey = 2;
constexpr int32_t kLastScannedKey = 146;

// Bits of pad codes 301-320: 318 and 319 repeat the bits of 307 and 310; 0x200000 is never used.
constexpr std::array<uint32_t, 20> kPadCodeBits = {
    0x10,   0x20,   0x40,    0x80,    0x100,   0x200,   0x400,    0x800,  0x1000, 0x2000,
    0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x400, 0x2000, 0x400000};

// Esc, Backspace, Enter, both Shift keys, Space, Caps Lock and Kana never answer a scan.
bool IsUnscannedKey(int32_t index) {
  switch (index) {
    case 1: case 14: case 28: case 42: case 54: case 57: case 58: case 112:
      return true;
    default:
      return false;
  }
}

// For a found button: 0 when it is the one in *last, else its code (kept in *last when
// remembered).
int32_t ReportPadCode(bool remember, int32_t* last, int32_t code) {
  if (*last == code) return 0;
  *last = remember ? code : 0;
  return code;
}

}  // namespace

// Subtracting 301 gives the table index: code 307 is entry 6, 0x400, and code 318 is entry 17 with
// the same bit, so SetKeyConfig treats the two as one button. The range test must come first
// because the array access is unchecked.
uint32_t PadCodeBit(int32_t code) {
  if (code < kFirstPadCode || code > kLastPadCode) return 0;
  return kPadCodeBits[static_cast<size_t>(code - kFirstPadCode)];
}

void SetKeyConfig(int32_t code, int32_t action, bool keyboard, SystemState* state) {
  SystemState& target = state != nullptr ? *state : GameSystemState;
  int32_t value = code;
  if (keyboard) {
    if (code < kFirstKeyCode || code > kLastKeyCode) {
      if (TestPlayFlag != 0) {
        ShowErrorBox(GetMessageText(L"ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "", "");
      }
      return;
    }
  } else {
    if (code < kFirstPadCode || code > kLastPadCode) {
      if (TestPlayFlag != 0) {
        ShowErrorBox(GetMessageText(L"ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"), "", "");
      }
      return;
    }
    value = static_cast<int32_t>(PadCodeBit(code));
  }
  std::array<int32_t, 3>& set = keyboard ? target.keyboardKeyCodes : target.padButtonBits;
  // The slot that held the value must take the chosen action's old one before the last line
  // overwrites it. With {144, 145, 142}, giving 144 to action 1 first sets slot 0 to 145 and then
  // slot 1 to 144, leaving {145, 144, 142}, so no action ends up without a key.
  if (value == set[0] && action != 0) set[0] = action == 1 ? set[1] : set[2];
  if (value == set[1] && action != 1) set[1] = action == 0 ? set[0] : set[2];
  if (value == set[2] && action != 2) set[2] = action == 0 ? set[0] : set[1];
  if (action >= 0 && action <= 2) set[static_cast<size_t>(action)] = value;
}

int32_t GetPressedKeyCode(bool remember, bool newOnly, int32_t* last, int32_t asked) {
  int32_t unused = 0;
  if (last == nullptr) last = &unused;
  // After this a remember scan is held back by prevKeys alone, since no scanned index is 0.
  if (remember) *last = 0;
  const InputState& input = GameInputState;
  if (asked >= kFirstKeyCode && asked <= kLastKeyCode) {
    return input.keys[static_cast<size_t>(asked - kFirstKeyCode)] != 0 ? asked : 0;
  }
  for (int32_t index = kFirstScannedKey; index <= kLastScannedKey; ++index) {
    if (IsUnscannedKey(index) || input.keys[static_cast<size_t>(index)] == 0) continue;
    if (!remember && !newOnly) return kFirstKeyCode + index;
    // *last holds the index, not the code. After a remember scan found index 30 (code 130), the
    // next newOnly scan passes over 30 and then clears *last, which leaves later scans to
    // prevKeys.
    if (index == *last || input.prevKeys[static_cast<size_t>(index)] != 0) continue;
    *last = remember ? index : 0;
    return kFirstKeyCode + index;
  }
  *last = 0;
  return 0;
}

int32_t GetPressedPadCode(bool remember, bool newOnly, int32_t* last, int32_t asked) {
  int32_t unused = 0;
  if (last == nullptr) last = &unused;
  // The reverse of the key scan: the stored code is dropped up front only when both flags are off,
  // because the previous button bits are not consulted and *last is the sole memory of a held
  // button. With remember, holding 301 alone gives 301 on the first call and 0 on the following
  // ones; a scan with no button down clears *last, and the next press is reported again.
  if (!remember && !newOnly) *last = 0;
  const uint32_t bits = GameInputState.padBits;
  // 300 and 316 to 320 are taken as asked codes but can't match, so they give 0 and clear *last
  // instead of starting a scan.
  if (asked >= 300 && asked <= kLastPadCode) {
    if (asked >= kFirstPadCode && asked <= kLastScannedPadCode && (bits & PadCodeBit(asked)) != 0) {
      return ReportPadCode(remember, last, asked);
    }
    *last = 0;
    return 0;
  }
  for (int32_t code = kFirstPadCode; code <= kLastScannedPadCode; ++code) {
    // The first held button ends the scan even when ReportPadCode returns 0 for it: with 301 held
    // and remembered, pressing 303 as well still gives 0.
    if ((bits & PadCodeBit(code)) != 0) return ReportPadCode(remember, last, code);
  }
  *last = 0;
  return 0;
}

std::string GetKeyCodeName(int32_t keyIndex) {
  static const char* const kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // Indices run along the keyboard rows, so the offset into a range gives the character: index 4
  // is '1' + 2, which is '3'. The 0 key comes after 9, at index 11, and needs its own case.
  if (keyIndex >= 2 && keyIndex <= 10) return std::string(1, static_cast<char>('1' + keyIndex - 2));
  if (keyIndex >= 16 && keyIndex <= 25) return std::string(1, kRows[0][keyIndex - 16]);
  if (keyIndex >= 30 && keyIndex <= 38) return std::string(1, kRows[1][keyIndex - 30]);
  if (keyIndex >= 44 && keyIndex <= 50) return std::string(1, kRows[2][keyIndex - 44]);
  if (keyIndex >= 59 && keyIndex <= 68) {
    std::string name = "F";
    name += std::to_string(keyIndex - 58);
    return name;
  }
  switch (keyIndex) {
    case 1: return "ESC";
    case 11: return "0";
    case 12: return "-";
    case 14: return "BS";
    case 15: return "TAB";
    case 26: return "[";
    case 27: return "]";
    case 28: return "Enter";
    case 29: return GetMessageText(L"左Ctrl");
    case 39: return GetMessageText(L";");
    case 42: return GetMessageText(L"左Shift");
    case 43: return "\\";
    case 51: return GetMessageText(L",");
    case 52: return ".";
    case 53: return "/";
    case 54: return GetMessageText(L"右Shift");
    case 55: return "Num *";
    case 56: return GetMessageText(L"左Alt");
    case 57: return "SPACE";
    case 58: return "Caps";
    case 69: return "NumLock";
    case 70: return "Scroll";
    case 71: return "Num 7";
    case 72: return "Num 8";
    case 73: return "Num 9";
    case 74: return "Num -";
    case 75: return "Num 4";
    case 76: return "Num 5";
    case 77: return "Num 6";
    case 78: return "Num +";
    case 79: return "Num 1";
    case 80: return "Num 2";
    case 81: return "Num 3";
    case 82: return "Num 0";
    case 83: return "Num .";
    case 87: return "F11";
    case 88: return "F12";
    case 125: return "\\";
    case 144: return "^";
    case 145: return "@";
    case 146: return GetMessageText(L":");
    case 156: return "Num Enter";
    case 157: return GetMessageText(L"右Ctrl");
    case 181: return "Num /";
    case 184: return GetMessageText(L"右Alt");
    case 197: return "Pause";
    case 199: return "HOME";
    case 200: return GetMessageText(L"↑");
    case 201: return "PageUp";
    case 203: return GetMessageText(L"←");
    case 205: return GetMessageText(L"→");
    case 207: return "END";
    case 208: return GetMessageText(L"↓");
    case 209: return "PageDown";
    case 211: return "DEL";
    default: return "???";
  }
}

void InstallKeyConfigServices() {
  // Starting from the current table keeps the services that other parts have set; only four
  // members are replaced.
  SystemVariableServices services = GetSystemVariableServices();
  services.keyCodeName = &GetKeyCodeName;
  services.setKeyConfig = &SetKeyConfig;
  services.pressedKeyCode = &GetPressedKeyCode;
  services.pressedPadCode = &GetPressedPadCode;
  SetSystemVariableServices(services);
}
