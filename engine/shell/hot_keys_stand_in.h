#pragma once

// The hot keys as the frame loop calls them, until they are built: HandleHotKeys runs the
// handler a test installed, and nothing otherwise.

// The flag its callers pass is not read.
void HandleHotKeys(bool unused);

using HotKeyHandler = void (*)();
// Installs the handler HandleHotKeys runs (null: none) and returns the previous one.
HotKeyHandler SetHotKeyHandler(HotKeyHandler handler);
