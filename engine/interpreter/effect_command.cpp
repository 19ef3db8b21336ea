/*
 * Applies visual effects to pictures, characters, the map zoom or the screen mask. One packed
 * number selects the target (mode) and the effect on it (sub); the handler for that mode then
 * resolves the arguments it needs through EffectCommand. Fades and zooms are stored as start,
 * target and frame counts, and a new one starts from the value in force at that moment, so
 * interrupting a running one causes no jump. Unknown modes change nothing.
 */
#include "engine/interpreter/effect_command.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/presentation/picture_effects.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_watch.h"
#include "engine/presentation/screen_mask.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/debug_log.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"

namespace {

enum Mode : int32_t { kPictures = 0, kCharacter = 1, kScreenZoom = 2, kScreenMask = 3 };

constexpr int32_t kFollowerFirst = -7;
constexpr int32_t kThisEvent = -1;

// Lives only for one command, as it holds references to the interpreter and its current command.
// Raw gives the number as stored, Resolved passes it through the interpreter first; the handlers
// differ on purpose in which they use, so the two cannot be swapped freely.
struct EffectCommand {
  CommandInterpreter& interpreter;
  const EventCommand& command;
  int32_t mode = 0;
  int32_t sub = 0;

  int32_t Raw(size_t index) const { return CommandArg(command, index); }
  int32_t Resolved(size_t index) const { return interpreter.ResolveIntArgument(Raw(index)); }
  std::string Text(int32_t form) const {
    const std::string text = command.stringArgs.empty() ? std::string() : command.stringArgs[0];
    return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId, form);
  }
};

// The four values a picture or mask effect takes: arguments 5, 6, 7 and 2, in that order.
struct EffectValues {
  int32_t a5, a6, a7, a2;
};
EffectValues ResolveValues(const EffectCommand& c) {
  EffectValues v{};
  v.a5 = c.Resolved(5);
  v.a6 = c.Resolved(6);
  v.a7 = c.Resolved(7);
  v.a2 = c.Resolved(2);
  return v;
}

// The range of arguments 3 and 4, smaller first.
std::pair<int32_t, int32_t> ResolveRange(const EffectCommand& c) {
  // Arguments 9 and 4 give 4 and 9, so a reversed range covers the same IDs.
  const int32_t first = c.Resolved(3);
  const int32_t second = c.Resolved(4);
  return {std::min(first, second), std::max(first, second)};
}

int32_t ShownNow(int32_t target, int32_t start, int32_t remaining, int32_t total) {
  return ValueInForce(target, start, remaining, total);
}

void LogWatchedPictures(int32_t from, int32_t to) {
  if (DebugWindowOpen == 0 || PictureWatchList.empty()) return;
  const std::string name = GetMessageText(L"Effect");
  // The map is ordered, so the walk touches only watched numbers: for 10 to 20 with 5, 12 and 30
  // watched, it starts at 12 and stops at 30.
  for (auto watched = PictureWatchList.lower_bound(from);
       watched != PictureWatchList.end() && watched->first <= to; ++watched) {
    AppendDebugLogLine(PictureWatchLine(watched->first, name));
  }
}

void ApplyToPictures(const EffectCommand& c) {
  const auto [from, to] = ResolveRange(c);
  const EffectValues v = ResolveValues(c);
  ApplyPictureEffect(from, to, c.sub, v.a5, v.a6, v.a7, v.a2);
  LogWatchedPictures(from, to);
}

void ApplyToCharacter(const EffectCommand& c) {
  // The character number is handed over unresolved. If it leads to no character, the effect is
  // dropped silently.
  Game_Character* character = c.interpreter.ResolveCharacter(c.Raw(3));
  if (character == nullptr) return;
  Game_Character& ch = *character;
  switch (c.sub) {
    case 0: {
      const EffectValues v = ResolveValues(c);
      ch.flashColour = static_cast<uint32_t>(PackColourOffsets(v.a5, v.a6, v.a7));
      ch.flashTotal = v.a2;
      ch.flashRemaining = v.a2;
      break;
    }
    case 1: {
      const EffectValues v = ResolveValues(c);
      ch.shakeAmpX = v.a5;
      ch.shakeAmpY = v.a6;
      ch.shakeCount = v.a7;
      // The period is at least 1, and the phase starts at twice the period: 5 gives 10. The
      // product is formed in 64 bits, so a period of 2000000000 saturates to 2147483647 instead of
      // overflowing.
      ch.shakePeriod = std::max(v.a2, 1);
      ch.shakePhase = SaturateToInt32(int64_t{2} * ch.shakePeriod);
      break;
    }
    case 2:
    case 3: {
      const EffectValues v = ResolveValues(c);
      ch.blinkColour = static_cast<uint32_t>(PackColourOffsets(v.a5, v.a6, v.a7));
      ch.blinkPeriod = v.a2;
      ch.blinkPhase = 0;
      // Sub 2 stores blink mode 0 and sub 3 stores 1.
      ch.blinkMode = c.sub - 2;
      break;
    }
    case 4: {
      const int32_t target = c.Resolved(5);
      const int32_t frames = c.Resolved(2);
      // Must come before the target and the counters are overwritten, because the value now in
      // force is worked out from the old ones.
      ch.fadeStart = ShownNow(ch.fadeTarget, ch.fadeStart, ch.fadeRemaining, ch.fadeTotal);
      ch.fadeTarget = target;
      ch.fadeRemaining = ch.fadeTotal = frames;
      break;
    }
    case 5:
      ch.patternOverride = c.Resolved(5);
      break;
    case 6:
      ch.height = c.Resolved(5);
      break;
    case 7: {
      const int32_t dx = c.Resolved(5);
      const int32_t dy = c.Resolved(6);
      ch.ShiftCharacterByPixels(dx, dy);
      break;
    }
    case 8:
      // Taken as stored, not resolved; 7 becomes 1 and -3 becomes 0.
      ch.animMode = std::clamp(c.Raw(5), 0, 1);
      break;
    case 50:
      ch.SetCharacterGraphic(c.Text(kTextCodesPlain));
      break;
    case 51: {
      const int32_t slot = c.Resolved(5);
      ch.SetOverlayChip(c.Text(kTextCodesPlain), slot);
      break;
    }
    default:
      break;
  }
}

void ZoomScreen(const EffectCommand& c) {
  if (c.sub != 0) return;
  const EffectValues v = ResolveValues(c);
  MapZoomState& zoom = GameCurrentMap.zoom;
  const int32_t percentNow = ShownNow(zoom.targetPercent, zoom.startPercent, zoom.framesLeft, zoom.duration);
  zoom.startPercent = percentNow;
  // At 100 percent the start centre is set equal to the new target centre, so the centre stays put
  // while the zoom runs. At other percentages it moves from where it is now.
  if (percentNow == 100) {
    zoom.startCentreX = v.a5;
    zoom.startCentreY = v.a6;
  } else {
    // Needs the old target centre, framesLeft and duration, so the assignments below have to stay
    // after it.
    zoom.startCentreX = ShownNow(zoom.targetCentreX, zoom.startCentreX, zoom.framesLeft, zoom.duration);
    zoom.startCentreY = ShownNow(zoom.targetCentreY, zoom.startCentreY, zoom.framesLeft, zoom.duration);
  }
  zoom.targetCentreX = v.a5;
  zoom.targetCentreY = v.a6;
  // A target of zero or less is stored as 1 percent.
  zoom.targetPercent = std::max(v.a7, 1);
  zoom.framesLeft = zoom.duration = v.a2;
}

// Mask use of every character whose ID lies in the range: the followers, the player, this map
// event (when the interpreter runs one that exists) and the map events of the current map.
void SetCharacterMaskUse(const EffectCommand& c, bool use) {
  const auto [from, to] = ResolveRange(c);
  // The init-captures copy the bounds, since C++17 does not let a lambda capture structured
  // bindings by plain name.
  const auto inRange = [from = from, to = to](int32_t id) { return id >= from && id <= to; };
  for (int32_t id = kFollowerFirst; id <= kPlayerCharacterId; ++id) {
    if (!inRange(id)) continue;
    // Follower IDs run downwards: -3 is index 0 and -7 is index 4.
    Game_Character& character =
        id == kPlayerCharacterId ? GamePlayer : GamePlayer.followers[static_cast<size_t>(-3 - id)];
    character.maskFlag = use;
  }
  if (inRange(kThisEvent) && c.interpreter.mapEventId != -1) {
    // The event is looked up by its real ID, which may itself lie outside the range; the lookup
    // can find nothing, hence the null test.
    Game_Event* self = GameCurrentMap.FindEvent(c.interpreter.mapEventId);
    if (self != nullptr) self->maskFlag = use;
  }
  for (Game_Event& event : GameCurrentMap.events) {
    if (inRange(event.id)) event.maskFlag = use;
  }
}

void ApplyToScreenMask(const EffectCommand& c) {
  switch (c.sub) {
    case 0: {
      const EffectValues v = ResolveValues(c);
      // Only the pictures that exist: the range of the first to the last of them.
      PictureRecordVector& records = GamePictureList.records;
      // Guards front() and back(), which must not be called on an empty vector. The mask itself is
      // cleared below in either case.
      if (!records.empty()) {
        ApplyPictureEffect(records.front().number, records.back().number, kEffectMaskOff, v.a5, v.a6, v.a7,
                           v.a2);
      }
      GameScreenMask.ClearScreenMask();
      break;
    }
    case 1:
    case 2: {
      const auto [from, to] = ResolveRange(c);
      const EffectValues v = ResolveValues(c);
      // Sub 1 becomes effect 1001 and sub 2 becomes 1002. Picture mode passes its sub unchanged,
      // at most 255, so the two sets of numbers cannot collide.
      ApplyPictureEffect(from, to, 1000 + c.sub, v.a5, v.a6, v.a7, v.a2);
      break;
    }
    case 3:
    case 4:
      GameScreenMask.FillScreenMask(c.sub == 3 ? 0 : 0xFF);
      break;
    case 5:
    case 6: {
      const std::string file = c.Text(kTextCodesName);
      const int32_t x = c.Resolved(5);
      const int32_t y = c.Resolved(6);
      // Subs 5 and 6 pass 0 and 1 here, and argument 7 goes along unresolved.
      GameScreenMask.LoadMaskImage(file, x, y, c.sub - 5, c.Raw(7));
      break;
    }
    case 7:
    case 8:
      SetCharacterMaskUse(c, c.sub == 7);
      break;
    case 9:
    case 10:
      GameSystemState.tileMaskSetting = c.sub == 9 ? 1 : 0;
      break;
    default:
      break;
  }
}

}  // namespace

// Limits each offset to -100..100 and shifts it to 0..200, so that it fits in one byte, with red
// highest and blue lowest. Three zeros give 100 in each byte, 0x646464; a red of 150 counts as 100
// and is stored as 200.
int32_t PackColourOffsets(int32_t red, int32_t green, int32_t blue) {
  const auto offset = [](int32_t value) { return std::clamp(value, -100, 100) + 100; };
  return offset(red) * 65536 + offset(green) * 256 + offset(blue);
}

bool ExecuteEffectCommand(CommandInterpreter& interpreter) {
  if (interpreter.currentCommand == nullptr) return true;
  EffectCommand c{interpreter, *interpreter.currentCommand};
  const int32_t setting = c.Raw(1);
  // The low four bits are the mode and the next eight the sub; higher bits are ignored. 0x321
  // gives mode 1 and sub 0x32, which is 50: set a character's graphic.
  c.mode = setting & 0xF;
  c.sub = (setting >> 4) & 0xFF;
  switch (c.mode) {
    case kPictures:
      ApplyToPictures(c);
      break;
    case kCharacter:
      ApplyToCharacter(c);
      break;
    case kScreenZoom:
      ZoomScreen(c);
      break;
    case kScreenMask:
      ApplyToScreenMask(c);
      break;
    default:
      break;
  }
  return true;
}
