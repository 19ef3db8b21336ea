#pragma once

// The execution context of one running event: which command list it runs, where it stands in
// it, what it waits for, which branches and loops are open, and the interpreter of a common
// event it has called. The main interpreter, every parallel map event, every parallel common
// event and every called common event each have one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/event_command.h"
#include "engine/state/running_command.h"

class CommandInterpreter;
class Game_Character;

using VariableCallId = int32_t;

// Branch states per interpreter, one per indent level.
inline constexpr int32_t kBranchStateCount = 500;
// Branch states that every start of a run clears.
inline constexpr int32_t kClearedBranchStates = 50;
// The branch state of a case whose body has run.
inline constexpr int32_t kBranchTaken = -100;
// Remaining repetitions of an endless loop.
inline constexpr int32_t kEndlessLoopCount = 2000000000;
// awaitedCharacter when no move-route command waits.
inline constexpr int32_t kNoAwaitedCharacter = -1000;
// Above this caller depth command 210 refuses a common-event call.
inline constexpr int32_t kMaxCallDepth = 500;

// Where an interpreter's command list lives. Lists are named by their owner rather than by
// address, so a list that moves (the common-event list grows when a ".common" file is imported,
// an interpreter is copied or moved) is found again at its new place by every interpreter.
class CommandListRef {
 public:
  enum class Source : uint8_t {
    kNone,         // idle
    kOwn,          // the interpreter's ownCommands
    kCommonEvent,  // CommonEventList[index].commands
    kMapEvent,     // the current commands of the map event index on the current map
    kExternal,     // a list the caller keeps alive (tests, one-off runs)
  };

  CommandListRef() = default;
  CommandListRef(std::nullptr_t) {}
  static CommandListRef Own();
  static CommandListRef CommonEvent(int32_t index);
  static CommandListRef MapEvent(int32_t mapEventId);
  static CommandListRef External(const std::vector<EventCommand>* list);

  Source source() const { return source_; }
  int32_t index() const { return index_; }
  bool operator==(std::nullptr_t) const { return source_ == Source::kNone; }
  explicit operator bool() const { return source_ != Source::kNone; }

  // The list this names for the owning interpreter, or null when idle or when the owner is gone
  // (a common event or map event that no longer exists).
  const std::vector<EventCommand>* Resolve(const CommandInterpreter& owner) const;

 private:
  Source source_ = Source::kNone;
  int32_t index_ = -1;
  const std::vector<EventCommand>* external_ = nullptr;
};

class CommandInterpreter {
 public:
  // --- Fields, in declaration order ---
  uint8_t isMain = 0;
  int32_t callDepth = 0;
  // Index of the current command; -1 after the event ended.
  int32_t line = -1;
  uint8_t waitMessage = 0;
  uint8_t waitMoveRoutes = 0;
  uint8_t waitKeyInput = 0;
  // The current map when the run started; every variable access uses its self variables.
  int32_t mapId = 0;
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  // Remaining wait in frame units.
  int32_t waitFrames = 0;
  // 0 or 1 interpreter: the called common event (or map-event page).
  std::vector<CommandInterpreter> children;
  // The calling interpreter; not owned.
  CommandInterpreter* parent = nullptr;
  // Per indent: the case to run; kBranchTaken once a case body ran.
  std::array<int32_t, kBranchStateCount> branchStates{};
  // The list being run; null means idle.
  CommandListRef commands;
  std::vector<EventCommand> ownCommands;
  // Main interpreter only: copies of every common event of start kind 1.
  std::vector<CommonEvent> autoStartCommonEvents;
  std::vector<int32_t> loopIndents;
  std::vector<int32_t> loopCounters;
  int32_t keyWaitKeyboardCode = 0;
  int32_t keyWaitPadCode = 0;
  // Media-library key-input handle of a running string input; 0 = none. Only one interpreter
  // owns a handle: a copy starts without one, a move takes it over.
  int32_t stringInputHandle = 0;
  VariableCallId stringInputTarget = 0;
  std::string stringInputPrefix;
  int32_t stringInputNoCancel = 0;
  int32_t keyInputAskedCode = 0;
  int32_t waitDownload = 0;
  int32_t awaitedCharacter = kNoAwaitedCharacter;
  // The command being executed; every handler reads its arguments from it. Points into the
  // list that commands names and is set again before each command.
  const EventCommand* currentCommand = nullptr;
  VariableCallId returnTarget = 0;
  VariableCallId returnSource = 0;
  uint8_t waitScroll = 0;

  CommandInterpreter();
  CommandInterpreter(const CommandInterpreter& other);
  CommandInterpreter(CommandInterpreter&& other) noexcept;
  CommandInterpreter& operator=(const CommandInterpreter& other);
  CommandInterpreter& operator=(CommandInterpreter&& other) noexcept;
  // A running string input is finished as cancelled first.
  ~CommandInterpreter();

  // The main interpreter's reset (isMain 1): collects the start-kind-1 common events and clears.
  void ResetInterpreter(int32_t isMainFlag);
  // Clears the run state; keeps line, isMain, callDepth, the string input, the move-route,
  // download and scroll waits and the copies.
  void ClearInterpreterState();
  // Main interpreter only: starts the reserved common event, a requested map event or a start-
  // kind-1 common event whose condition holds. commands stays null when none starts.
  void StartNextEvent();
  // The steps every start site shares: clear, take the current map, set the list, the event IDs
  // and line 0.
  void StartRun(CommandListRef list, int32_t runMapEventId, int32_t runCommonEventId);

  // Makes the command at index the current command (the dispatcher, before each command).
  void SetCurrentCommand(const std::vector<EventCommand>& list, int32_t index) {
    currentCommand = &list[static_cast<size_t>(index)];
    currentCommandLine = index;
  }
  // The current command looked up again in the list as it is now (a list may have been
  // rebuilt while the interpreter waited); null when it is gone.
  const EventCommand* CurrentCommandNow() const { return CommandAt(currentCommandLine); }

  // The list being run, resolved now; null when idle.
  const std::vector<EventCommand>* CommandList() const { return commands.Resolve(*this); }
  // The command at index, or null outside the list.
  const EventCommand* CommandAt(int32_t index) const;

  // The context-aware accessors every command handler reads and stores through.
  int32_t ResolveIntArgument(VariableCallId id);
  std::string ResolveStringArgument(VariableCallId id);
  void StoreIntResult(VariableCallId id, int32_t value);
  void StoreStringResult(VariableCallId id, const std::string& text);
  // -2 the player, -3 .. -7 the followers, -1 this map event, 0 and above a map event; null when
  // there is no such character.
  Game_Character* ResolveCharacter(VariableCallId id);

  // The absolute form of the self-variable forms of this event. Map-event self variables without
  // a map event give false (and id unchanged); everything else true.
  bool RebaseForStore(VariableCallId& id) const;

 private:
  template <typename Source>
  void TakeFields(Source&& other);
  void CopyFrom(const CommandInterpreter& other);
  void MoveFrom(CommandInterpreter& other);
  void AdoptChildren();
  void FinishStringInputAsCancelled();

  // The index of currentCommand in its list.
  int32_t currentCommandLine = -1;
};

// --- Globals of the interpreter subsystem (main thread only) ---

// The interpreter whose command runs now.
extern CommandInterpreter* CurrentInterpreter;

// Stops every interpreter while a loaded game replaces the running state; the scene clears it at
// the start of every frame.
extern bool StateReloadFlag;

// A string input box is open (1) and its result (1 typing, 0 confirmed, -1 cancelled).
extern int32_t StringInputOpen;
extern int32_t StringInputResult;

// The main interpreter, kept by the live SystemState.
CommandInterpreter& MainInterpreter();

// Appends the end command unless the list already ends with it, so a run never passes the end.
void EnsureEndCommand(std::vector<EventCommand>& commands);

// The absolute forms of the relative self-variable ranges for an event (-1 = none).
VariableCallId RebaseCommonSelfVariable(VariableCallId id, int32_t commonEventId);
VariableCallId RebaseMapSelfVariable(VariableCallId id, int32_t mapEventId);
VariableCallId RebaseMapEventProperty(VariableCallId id, int32_t mapEventId);

// Reports a store to a map-event self variable by an interpreter that runs no map event.
void ReportSelfVariableWithoutMapEvent(VariableCallId id);
