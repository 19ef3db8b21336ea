#pragma once

// The three views of the running game's inner state: the title-bar information with the scale
// notice, the replay clock and the test-play debug overlay (DrawDebugInfo, every drawn frame),
// and the two modal test-play screens, the picture list (F7) and the variable list (F9). The
// screens run their own small input loops; no game frame runs while they are shown.

#include <array>
#include <cstdint>
#include <string>

// The duration of the last frame's drawing, microseconds; the frame loop stores it after each
// frame of the scene.
extern int64_t LastDrawMicroseconds;

// Once a drawn frame, from the map scene: the title, the notice, the clock and the overlay.
void DrawDebugInfo();
// Test play only: the pages of picture details.
void ShowPictureList();
// Test play only: the variables in columns; resetOffset starts at the left edge of the listing.
void ShowVariableList(bool resetOffset);

// Forgets the remembered title, rates, notice, page and offset, as at the program's start.
void ResetDebugScreens();

// The update-duration text of the test-play title: the milliseconds with one decimal, "ms",
// and a bar of up to 21 signs.
std::string UpdateDurationText(int64_t microseconds);

// The page arithmetic of the picture list for a screen height, the tile size, the screen scale
// and the number of pictures listed.
struct PictureListLayout {
  int32_t lineHeight = 10;
  int32_t entriesPerPage = 1;
  int32_t lastPage = 0;
};
PictureListLayout PictureListPages(int32_t screenHeight, int32_t tileSize, int32_t screenScale,
                                   int32_t count);
// The page the picture list opens on next.
int32_t& PictureListPage();

// The column arithmetic of the variable list: how many 320-pixel columns one screen holds, the
// rows of the first column (below the header) and of the following ones.
struct VariableListLayout {
  int32_t columnsPerScreen = 1;
  int32_t firstColumnRows = 0;
  int32_t columnRows = 0;
};
VariableListLayout VariableListColumns(int32_t screenWidth, int32_t screenHeight);
// The horizontal offset the variable list is drawn with.
int32_t& VariableListOffset();

// The number of polls the screens count a held key before they act on it.
inline constexpr int32_t kPictureListHoldPolls = 12;
inline constexpr int32_t kVariableListHoldPolls = 30;
