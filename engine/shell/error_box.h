#pragma once

// The engine's on-screen error report. This is the least the shell provides until the drawn box
// is built: the silence rule, the error log and the last error text, and a presenter that the
// drawing code (or a test) installs to show the report.

#include <string>

// True when ShowErrorBox would report now: RunMode is 1 or more and no scene reload is pending.
// During start-up and a title restart reports are dropped, so callers whose report must not be
// lost use a system message box instead.
bool ErrorBoxCanShow();

// Three UTF-8 lines, any of them empty. Silent while ErrorBoxCanShow() is false.
void ShowErrorBox(std::string line1, std::string line2, std::string line3);

// The text of the last report: the three lines joined by line feeds.
const std::string& LastErrorBoxText();

using ErrorBoxPresenter = void (*)(const std::string& line1, const std::string& line2,
                                   const std::string& line3);
// Installs the function that shows a report and returns the previous one (null: not shown).
ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter);
