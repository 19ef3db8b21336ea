#pragma once

// What the pictures ask of the application shell, which sits above them: the two screen
// snapshot graphs and their capture, the picture sampling setting and the BGM master volume. The
// defaults read the system state: its two snapshots and their capture, system variable 122 for
// the sampling and its BGM percent for the volume.

#include <cstdint>

struct PictureShellServices {
  // The snapshot graph of kind 1 (map) or 2 (screen); -1 when there is none.
  int32_t (*snapshotGraph)(int32_t kind) = nullptr;
  // Captures snapshot kind when due; 1 when it captured a new one this frame.
  int32_t (*captureScreenSnapshot)(int32_t kind) = nullptr;
  // Sets the screenshot-requested flag of the system state.
  void (*requestScreenshot)() = nullptr;
  int32_t (*pictureSampling)() = nullptr;
  // Percent, 0 .. 100.
  int32_t (*bgmMasterVolume)() = nullptr;
};

// Installs services (null members take the defaults); returns the previous ones.
PictureShellServices SetPictureShellServices(const PictureShellServices& services);
const PictureShellServices& PictureShell();
