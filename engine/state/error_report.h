#pragma once

// The engine's error report, which every layer calls: the silence rule, the error log, the debug
// text and the last error text, then the presenter that shows the report. The shell installs the
// drawn box at start-up (engine/shell/error_box.h); until then a report is shown in a system
// message box. Tests install their own presenter.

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
ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter);

// The presenter in force before the shell installs its own: the three lines in a system message
// box.
void ShowErrorReportMessageBox(const std::string& line1, const std::string& line2, const std::string& line3);

// Asks the game to quit: the commands of this frame use up their budget, so every running
// interpreter stops at once, and RunMode becomes -1.
void RequestQuitFromErrorBox();
