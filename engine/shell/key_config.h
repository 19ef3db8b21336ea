#pragma once

// The engine's key codes and the functions events and system variables build on them. Keyboard
// code = 100 + key index (100-355, DirectInput numbering); pad code 301-320 = one pad button bit.
// They read GameInputState and write the key configuration of a SystemState.

#include <cstdint>
#include <string>

struct SystemState;

// The pad bit of pad code 301-320, or 0 for another code.
uint32_t PadCodeBit(int32_t code);

// Assigns code to action 0 decide, 1 cancel or 2 sub in the keyboard set (codes 100-355) or the
// pad set (codes 301-320, stored as their bits) of state (null: the running game's). The action
// that held the new key or button receives the old one of the configured action. An out-of-range
// code changes nothing (and, in test play, opens the error box).
void SetKeyConfig(int32_t code, int32_t action, bool keyboard, SystemState* state);

// The engine code of a pressed key, 0 for none. asked 100-355 asks for that key alone; else the
// first held key of indices 2-146 (Esc, Backspace, Enter, both Shift keys, Space, Caps Lock and
// Kana excepted). With remember or newOnly a key held at the previous poll or the one in *last
// is passed over; remember first clears *last and then stores the key found there.
int32_t GetPressedKeyCode(bool remember, bool newOnly, int32_t* last, int32_t asked);
// The same for pad 1's buttons 301-315; *last alone keeps a held button from being reported twice.
int32_t GetPressedPadCode(bool remember, bool newOnly, int32_t* last, int32_t asked);

// The display name of a key index (keyboard code - 100), in the current message language where
// it is a catalogue text; "???" for a key without a name. At most 31 bytes.
std::string GetKeyCodeName(int32_t keyIndex);

// Hands the functions above to the event interpreter's system variables and key input.
void InstallKeyConfigServices();
