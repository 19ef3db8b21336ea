#pragma once

// What the shell gives the system sub-commands of the event interpreter: closing the debug
// window, releasing the process-wide objects that hold library handles in the order of the
// shutdown, and writing Game.ini, before a restart.

// Fills the members of the system-command services that the shell owns.
void InstallSystemCommandServices();

// The process-wide objects that hold library handles given back, latest built first: the
// download, the pictures with their images, the screen mask, the fonts, the sounds and the
// graphic cache.
void ReleaseProcessObjects();
