#pragma once

// A headless world for running event commands: command lists built in C++ (or common events read
// from a CommonEvent.dat fixture), a small in-memory map with events, recording stand-ins for the
// presentation (text conversion, message boxes, error boxes) and the key input, a fixed clock,
// and a runner that steps interpreters frame by frame as the scene does. After a run the
// variable store, the runtime state and the recorded calls are inspected.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/event_command.h"
#include "engine/data/map_data.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/interpreter/event_calls.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/interpreter/key_input_evaluation.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_update.h"
#include "engine/presentation/text_codes.h"
#include "engine/shell/debug_window.h"
#include "engine/state/engine_globals.h"
#include "engine/shell/frame_timing.h"
#include "engine/state/game_ini_settings.h"
#include "engine/shell/key_config.h"
#include "engine/state/input_state.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/engine/interpreter/variable_test_world.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/scratch_files.h"

namespace InterpreterHarness {

using VariableTestWorld::Errors;
using VariableTestWorld::RecordedError;

// --- Commands ---

inline EventCommand Command(int32_t code, std::vector<int32_t> args = {}, int32_t indent = 0,
                            std::vector<std::string> strings = {}) {
  EventCommand command;
  command.intArgs = {code};
  command.intArgs.insert(command.intArgs.end(), args.begin(), args.end());
  command.indent = static_cast<uint8_t>(indent);
  command.stringArgs = std::move(strings);
  return command;
}

// A command list that ends with the end command.
inline std::vector<EventCommand> Program(std::initializer_list<EventCommand> commands) {
  std::vector<EventCommand> list(commands);
  list.push_back(Command(kEndCommandCode));
  return list;
}

// Variable operation flags: operands as plain numbers, an assignment and an operation.
inline constexpr int32_t kPlainOperands = 0x4 | 0x8;
inline int32_t OperationFlags(int32_t assignment, int32_t operation = 0) {
  return kPlainOperands | (assignment << 8) | (operation << 12);
}

// target = value; target += value; target = variable a + variable b.
inline EventCommand Set(VariableCallId target, int32_t value, int32_t indent = 0) {
  return Command(121, {target, value, 0, OperationFlags(0)}, indent);
}
inline EventCommand Add(VariableCallId target, int32_t value, int32_t indent = 0) {
  return Command(121, {target, value, 0, OperationFlags(1)}, indent);
}
inline EventCommand SetSum(VariableCallId target, VariableCallId a, VariableCallId b, int32_t indent = 0) {
  return Command(121, {target, a, b, 0}, indent);
}

// Condition with one comparison of a variable against a number (operator 0 greater, 1 greater or
// equal, 2 equal, 3 less or equal, 4 less, 5 not equal, 6 bits), its case headers and its end.
inline EventCommand IfNumber(VariableCallId left, int32_t op, int32_t right, int32_t indent = 0) {
  return Command(111, {1, left, right, 0x10 | op}, indent);
}
inline EventCommand CaseHeader(int32_t number, int32_t indent = 0) { return Command(401, {number}, indent); }
inline EventCommand Else(int32_t indent = 0) { return Command(420, {0}, indent); }
inline EventCommand BranchEnd(int32_t indent = 0) { return Command(499, {}, indent); }

inline EventCommand LoopCount(int32_t count, int32_t indent = 0) { return Command(179, {count}, indent); }
inline EventCommand LoopForever(int32_t indent = 0) { return Command(170, {}, indent); }
inline EventCommand LoopEnd(int32_t indent = 0) { return Command(498, {}, indent); }
inline EventCommand Break(int32_t indent = 0) { return Command(171, {}, indent); }
inline EventCommand ContinueLoop(int32_t indent = 0) { return Command(176, {}, indent); }

inline EventCommand Label(const std::string& name, int32_t indent = 0) {
  return Command(212, {}, indent, {name});
}
inline EventCommand Jump(const std::string& name, int32_t indent = 0) {
  return Command(213, {}, indent, {name});
}
inline EventCommand Comment(const std::string& text = "", int32_t indent = 0) {
  return Command(103, {}, indent, {text});
}
inline EventCommand Wait(int32_t frames, int32_t indent = 0) { return Command(180, {frames}, indent); }
inline EventCommand Message(const std::string& text, int32_t indent = 0) {
  return Command(101, {}, indent, {text});
}
inline EventCommand Choices(int32_t setting, std::vector<std::string> texts, int32_t indent = 0) {
  return Command(102, {setting}, indent, std::move(texts));
}
inline EventCommand DebugText(const std::string& text, int32_t indent = 0) {
  return Command(106, {}, indent, {text});
}

// Command 210 calling common event c with integer and string arguments (VariableCallIds) and an
// optional return destination (0 = none).
inline EventCommand CallCommon(int32_t commonEvent, std::vector<int32_t> integers = {},
                               std::vector<int32_t> strings = {}, VariableCallId returnTo = 0,
                               int32_t indent = 0) {
  int32_t descriptor = static_cast<int32_t>(integers.size()) | static_cast<int32_t>(strings.size()) << 4;
  if (returnTo != 0) descriptor |= kCallWantsReturnValue;
  std::vector<int32_t> args = {500000 + commonEvent, descriptor};
  args.insert(args.end(), integers.begin(), integers.end());
  args.insert(args.end(), strings.begin(), strings.end());
  if (returnTo != 0) args.push_back(returnTo);
  return Command(210, args, indent);
}

// --- Variables ---

inline constexpr VariableCallId Normal(int32_t index) { return NumberedVariableId(0, index); }
inline constexpr VariableCallId StringVar(int32_t index) { return kStringFirst + index; }
inline constexpr VariableCallId ThisCommonSelf(int32_t slot) { return kThisCommonSelfFirst + slot; }
inline constexpr VariableCallId ThisMapSelf(int32_t slot) { return kThisMapSelfFirst + slot; }

// A UTF-8 text as the debug log holds it (in the game's code page).
inline std::string LogText(const std::string& utf8) { return Utf8ToCodePage(utf8, CurrentDataLocale()); }

inline int32_t Read(VariableCallId id) { return GameVariableStore.ReadIntVariable(id); }
inline std::string ReadText(VariableCallId id) { return GameVariableStore.ReadStringVariable(id); }

// --- Recording stand-ins ---

struct TextConversion {
  std::string text;
  int32_t commonEventId;
  int32_t mapId;
  int32_t mapEventId;
  int32_t mode;
};

inline std::vector<TextConversion>& Conversions() {
  static std::vector<TextConversion> conversions;
  return conversions;
}

// Records every conversion and turns "\self" into the text "<c:commonEvent>", so a test sees in
// which context a text was converted.
inline std::string RecordingConverter(const std::string& text, int32_t commonEventId, int32_t mapId,
                                      int32_t mapEventId, int32_t mode) {
  Conversions().push_back({text, commonEventId, mapId, mapEventId, mode});
  return ReplaceAll(text, "\\self", "<c:" + std::to_string(commonEventId) + ">");
}

// Key-input handles of string inputs: their state and typed text, and the deleted ones.
struct KeyInputRecord {
  int32_t state = 0;
  std::string typed;
  std::vector<int32_t> deleted;
};

inline KeyInputRecord& KeyInputs() {
  static KeyInputRecord record;
  return record;
}

inline int32_t RecordedKeyInputState(int32_t) { return KeyInputs().state; }
inline std::string RecordedKeyInputString(int32_t) { return KeyInputs().typed; }
inline void RecordedKeyInputDelete(int32_t handle) { KeyInputs().deleted.push_back(handle); }

inline int64_t& ClockMicroseconds() {
  static int64_t now = 0;
  return now;
}
inline int64_t FixedClock() { return ClockMicroseconds(); }

// --- Fixtures ---

// The folder of the interpreter fixtures (made by make_interpreter_fixtures.py), with its
// trailing separator.
inline std::string InterpreterFixtureRoot() {
  return DataTest::RepositoryRoot() + "\\tests\\fixtures\\interpreter\\";
}

// A temporary game folder: GameFolder and the current folder while it lives, the previous
// current folder after.
class ScratchGameFolder {
 public:
  explicit ScratchGameFolder(const std::wstring& prefix)
      : folder_(prefix), previousFolder_(std::filesystem::current_path()) {
    GameFolder = WideToUtf8(folder_.path()) + std::string("/");
    SetCurrentFolder(GameFolder);
  }
  ~ScratchGameFolder() { std::filesystem::current_path(previousFolder_); }
  ScratchGameFolder(const ScratchGameFolder&) = delete;
  ScratchGameFolder& operator=(const ScratchGameFolder&) = delete;

  const std::wstring& path() const { return folder_.path(); }
  std::wstring File(const std::wstring& name) const { return folder_.File(name); }
  // Whether the process's current folder is the game folder.
  bool IsCurrent() const { return std::filesystem::equivalent(std::filesystem::current_path(), path()); }

 private:
  TestSupport::ScratchFolder folder_;
  std::filesystem::path previousFolder_;
};

// Copies a fixture folder (a game with Data/BasicData/CommonEvent.dat) into the game folder, which
// must be the current folder, and loads its common events; the data folder is "Data/" until the
// returned previous value is put back. Nothing is loaded when the copy or load fails (see
// LoadCommonEvents' result in CommonEventList).
inline std::string LoadFixtureCommonEvents(const std::string& fixtureFolder, const std::wstring& gameFolder) {
  std::filesystem::copy(DataTest::PathOf(fixtureFolder), gameFolder, std::filesystem::copy_options::recursive);
  std::string previousDataFolder = DataFolder;
  DataFolder = "Data/";
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  GameVariableStore.ResetVariableStore();
  RebuildCommonEventNameIndex();
  return previousDataFolder;
}

// --- The world ---

// A map event definition: its ID, position (tiles) and pages of (trigger, commands).
struct TestEventPage {
  // Not an aggregate, so that a braced page is never read as a list of pages.
  TestEventPage(int32_t pageTrigger, std::vector<EventCommand> pageCommands)
      : trigger(pageTrigger), commands(std::move(pageCommands)) {}

  int32_t trigger;
  std::vector<EventCommand> commands;
};

struct TestEvent {
  int32_t id = 0;
  std::string name;
  std::vector<TestEventPage> pages;
  int32_t x = 0;
  int32_t y = 0;
};

inline void ResetInterpreterGlobals() {
  FrameCommandCount = 0;
  CurrentInterpreter = nullptr;
  CurrentLocation = InterpreterLocation();
  StateReloadFlag = false;
  StringInputOpen = 0;
  StringInputResult = 0;
  ApplyDeferredStateChanges();
  StateReloadFlag = false;
}

// The whole world in its start state: databases and commonEventCount empty common events, the
// variable store, no map, idle interpreters, nothing pressed, debug window closed, play mode
// (not test play), a clock at 0 and frame step 1.
inline void BuildInterpreterWorld(int32_t commonEventCount = 4) {
  // Entries that survive a resize keep their fields: start from new ones.
  CommonEventList.clear();
  VariableTestWorld::BuildWorld(commonEventCount);
  GameVariableStore.ResetVariableStore();
  ResetInterpreterGlobals();
  RebuildCommonEventNameIndex();
  GameCurrentMap = CurrentMap();
  GamePlayer = Game_Player();
  GameInputState = InputState();
  InstallKeyConfigServices();
  GameIni = GameIniSettings();
  MainInterpreter() = CommandInterpreter();
  MainInterpreter().ResetInterpreter(1);
  DebugWindowOpen = 0;
  DebugWindowRefresh = 0;
  DebugLogText.clear();
  VariableWatchList.clear();
  PictureWatchList.clear();
  TestPlayFlag = 0;
  FrameStep = 1;
  FrameStartMicroseconds = 0;
  ClockMicroseconds() = 0;
  SetFrameClockSource(&FixedClock);
  Conversions().clear();
  SetTextCodeConverter(&RecordingConverter);
  KeyInputs() = KeyInputRecord();
  MediaInputServices services;
  services.keyInputGetState = &RecordedKeyInputState;
  services.keyInputGetString = &RecordedKeyInputString;
  services.keyInputDelete = &RecordedKeyInputDelete;
  SetMediaInputServices(services);
  TestSupport::InstallMessageBoxRecorder();
  TestSupport::TakeRecordedMessageBoxes();
}

inline void TearDownInterpreterWorld() {
  MainInterpreter() = CommandInterpreter();
  GameCurrentMap = CurrentMap();
  SetTextCodeConverter(nullptr);
  SetFrameClockSource(nullptr);
  SetMediaInputServices(MediaInputServices());
  VariableTestWorld::TearDownWorld();
}

// Common event index gets the commands (an end command is appended), a name and a trigger.
inline void SetCommonEvent(int32_t index, std::vector<EventCommand> commands, const std::string& name = "",
                           uint8_t trigger = 0) {
  if (static_cast<size_t>(index) >= CommonEventList.size()) {
    ResizeCommonEventList(index + 1);
    GameVariableStore.ResetVariableStore();
  }
  CommonEvent& common = CommonEventList[static_cast<size_t>(index)];
  common.commands = std::move(commands);
  EnsureEndCommand(common.commands);
  common.name = name;
  common.trigger = trigger;
  RebuildCommonEventNameIndex();
}

// Loads a map of the given ID with the events (pages selected, automatic-start requests set).
inline void LoadTestMap(int32_t mapId, const std::vector<TestEvent>& events) {
  GameCurrentMap = CurrentMap();
  GameCurrentMap.mapId = mapId;
  for (const TestEvent& definition : events) {
    MapEvent event;
    event.id = definition.id;
    event.name = definition.name;
    event.x = definition.x;
    event.y = definition.y;
    event.pages.clear();
    for (const TestEventPage& page : definition.pages) {
      EventPage eventPage;
      eventPage.trigger = static_cast<uint8_t>(page.trigger);
      eventPage.commands = page.commands;
      EnsureEndCommand(eventPage.commands);
      event.pages.push_back(std::move(eventPage));
    }
    event.pageCount = static_cast<int32_t>(event.pages.size());
    GameCurrentMap.mapData.events.push_back(std::move(event));
  }
  BuildMapEvents();
  RefreshMapEvents();
}

// An interpreter that runs the list from line 0 as a parallel event would (the list must outlive
// the run).
inline void StartOn(CommandInterpreter& interpreter, const std::vector<EventCommand>& list,
                    int32_t mapEventId = -1, int32_t commonEventId = -1) {
  interpreter.StartRun(CommandListRef::External(&list), mapEventId, commonEventId);
}

// One frame as the scene steps it: deferred state changes applied, the reload flag cleared and
// the map frame's start (the frame's command count back to 0), then the interpreter run.
inline void BeginFrame() {
  ApplyDeferredStateChanges();
  StateReloadFlag = false;
  StartMapFrame();
}

inline void RunFrames(CommandInterpreter& interpreter, int32_t frames) {
  for (int32_t frame = 0; frame < frames; ++frame) {
    BeginFrame();
    RunInterpreterFrame(interpreter);
  }
}

// Frames of the scene's interpreters: the main interpreter, then every common-event runner
// (an idle runner restarted on its common event from line 0).
inline void RunSceneFrames(int32_t frames) {
  for (int32_t frame = 0; frame < frames; ++frame) {
    BeginFrame();
    RunInterpreterFrame(MainInterpreter());
    for (size_t i = 0; i < GameCurrentMap.commonEventRunners.size(); ++i) {
      CommonEventRunner& runner = GameCurrentMap.commonEventRunners[i];
      if (runner.interpreter.empty()) continue;
      CommandInterpreter& interpreter = runner.interpreter.front();
      if (!interpreter.commands) {
        interpreter.StartRun(CommandListRef::CommonEvent(runner.commonEventIndex), -1,
                             runner.commonEventIndex);
      }
      RunInterpreterFrame(interpreter);
    }
  }
}

// Fixture base: builds the world before each test and tears it down after.
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildInterpreterWorld(); }
  void TearDown() override { TearDownInterpreterWorld(); }

  // Runs the list on a fresh parallel interpreter for the frames; the interpreter is kept.
  CommandInterpreter& Run(std::vector<EventCommand> list, int32_t frames = 1, int32_t commonEventId = -1) {
    list_ = std::move(list);
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_, -1, commonEventId);
    RunFrames(interpreter_, frames);
    return interpreter_;
  }

  std::vector<EventCommand> list_;
  CommandInterpreter interpreter_;
};

}  // namespace InterpreterHarness
