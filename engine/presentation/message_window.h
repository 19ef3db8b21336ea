#pragma once

// The message window: it picks up the message command's converted text, types it out through
// its TextRenderer, stops at key waits and at the end, and then waits for the decide key (or
// closes with an attached choice, or at once for the end-without-key code) before it lets the
// waiting interpreter go on. It draws no frame of its own: the animated wait cursor under the
// text and the text. A choice that follows the message at once stays attached to it; the two
// windows meet through flags of the runtime state.

#include <cstdint>

#include "engine/presentation/text_renderer.h"

class MessageWindow {
 public:
  TextRenderer renderer;
  bool showing = false;
  bool allTyped = false;  // typed to a key wait or to the end: the wait cursor shows
  int32_t cursorGraph = -1;
  bool opened = false;  // placed for the current text
  int32_t openDelay = 0;
  int32_t cursorFrame = 0;   // 0 .. 5 x cursorFrames - 1
  int32_t cursorFrames = 1;  // stacked top to bottom
  int32_t cursorWidth = 0, cursorHeight = 0;
  bool cursorPresent = false;

  MessageWindow() = default;
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow();

  // (Re)loads the wait cursor of System Database type 10 data 0 and resets the window.
  void LoadMessageCursor();
  void Update();
  void Draw();
  // Closes the window and releases the waiting interpreter.
  void Close();

 private:
  void Place();
  void DrawCursor();
};

// The one message window of the scene.
MessageWindow& GameMessageWindow();

void LoadMessageCursor();
void UpdateMessageWindow();
void DrawMessageWindow();
void CloseMessageWindow();

// The owner's typing step of a renderer (the message and the choice window): typed grows by
// FrameStep x speed / 30 unless a key wait or a pause holds it, and a pause counts down.
void TypeRendererStep(TextRenderer& renderer);
// The whole text is typed: the whole part of typed and the skipped bytes reach its length.
bool RendererFullyTyped(const TextRenderer& renderer);

// Whether the player answers a wait now: decide or cancel newly pressed, or a left click when the
// mouse may answer messages.
bool MessageAnswered();
