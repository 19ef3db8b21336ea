#pragma once

// The choice window: the choice command's texts, one per line, in a window drawn from a 3 x 3
// skin, with an animated, blinking cursor from a second 3 x 3 image over the selected line. The
// direction keys move the cursor past empty lines, the mouse points at lines, decide and cancel
// answer, and special keys and a forced close give fixed results. The answer goes into the
// waiting interpreter's branch state. A choice that follows a message at once opens only when
// the message is fully typed, and both close in the same frame.

#include <cstdint>
#include <vector>

#include "engine/presentation/text_renderer.h"

class ChoiceWindow {
 public:
  TextRenderer renderer;
  int32_t fadeMode = 0;  // 1: the skin fades in
  bool showing = false;
  // The whole image, then its parts row by row (the cursor: 3 columns, 3 x cursorDivisions rows).
  std::vector<int32_t> skinParts;
  std::vector<int32_t> cursorParts;
  int32_t skinPartWidth = 0, cursorPartWidth = 0;
  int32_t skinPartHeight = 0, cursorPartHeight = 0;
  int32_t cursorDivisions = 1;
  int32_t cursorFrame = 0;  // 0 .. 5 x cursorDivisions - 1
  int32_t cursorGraph = -1;
  int32_t alpha = 0;
  int32_t blinkPhase = 0;  // 0 .. 139
  int32_t blinkAlpha = 0;  // 185 .. 255
  int32_t selected = 0;
  bool visible = false;
  int32_t windowX = 0, windowY = 0;  // game pixels
  int32_t contentWidth = 0, contentHeight = 0;
  int32_t openDelay = 0;
  bool skinPresent = false, cursorPresent = false;

  // The renderer in list mode; the graphics come with LoadChoiceWindowGraphics.
  ChoiceWindow();
  ChoiceWindow(const ChoiceWindow&) = delete;
  ChoiceWindow& operator=(const ChoiceWindow&) = delete;
  ~ChoiceWindow();

  void LoadChoiceWindowGraphics();
  void ReleaseChoiceWindowGraphics();
  void Update();
  void Draw();
  // Ends the choice with selected as the result.
  void Close();
  // Measures the choices as the window opens; closes at once when no line holds a glyph.
  void LayOut();

 private:
  void Open();
  void Answer();
  void MoveCursor(int32_t step);
  int32_t LineHeight(int32_t line) const;
  int32_t LineTop(int32_t line) const;
  bool MouseOnLine(int32_t line) const;
  void DrawSkin();
  void DrawCursor();
  void DrawNineParts(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t partWidth,
                     int32_t partHeight, const std::vector<int32_t>& parts, size_t first) const;
};

// The one choice window of the scene.
ChoiceWindow& GameChoiceWindow();

void LoadChoiceWindowGraphics();
void ReleaseChoiceWindowGraphics();
void UpdateChoiceWindow();
void DrawChoiceWindow();
void CloseChoiceWindow();
void LayOutChoiceWindow();
