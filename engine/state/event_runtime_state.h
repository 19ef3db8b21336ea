#pragma once

// The part of the engine's unsaved runtime state that events read and write: the reserved common
// event, the message and choice windows as the interpreter sees them, the flags that variable
// writes raise for the scene, the clock settings, the playing volumes, the pending transfer and
// the screen transition. It is the base of RuntimeState, which holds the rest.

#include <array>
#include <cstdint>
#include <string>

class CommandInterpreter;

struct EventRuntimeState {
  // Common event reserved for the main interpreter by command 211; -1 = none.
  int32_t ReservedCommonEvent = -1;
  // Set while a title restart runs; interpreters stop at once.
  bool titleRestartInProgress = false;

  // Message and choice windows.
  std::string messageText;
  std::string choiceText;
  std::array<std::string, 10> choiceTexts;
  int32_t choiceCount = 0;
  int32_t choiceCancelNumber = 0;
  int32_t choiceOptions = 0;
  CommandInterpreter* messageWaiter = nullptr;
  CommandInterpreter* choiceWaiter = nullptr;
  int32_t waitingIndent = 0;
  bool messageWindowShown = false;
  bool messageWithChoices = false;
  bool messageCloseWhenShown = false;
  bool choiceCloseWhenShown = false;
  // Set by the choice window's close when its choice was attached to a message: that message
  // closes in the same frame.
  bool closeAttachedMessage = false;
  int32_t windowTypingState = 0;
  std::string lastMessageText;
  int32_t choiceCursorPosition = -1;

  // Clock of system variables 75 .. 83: 1 = the date is read as UTC; offset in seconds.
  int32_t timeMode = 0;
  int32_t timeOffset = 0;

  // Playing volumes of BGM and BGS in percent (system variables 95, 97).
  int32_t bgmPlayingVolume = 100;
  int32_t bgsPlayingVolume = 100;

  // Raised by variable writes for the scene: reload the character sprites, the panorama, the fog.
  bool characterGraphicsChanged = false;
  bool panoramaChanged = false;
  bool fogChanged = false;

  // Location transfer that the scene performs after the player's update.
  bool transferPending = false;
  int32_t transferMapId = 0;
  int32_t transferX = 0;  // half tiles
  int32_t transferY = 0;

  // The flag SetTransitionRule stores; a transition runs; the screen is held for the next one.
  int32_t transitionFlag = 0;
  bool transitionRunning = false;
  bool screenFrozen = false;
  // Screen-size work screens (graph handles): the first holds the screen a transition fades out
  // of, the second is shown instead of the map while map drawing is off.
  std::array<int32_t, 2> workScreens{-1, -1};
};

// The event-facing part of the one runtime state, GameRuntimeState (runtime_state.h).
extern EventRuntimeState& GameEventRuntimeState;
