#pragma once

// The system message boxes of the data loaders: reports that must be seen even while the on-screen
// error box is silent (start-up, title restarts) or that end the program.

#include <string>

// A box without owner window; text and caption are UTF-8. The answer, as MessageBoxW gives it.
int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned int type);
