#pragma once

// The engine's on-screen error report: the silence rule, the error log, the debug text and the
// last error text, then the presenter that shows the report. The default presenter draws a dark
// band with the three lines over the current picture, flips it and waits until the player
// dismisses it; tests install their own.

#include <cstddef>
#include <cstdint>
#include <string>

// True when ShowErrorBox would report now: RunMode is 1 or more and no scene reload is pending.
// During start-up and a title restart reports are dropped, so callers whose report must not be
// lost use a system message box instead.
bool ErrorBoxCanShow();

// Three UTF-8 lines, any of them empty. Silent while ErrorBoxCanShow() is false. When the
// window is closing the report is logged and the game is asked to quit.
void ShowErrorBox(std::string line1, std::string line2, std::string line3);

// The text of the last report: the three lines joined by line feeds.
const std::string& LastErrorBoxText();

using ErrorBoxPresenter = void (*)(const std::string& line1, const std::string& line2,
                                   const std::string& line3);
// Installs the function that shows a report and returns the previous one (null: not shown).
// The drawn box is installed from the start.
ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter);

// The drawn box: the band and the lines on the back screen, flipped, then the wait for the
// player. Without a running media library (no window) it shows nothing.
void DrawErrorBox(const std::string& line1, const std::string& line2, const std::string& line3);

// Asks the game to quit: the commands of this frame use up their budget, so every running
// interpreter stops at once, and RunMode becomes -1.
void RequestQuitFromErrorBox();

// Where a line too wide for the screen is cut into two rows: the character boundary nearest the
// middle of its bytes (the earlier one of two as near).
size_t ErrorBoxLineCut(const std::string& line);

// F11 or F12 held while the box waited: the box closed at once and left the request here. The
// frame loop takes it after the scene's frame and runs the hot keys with those keys pressed,
// since the command, event or sprite that reported the error may still be running below the box.
inline constexpr uint32_t kErrorBoxF11Request = 1;
inline constexpr uint32_t kErrorBoxF12Request = 2;
// The pending request (a set of the bits above) and clears it.
uint32_t TakeErrorBoxHotKeyRequest();
