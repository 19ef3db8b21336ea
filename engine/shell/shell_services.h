#pragma once

// What the shell hands the lower layers at start-up: the system variables' window, scale, mouse,
// character and proxy services, those of the shell's own modules (keys, downloads, saves, sounds),
// the drawn error box as the error report's presenter and the orderly shutdown as the end after a
// failure; and the release of the engine's media-library objects before the library ends.

// Fills every service seam the lower layers expose.
void InstallShellServices();

// Replaces the process-wide objects that hold media-library handles (interpreters' key-input
// handles, graphs, sounds) with fresh ones while the library still runs, so that nothing calls
// into the library after it ended.
void ReleaseEngineObjects();
