/*
 * Decodes the packed flags of three event commands that read, simulate and switch player input. A
 * read is either answered at once through EvaluateKeyInput or turned into a wait: the asked code
 * and the keys already down are remembered on the interpreter, and later EvaluateKeyInput calls
 * finish it. Simulation and switching touch no device; they write fields of GameInputState. Both
 * find their basic keys through one bit table and one flag lookup, so a bit means the same key in
 * either command.
 */
#include "engine/interpreter/key_input_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/key_input_evaluation.h"
#include "engine/interpreter/system_variables.h"
#include "engine/state/input_state.h"

namespace {

constexpr int32_t kWaitForPress = 0x80;
constexpr int32_t kAskOneKey = 0x1000;
constexpr int32_t kFirstKeyCode = 100;

// The seven basic keys as the commands' bits name them; bit 3 names nothing.
enum class BasicKey { kDecide, kCancel, kSub, kDown, kLeft, kRight, kUp };
// Pairs a flag bit with its key. The bits skip 0x08, so a key cannot be found by shifting its enum
// number.
struct BasicKeyBit {
  int32_t bit;
  BasicKey key;
};
constexpr std::array<BasicKeyBit, 7> kBasicKeyBits = {{{0x01, BasicKey::kDecide},
                                                       {0x02, BasicKey::kCancel},
                                                       {0x04, BasicKey::kSub},
                                                       {0x10, BasicKey::kDown},
                                                       {0x20, BasicKey::kLeft},
                                                       {0x40, BasicKey::kRight},
                                                       {0x80, BasicKey::kUp}}};

// A basic key's flag in one of the button/direction array pairs of InputState.
template <typename Buttons, typename Directions>
uint8_t& BasicKeyFlag(Buttons& buttons, Directions& directions, BasicKey key) {
  // The default shares the last case so that each path returns a valid reference.
  switch (key) {
    case BasicKey::kDecide:
      return buttons[kButtonDecide];
    case BasicKey::kCancel:
      return buttons[kButtonCancel];
    case BasicKey::kSub:
      return buttons[kButtonSub];
    case BasicKey::kDown:
      return directions[kDirDown];
    case BasicKey::kLeft:
      return directions[kDirLeft];
    case BasicKey::kRight:
      return directions[kDirRight];
    case BasicKey::kUp:
    default:
      return directions[kDirUp];
  }
}

// The command group in the top four bits. Shifting as unsigned keeps a set top bit from spreading:
// 0x80000000 gives 8, not -8.
int32_t Group(int32_t flags) { return static_cast<int32_t>(static_cast<uint32_t>(flags) >> 28); }

// The code of the first pad button held, in the order 0x10 (301) .. 0x40000 (315); 0 for none.
int32_t FirstHeldPadCode(uint32_t padBits) {
  // The lowest held button wins: 0x60 holds the second and third, and gives 302. The four bits
  // below 0x10 are ignored.
  for (int32_t button = 0; button < 15; ++button) {
    if ((padBits & (0x10u << button)) != 0) return 301 + button;
  }
  return 0;
}

}  // namespace

int32_t KeyIndexOfCode(int32_t code) {
  // Subtracted in 64 bits because a code near INT32_MIN would overflow. Code 130 gives index 30,
  // and code 50 gives -50, which is clamped to 0.
  int64_t index = static_cast<int64_t>(code) - kFirstKeyCode;
  return static_cast<int32_t>(std::clamp<int64_t>(index, 0, kKeyTableSize - 1));
}

bool ExecuteKeyInput(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 2);
  // Cleared first, so a code asked for by an earlier read does not carry over to this one.
  interpreter.keyInputAskedCode = 0;
  if ((flags & kAskOneKey) != 0 && command.intArgs.size() >= 4) {
    // Resolved once, here: a wait keeps comparing with this code even if the variable it came from
    // changes meanwhile.
    interpreter.keyInputAskedCode = interpreter.ResolveIntArgument(command.intArgs[3]);
  }
  if ((flags & kWaitForPress) == 0) {
    // An immediate read counts on waitKeyInput being 0: EvaluateKeyInput then takes the command at
    // the current line and stores a zero value too.
    EvaluateKeyInput(interpreter);
    return true;
  }
  interpreter.waitKeyInput = 1;
  // A key already down when the wait begins must not end it.
  const int32_t device = (flags >> 8) & 0xF;
  // The keyboard and pad button reads compare against a remembered code, so these two devices are
  // primed here. Basic keys and mouse buttons have separate pressed states for a wait.
  if (device == kKeyDeviceKeyboard) {
    const SystemVariableServices& services = GetSystemVariableServices();
    if (services.pressedKeyCode != nullptr) {
      services.pressedKeyCode(true, false, &interpreter.keyWaitKeyboardCode, 0);
    } else {
      interpreter.keyWaitKeyboardCode = 0;
    }
  } else if (device == kKeyDevicePadButtons) {
    interpreter.keyWaitPadCode = FirstHeldPadCode(GameInputState.padBits);
  }
  return true;
}

// The event gives the pointer in game pixels, as the mouse reads give it; the poll takes the
// simulated position where the library's would be, in draw-screen pixels. A point left of or
// above the screen stays outside it and never becomes the "not set" value.
namespace {
int32_t SimulatedMouseCoordinate(int32_t gamePixel) {
  // Multiplied in 64 bits, since an event value times the scale can exceed 32 bits. At scale 2,
  // pixel 300 becomes 600; a scale below 1 counts as 1.
  const int64_t drawScreen = int64_t{gamePixel} * std::max(ScreenScale, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(drawScreen, kNoSimulatedMouse + 1, INT32_MAX));
}
}  // namespace

bool ExecuteSimulateInput(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 1);
  InputState& input = GameInputState;
  // Each group just sets marks and clears none, so several commands before the next poll add up,
  // while the last position and wheel amount win.
  switch (Group(flags)) {
    case 0:
      for (const BasicKeyBit& entry : kBasicKeyBits) {
        if ((flags & entry.bit) != 0) BasicKeyFlag(input.simButton, input.simDir, entry.key) = 1;
      }
      break;
    case 1:
      input.simKeys[static_cast<size_t>(KeyIndexOfCode(interpreter.ResolveIntArgument(CommandArg(command, 2))))] =
          1;
      break;
    case 2:
      if ((flags & 0x01) != 0) input.simMouseLeft = 1;
      if ((flags & 0x02) != 0) input.simMouseRight = 1;
      if ((flags & 0x04) != 0) input.simMouseMiddle = 1;
      if ((flags & 0x08) != 0) {
        input.simMouseX = SimulatedMouseCoordinate(interpreter.ResolveIntArgument(CommandArg(command, 2)));
        input.simMouseY = SimulatedMouseCoordinate(interpreter.ResolveIntArgument(CommandArg(command, 3)));
      }
      if ((flags & 0x10) != 0) {
        input.simWheelSet = 1;
        // Argument 2 also holds the x position above: with both bits set, one value serves as the
        // scaled x and the unscaled wheel amount.
        input.simWheel = interpreter.ResolveIntArgument(CommandArg(command, 2));
      }
      break;
    default:
      break;
  }
  return true;
}

bool ExecuteInputEnable(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 1);
  InputState& input = GameInputState;
  if (Group(flags) == 0) {
    uint8_t enabled = 1;
    uint8_t playerUse = 1;
    // 0x200 switches a key off entirely, 0x100 withholds it from player use alone, and neither bit
    // restores both. 0x200 wins if both are set. Flags 0x103 leave decide and cancel enabled but
    // take them from the player.
    if ((flags & 0x200) != 0) {
      enabled = 0;
      playerUse = 0;
    } else if ((flags & 0x100) != 0) {
      playerUse = 0;
    }
    for (const BasicKeyBit& entry : kBasicKeyBits) {
      // Keys that are not named keep their present switches.
      if ((flags & entry.bit) == 0) continue;
      BasicKeyFlag(input.buttonEnabled, input.dirEnabled, entry.key) = enabled;
      BasicKeyFlag(input.playerButtonEnabled, input.playerDirEnabled, entry.key) = playerUse;
    }
    return true;
  }
  if (Group(flags) != 1) return true;
  // In this group 0x100 means fully off, unlike in the basic key group.
  const uint8_t enabled = (flags & 0x100) == 0 ? 1 : 0;
  // The low four bits are a number here, not a set of bits: 3 means keyboard, mouse and pad
  // together.
  switch (flags & 0xF) {
    case 0:
      // The stored -1 means every key; a variable holding -1 is an ordinary (clamped) code.
      if (CommandArg(command, 2) == -1) {
        input.keyEnabled.fill(enabled);
      } else {
        input.keyEnabled[static_cast<size_t>(KeyIndexOfCode(interpreter.ResolveIntArgument(CommandArg(command, 2))))] =
            enabled;
      }
      break;
    case 1:
      input.mouseEnabled = enabled;
      break;
    case 2:
      input.padEnabled = enabled;
      break;
    case 3:
      input.keyEnabled.fill(enabled);
      input.mouseEnabled = enabled;
      input.padEnabled = enabled;
      break;
    default:
      break;
  }
  return true;
}
