/*
 * Chooses the next event to run, sets an interpreter up for it and gives command handlers their
 * way to variables and characters. StartNextEvent fills ownCommands and hands StartRun a
 * CommandListRef, which CommandAt resolves again at each lookup. The accessors rebase
 * event-relative variable ids with the mapEventId and commonEventId of the run before they use the
 * shared variable store. Copying, moving and destroying an interpreter also look after what is
 * tied to one object's address: the key-input handle, the children's parent pointers and the
 * window waiters.
 */
#include "engine/interpreter/command_interpreter.h"

#include <utility>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/common_event_list.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/interpreter/key_input_evaluation.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_operation.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/system_state.h"

CommandInterpreter* CurrentInterpreter = nullptr;
bool StateReloadFlag = false;
int32_t StringInputOpen = 0;
int32_t StringInputResult = 0;

CommandInterpreter& MainInterpreter() { return GameSystemState.mainInterpreter; }

// --- CommandListRef ---

CommandListRef CommandListRef::Own() {
  // The reference holds no address, so a copied interpreter that copies this reference resolves it
  // to its own ownCommands.
  CommandListRef ref;
  ref.source_ = Source::kOwn;
  return ref;
}

CommandListRef CommandListRef::CommonEvent(int32_t index) {
  CommandListRef ref;
  ref.source_ = Source::kCommonEvent;
  ref.index_ = index;
  return ref;
}

CommandListRef CommandListRef::MapEvent(int32_t mapEventId) {
  CommandListRef ref;
  ref.source_ = Source::kMapEvent;
  ref.index_ = mapEventId;
  return ref;
}

CommandListRef CommandListRef::External(const std::vector<EventCommand>* list) {
  CommandListRef ref;
  // A null list gives the idle reference, so the kExternal case of Resolve does not have to handle
  // null.
  if (list == nullptr) return ref;
  ref.source_ = Source::kExternal;
  ref.external_ = list;
  return ref;
}

// The result points into a live vector. Use it at once and resolve again after anything that may
// change or move the list.
const std::vector<EventCommand>* CommandListRef::Resolve(const CommandInterpreter& owner) const {
  switch (source_) {
    case Source::kOwn:
      return &owner.ownCommands;
    case Source::kCommonEvent:
      if (index_ < 0 || static_cast<size_t>(index_) >= CommonEventList.size()) return nullptr;
      return &CommonEventList[static_cast<size_t>(index_)].commands;
    case Source::kMapEvent: {
      const Game_Event* event = GameCurrentMap.FindEvent(index_);
      return event != nullptr ? &event->commands : nullptr;
    }
    case Source::kExternal:
      return external_;
    case Source::kNone:
      break;
  }
  return nullptr;
}

// --- Self-variable forms ---

namespace {

bool InRange(VariableCallId id, int32_t first, int32_t last) { return id >= first && id <= last; }

// The one place that knows which interpreter waits for the message and choice windows: when an
// interpreter moves or dies, the windows must not keep its old address.
void RetargetWindowWaiters(const CommandInterpreter* from, CommandInterpreter* to) {
  EventRuntimeState& state = GameEventRuntimeState;
  if (state.messageWaiter == from) state.messageWaiter = to;
  if (state.choiceWaiter == from) state.choiceWaiter = to;
}

}  // namespace

// The last two digits of the id are the slot. With commonEventId 12, an id ending in 07 becomes
// kCommonSelfFirst + 1207. Ids outside the range come back unchanged, which lets the three rebase
// functions be nested.
VariableCallId RebaseCommonSelfVariable(VariableCallId id, int32_t commonEventId) {
  if (!InRange(id, kThisCommonSelfFirst, kThisCommonSelfLast)) return id;
  return kCommonSelfFirst + commonEventId * 100 + id % 100;
}

// Ten slots per map event: with mapEventId 12, an id ending in 3 becomes kMapSelfFirst + 123.
VariableCallId RebaseMapSelfVariable(VariableCallId id, int32_t mapEventId) {
  if (!InRange(id, kThisMapSelfFirst, kThisMapSelfLast)) return id;
  return kMapSelfFirst + mapEventId * 10 + id % 10;
}

VariableCallId RebaseMapEventProperty(VariableCallId id, int32_t mapEventId) {
  if (!InRange(id, kThisEventPropertyFirst, kThisEventPropertyLast)) return id;
  return kMapEventPropertyFirst + mapEventId * 10 + id % 10;
}

void EnsureEndCommand(std::vector<EventCommand>& commands) {
  // The order of the tests matters: back() needs a non-empty list and [0] a non-empty argument
  // list. A last command without arguments counts as no end command.
  if (commands.empty() || commands.back().intArgs.empty() || commands.back().intArgs[0] != kEndCommandCode) {
    EventCommand end;
    end.intArgs = {kEndCommandCode};
    commands.push_back(std::move(end));
  }
}

void ReportSelfVariableWithoutMapEvent(VariableCallId id) {
  ShowErrorBox(
      FormatText(GetMessageText(
                     L"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                 id),
      ProcessLocationText(), "");
}

// --- Lifecycle ---

CommandInterpreter::CommandInterpreter() = default;

CommandInterpreter::CommandInterpreter(const CommandInterpreter& other) { CopyFrom(other); }

CommandInterpreter::CommandInterpreter(CommandInterpreter&& other) noexcept { MoveFrom(other); }

CommandInterpreter& CommandInterpreter::operator=(const CommandInterpreter& other) {
  if (this == &other) return *this;
  // Must come before CopyFrom, which sets the handle to 0 and overwrites the target and prefix
  // that the cancelled input still has to be stored with.
  FinishStringInputAsCancelled();
  CopyFrom(other);
  return *this;
}

CommandInterpreter& CommandInterpreter::operator=(CommandInterpreter&& other) noexcept {
  if (this == &other) return *this;
  FinishStringInputAsCancelled();
  // Drops the waits of the old contents first. After MoveFrom, which points other's waiters at
  // this object, the same call would wipe out the waits just taken over.
  RetargetWindowWaiters(this, nullptr);
  MoveFrom(other);
  return *this;
}

CommandInterpreter::~CommandInterpreter() {
  // Destroying an interpreter with an open string input therefore writes to the variable store.
  // The fields are still intact at this point, as the store needs them.
  FinishStringInputAsCancelled();
  RetargetWindowWaiters(this, nullptr);
  if (CurrentInterpreter == this) CurrentInterpreter = nullptr;
}

// Every field but the key-input handle and the current command, copied or moved as the source
// is given.
template <typename Source>
void CommandInterpreter::TakeFields(Source&& other) {
  // Fields are listed by hand, so a new field must be added here as well or copies and moves will
  // lose it.
  isMain = other.isMain;
  callDepth = other.callDepth;
  line = other.line;
  waitMessage = other.waitMessage;
  waitMoveRoutes = other.waitMoveRoutes;
  waitKeyInput = other.waitKeyInput;
  mapId = other.mapId;
  mapEventId = other.mapEventId;
  commonEventId = other.commonEventId;
  waitFrames = other.waitFrames;
  // Forwarding moves just this one member out of other, so the fields read after it are still
  // whole.
  children = std::forward<Source>(other).children;
  parent = other.parent;
  branchStates = other.branchStates;
  commands = other.commands;
  ownCommands = std::forward<Source>(other).ownCommands;
  autoStartCommonEvents = std::forward<Source>(other).autoStartCommonEvents;
  loopIndents = std::forward<Source>(other).loopIndents;
  loopCounters = std::forward<Source>(other).loopCounters;
  keyWaitKeyboardCode = other.keyWaitKeyboardCode;
  keyWaitPadCode = other.keyWaitPadCode;
  stringInputTarget = other.stringInputTarget;
  stringInputPrefix = std::forward<Source>(other).stringInputPrefix;
  stringInputNoCancel = other.stringInputNoCancel;
  keyInputAskedCode = other.keyInputAskedCode;
  waitDownload = other.waitDownload;
  awaitedCharacter = other.awaitedCharacter;
  returnTarget = other.returnTarget;
  returnSource = other.returnSource;
  waitScroll = other.waitScroll;
  currentCommandLine = other.currentCommandLine;
  // The children still name other as their parent, whether they were copied or moved.
  AdoptChildren();
}

void CommandInterpreter::CopyFrom(const CommandInterpreter& other) {
  // Has to run first: CommandAt below reads the commands and ownCommands taken here.
  TakeFields(other);
  // The key-input handle has one owner, the original: two owners would both delete it.
  stringInputHandle = 0;
  // The copy's own list is a new buffer: point at the same line of this interpreter's list.
  currentCommand = other.currentCommand != nullptr ? CommandAt(currentCommandLine) : nullptr;
}

void CommandInterpreter::MoveFrom(CommandInterpreter& other) {
  TakeFields(std::move(other));
  stringInputHandle = std::exchange(other.stringInputHandle, 0);
  // The own list moved with its buffer, so currentCommand still points into it.
  currentCommand = other.currentCommand;
  // The windows hold the waiter's address, which has just changed from other to this.
  RetargetWindowWaiters(&other, this);
}

void CommandInterpreter::AdoptChildren() {
  for (CommandInterpreter& child : children) child.parent = this;
}

void CommandInterpreter::FinishStringInputAsCancelled() {
  // Handle 0 makes this a no-op, so it can be called on any interpreter and more than once.
  if (stringInputHandle == 0) return;
  StringInputOpen = 0;
  KeyInputDelete(std::exchange(stringInputHandle, 0));
  StringInputResult = -1;
  // The target receives the prefix alone, without the text typed so far. The store uses this run's
  // event ids and mapId, so it must happen before they are replaced.
  StoreStringResult(stringInputTarget, stringInputPrefix);
}

void CommandInterpreter::ResetInterpreter(int32_t isMainFlag) {
  stringInputHandle = 0;
  callDepth = 0;
  isMain = static_cast<uint8_t>(isMainFlag);
  if (isMainFlag == 1) {
    autoStartCommonEvents.clear();
    for (const CommonEvent& common : CommonEventList) {
      // The low four bits of trigger are the start kind, the bits above them the comparison that
      // StartNextEvent uses: 0x21 has kind 1 and comparison 2. The events are copied, so later
      // changes to CommonEventList do not show here until the next reset.
      if ((common.trigger & 0x0F) == kCommonStartCollected) autoStartCommonEvents.push_back(common);
    }
  }
  ClearInterpreterState();
}

void CommandInterpreter::ClearInterpreterState() {
  mapId = 0;
  mapEventId = -1;
  commonEventId = -1;
  waitMessage = 0;
  waitMoveRoutes = 0;
  waitKeyInput = 0;
  waitFrames = 0;
  commands = nullptr;
  // Cleared together with commands, because the pointer leads into the list that is being given
  // up.
  currentCommand = nullptr;
  currentCommandLine = -1;
  // Destroys a called interpreter, which cancels its string input and releases the windows waiting
  // for it.
  children.clear();
  std::fill(branchStates.begin(), branchStates.begin() + kClearedBranchStates, 0);
  loopIndents.clear();
  loopCounters.clear();
  keyWaitKeyboardCode = 0;
  keyWaitPadCode = 0;
  returnTarget = 0;
  returnSource = 0;
}

// ClearInterpreterState has to come first, as it resets the fields set after it. It leaves
// ownCommands alone, so callers fill that list before they call this.
void CommandInterpreter::StartRun(CommandListRef list, int32_t runMapEventId, int32_t runCommonEventId) {
  ClearInterpreterState();
  mapId = GameCurrentMap.mapId;
  commands = list;
  mapEventId = runMapEventId;
  commonEventId = runCommonEventId;
  line = 0;
}

// Tries three sources in a fixed order: the reserved common event, then map events, then the
// collected common events. The first that qualifies starts and the rest wait for a later call. If
// none does, the run fields stay as they are.
void CommandInterpreter::StartNextEvent() {
  if (GameCurrentMap.refreshPending) RefreshMapEvents();

  EventRuntimeState& runtime = GameEventRuntimeState;
  if (runtime.ReservedCommonEvent >= 0) {
    const int32_t reserved = runtime.ReservedCommonEvent;
    // Cleared before the range check, so a reservation is used up by one call whether it starts
    // something or not.
    runtime.ReservedCommonEvent = -1;
    // A reservation that names no common event is dropped.
    if (static_cast<size_t>(reserved) < CommonEventList.size()) {
      // StartRun resets mapEventId, so the current value is passed on and the reserved common
      // event keeps that map event as its own.
      const int32_t keptMapEvent = mapEventId;
      // The run works on a copy and is not disturbed by changes to CommonEventList.
      // EnsureEndCommand appends at the back, so line numbers in the jump data stay right.
      ownCommands = CommonEventList[static_cast<size_t>(reserved)].commands;
      EnsureEndCommand(ownCommands);
      StartRun(CommandListRef::Own(), keptMapEvent, reserved);
      return;
    }
  }

  for (Game_Event& event : GameCurrentMap.events) {
    if (!event.startRequested || event.IsBeingErased()) continue;
    // An autorun event keeps its request and is found again by the next call; it is not turned to
    // the player either.
    if (event.trigger != kTriggerAutorun) {
      event.startRequested = false;
      // The flag keeps a second start from overwriting facingBeforeStart with the direction the
      // event was turned to.
      if (!event.turnedToPlayer) {
        event.facingBeforeStart = event.direction;
        TurnTowardPlayer(event);
        event.turnedToPlayer = true;
      }
    }
    ownCommands = event.commands;
    EnsureEndCommand(ownCommands);
    StartRun(CommandListRef::Own(), event.mapEvent.id, -1);
    return;
  }

  for (const CommonEvent& common : autoStartCommonEvents) {
    const int32_t value = GameVariableStore.ReadIntVariable(common.conditionVariable);
    // The comparison code sits above the low four bits: a trigger of 0x21 passes 2.
    if (!CompareIntegers(value, common.conditionValue, common.trigger >> 4)) continue;
    ownCommands = common.commands;
    EnsureEndCommand(ownCommands);
    StartRun(CommandListRef::Own(), -1, common.id);
    return;
  }
}

// Checks the sign before the cast, since -1, the line of an ended event, would otherwise become a
// huge index. The pointer is good until the list changes.
const EventCommand* CommandInterpreter::CommandAt(int32_t index) const {
  const std::vector<EventCommand>* list = CommandList();
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
  return &(*list)[static_cast<size_t>(index)];
}

// --- Accessors ---

bool CommandInterpreter::RebaseForStore(VariableCallId& id) const {
  // Without this test a mapEventId of -1 would turn the id into one of the ten below
  // kMapSelfFirst, which belong to no map event.
  if (InRange(id, kThisMapSelfFirst, kThisMapSelfLast) && mapEventId == -1) return false;
  id = RebaseMapEventProperty(RebaseMapSelfVariable(RebaseCommonSelfVariable(id, commonEventId), mapEventId),
                              mapEventId);
  return true;
}

int32_t CommandInterpreter::ResolveIntArgument(VariableCallId id) {
  // Values below kFirstVariableId are literals and are returned as they are.
  if (id < kFirstVariableId) return id;
  id = RebaseMapEventProperty(RebaseMapSelfVariable(RebaseCommonSelfVariable(id, commonEventId), mapEventId),
                              mapEventId);
  // The store is shared by all interpreters, so each access first sets the map of this run;
  // otherwise the map of the previous user would apply.
  GameVariableStore.accessMapId = mapId;
  return GameVariableStore.ReadIntVariable(id);
}

std::string CommandInterpreter::ResolveStringArgument(VariableCallId id) {
  // There is no literal form here: the id is passed to the store in every case. Ids relative to
  // the map event's self variables go on unchanged.
  id = RebaseMapEventProperty(RebaseCommonSelfVariable(id, commonEventId), mapEventId);
  GameVariableStore.accessMapId = mapId;
  return GameVariableStore.ReadStringVariable(id);
}

void CommandInterpreter::StoreIntResult(VariableCallId id, int32_t value) {
  const VariableCallId written = id;
  if (!RebaseForStore(id)) {
    ReportSelfVariableWithoutMapEvent(written);
    return;
  }
  // The watch gets the absolute id, after the rebase and before the value is written.
  LogVariableWatch(id, FormatText("%d", value));
  GameVariableStore.accessMapId = mapId;
  GameVariableStore.WriteIntVariable(id, value);
}

void CommandInterpreter::StoreStringResult(VariableCallId id, const std::string& text) {
  id = RebaseMapEventProperty(RebaseCommonSelfVariable(id, commonEventId), mapEventId);
  LogVariableWatch(id, text);
  GameVariableStore.accessMapId = mapId;
  GameVariableStore.WriteStringVariable(id, nullptr, text);
}

Game_Character* CommandInterpreter::ResolveCharacter(VariableCallId id) {
  // The argument may be a variable, so the special numbers below can also come from a variable's
  // value.
  const int32_t character = ResolveIntArgument(id);
  if (character == -2) return &GamePlayer;
  // -3 gives follower 0 and -7 follower 4.
  if (character <= -3 && character >= -7) return &GamePlayer.followers[static_cast<size_t>(-3 - character)];
  if (character == -1) return mapEventId == -1 ? nullptr : GameCurrentMap.FindEvent(mapEventId);
  if (character >= 0) return GameCurrentMap.FindEvent(character);
  return nullptr;
}
