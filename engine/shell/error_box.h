#pragma once

// The drawn error box, the presenter of the error report (engine/state/error_report.h) that the
// shell installs at start-up: a dark band with the three lines over the current picture, flipped,
// then the wait until the player dismisses it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/state/error_report.h"

// The drawn box: the band and the lines on the back screen, flipped, then the wait for the
// player. Without a running media library (no window) it shows nothing.
void DrawErrorBox(const std::string& line1, const std::string& line2, const std::string& line3);

// Where a line too wide for the screen is cut into two rows: the character boundary nearest the
// middle of its bytes (the earlier one of two as near).
size_t ErrorBoxLineCut(const std::string& line);

// F11 or F12 held while the box waited closed it at once; a press of either, in the box or at the
// frame's poll just before it, left the request here (a key held since an earlier frame, whose
// hot keys acted on it, leaves none). The frame loop takes it after the scene's frame and runs
// the hot keys with those keys pressed, since the command, event or sprite that reported the
// error may still be running below the box.
inline constexpr uint32_t kErrorBoxF11Request = 1;
inline constexpr uint32_t kErrorBoxF12Request = 2;
// The pending request (a set of the bits above) and clears it.
uint32_t TakeErrorBoxHotKeyRequest();

// Held while the frame's hot keys act on the presses of the frame's poll. A box their own action
// raises (the data reload of F11 in test play, a picture that fails to load again when F11 leaves
// full screen) leaves no request for those presses: with the key still held the action would run
// again at the next frame. A press made in that box still leaves one.
class ErrorBoxUnderHotKeys {
 public:
  ErrorBoxUnderHotKeys();
  ~ErrorBoxUnderHotKeys();
  ErrorBoxUnderHotKeys(const ErrorBoxUnderHotKeys&) = delete;
  ErrorBoxUnderHotKeys& operator=(const ErrorBoxUnderHotKeys&) = delete;

 private:
  bool outer_;
};
