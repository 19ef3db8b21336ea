/*
 * Keeps the game's system values, gives access to them by number, and moves them to and from the
 * save block. SystemVariables turns a number into a typed reference to a field found in one table,
 * or to a spare slot. SaveSystemState writes the fields in a fixed order; LoadSystemState reads
 * them back in that order through BlockReader, with the save's format number deciding which are
 * present. Copies take the values but not the graphics handles, which belong to one object and are
 * freed by its destructor. ResetSystemState reads the screen size, tile size and FrameSkip, so
 * these must be set before it.
 */
#include "engine/state/system_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/save_cursor.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/soft/soft_image.h"
#include "media/system/window.h"

// Lives outside the system state, so neither assigning a state nor loading a save changes it;
// ResetSystemState clamps it and applies it.
int32_t FrameSkip = 0;

namespace {

// A plain system variable and the field that holds it.
struct SystemVariableField {
  int32_t number;
  // Size in bytes, by which SystemVariableRef picks the integer type for access; a wrong width
  // would read or overwrite neighbouring fields.
  int32_t width;
  // Takes the state as an argument, so one constant table serves different SystemState objects.
  void* (*address)(SystemStateFields& state);
};

// The width comes from sizeof on the field itself and so follows a change of its type. The lambda
// captures nothing, which lets it convert to the plain function pointer.
#define SYSTEM_VARIABLE(number, field)                                              \
  SystemVariableField {                                                             \
    number, static_cast<int32_t>(sizeof(std::declval<SystemStateFields&>().field)), \
        [](SystemStateFields& state) -> void* { return &state.field; }              \
  }

// The one number-to-field table. Numbers not listed (computed reads, numbers without a value, and
// 59, 60, 69, 70, 73, 121, 123, 125) keep their value in spareVariables, unsaved. 120 is the
// process-wide TitleReturnReason.
const SystemVariableField kSystemVariableFields[] = {
    SYSTEM_VARIABLE(0, faceGraphicNumber),
    SYSTEM_VARIABLE(1, windowSettings[0]),
    SYSTEM_VARIABLE(2, windowSettings[1]),
    SYSTEM_VARIABLE(3, windowSettings[2]),
    SYSTEM_VARIABLE(4, windowSettings[3]),
    SYSTEM_VARIABLE(5, pauseCursorPosition[0]),
    SYSTEM_VARIABLE(6, pauseCursorPosition[1]),
    SYSTEM_VARIABLE(7, initialChoice),
    SYSTEM_VARIABLE(8, baseFontSize),
    SYSTEM_VARIABLE(9, messageSpeed),
    SYSTEM_VARIABLE(10, messageValues[0]),
    SYSTEM_VARIABLE(11, messageValues[1]),
    SYSTEM_VARIABLE(14, choiceWindowSkin),
    SYSTEM_VARIABLE(15, keyRepeatDelay),
    SYSTEM_VARIABLE(16, keyRepeatInterval),
    SYSTEM_VARIABLE(17, windowSettings[4]),
    SYSTEM_VARIABLE(18, windowSettings[5]),
    SYSTEM_VARIABLE(19, windowSettings[6]),
    SYSTEM_VARIABLE(21, textShadow),
    SYSTEM_VARIABLE(22, choiceCursorMode),
    SYSTEM_VARIABLE(23, rubyFontSize),
    SYSTEM_VARIABLE(24, snapshotFilled),
    SYSTEM_VARIABLE(25, lastSaveSlot),
    SYSTEM_VARIABLE(26, interpreterValues[1]),
    SYSTEM_VARIABLE(27, choiceValue2),
    SYSTEM_VARIABLE(28, frameCounter),
    SYSTEM_VARIABLE(29, playTime),
    SYSTEM_VARIABLE(30, secondFraction),
    SYSTEM_VARIABLE(31, measuredFrameRate),
    SYSTEM_VARIABLE(32, drawRate),
    SYSTEM_VARIABLE(33, frameSkipSetting),
    SYSTEM_VARIABLE(36, playerShadowNumber),
    SYSTEM_VARIABLE(37, followerDistance),
    SYSTEM_VARIABLE(40, textInputPosition[0]),
    SYSTEM_VARIABLE(41, textInputPosition[1]),
    SYSTEM_VARIABLE(42, textInputFont),
    SYSTEM_VARIABLE(49, interpreterValue),
    SYSTEM_VARIABLE(50, forcedRouteOverride),
    SYSTEM_VARIABLE(51, interpreterValues[0]),
    SYSTEM_VARIABLE(52, keyboardKeyCodes[0]),
    SYSTEM_VARIABLE(53, keyboardKeyCodes[1]),
    SYSTEM_VARIABLE(54, keyboardKeyCodes[2]),
    SYSTEM_VARIABLE(61, fogNumber),
    SYSTEM_VARIABLE(62, fogSpeedX),
    SYSTEM_VARIABLE(63, fogSpeedY),
    SYSTEM_VARIABLE(64, fogBlendKind),
    SYSTEM_VARIABLE(65, fogOpacity),
    SYSTEM_VARIABLE(66, panoramaNumber),
    SYSTEM_VARIABLE(67, panoramaSpeedX),
    SYSTEM_VARIABLE(68, panoramaSpeedY),
    SYSTEM_VARIABLE(74, cursorShown),
    SYSTEM_VARIABLE(87, followerShadowNumbers[0]),
    SYSTEM_VARIABLE(88, followerShadowNumbers[1]),
    SYSTEM_VARIABLE(89, followerShadowNumbers[2]),
    SYSTEM_VARIABLE(90, followerShadowNumbers[3]),
    SYSTEM_VARIABLE(91, followerShadowNumbers[4]),
    SYSTEM_VARIABLE(95, bgmValues[0]),
    SYSTEM_VARIABLE(96, bgmValues[1]),
    SYSTEM_VARIABLE(97, bgsValues[0]),
    SYSTEM_VARIABLE(98, bgsValues[1]),
    SYSTEM_VARIABLE(100, soundVolumes[0]),
    SYSTEM_VARIABLE(101, soundVolumes[1]),
    SYSTEM_VARIABLE(102, soundVolumes[2]),
    SYSTEM_VARIABLE(122, pictureValues[0]),
    SYSTEM_VARIABLE(127, mapTilesNotSaved),
    SYSTEM_VARIABLE(129, diagonalSpeeds[0]),
    SYSTEM_VARIABLE(130, diagonalSpeeds[1]),
    SYSTEM_VARIABLE(131, choiceMargins[0]),
    SYSTEM_VARIABLE(132, choiceMargins[1]),
    SYSTEM_VARIABLE(134, padHatInUse),
    SYSTEM_VARIABLE(135, padStickInUse),
};

#undef SYSTEM_VARIABLE

// Returns null both for a number without a row and for one past the table, so callers need a
// single test.
const SystemVariableField* FieldOf(size_t number) {
  // Built once, at the first call, and then indexed directly. Each number in the list must lie
  // below kSystemVariableCount, as it is used as an index unchecked; of two rows with the same
  // number the later one would win.
  static const auto byNumber = [] {
    std::array<const SystemVariableField*, kSystemVariableCount> table{};
    for (const SystemVariableField& field : kSystemVariableFields)
      table[static_cast<size_t>(field.number)] = &field;
    return table;
  }();
  return number < byNumber.size() ? byNumber[number] : nullptr;
}

// The game data version, 0 before the game data is read.
int32_t GameDataVersionOrZero() {
  const GameBasicData& data = GameBasicDataRecord;
  return data.basicNumbers.size() > static_cast<size_t>(kBasicNumberDataVersion)
             ? data.Number(kBasicNumberDataVersion)
             : 0;
}

// The System Database's entry count of a sound type less the ten run-time rows; entries from there
// on are registered at run time and saved by file name.
int32_t SavedEntryLimit(int32_t type) {
  // With 30 entries the limit is 20: entry 19 is saved by number, entry 20 by name. A missing type
  // gives -11, so entry numbers from 0 up are then saved by name.
  const int32_t count = SystemDatabase.HasType(type) ? SystemDatabase.GetDatabaseDataCount(type) : -1;
  return count - 10;
}

constexpr int32_t kSystemDatabaseBgmType = 1;
constexpr int32_t kSystemDatabaseBgsType = 2;
// Stands in the save block in place of an entry number, since a run-time row need not hold the
// same sound in another run.
constexpr int32_t kPlayByFileName = -3;

// Sets the handles to -1 after freeing them, so a second call does nothing.
void FreeSnapshots(SystemStateFields& state) {
  for (size_t k = 0; k < 2; ++k) {
    if (state.snapshotGraphs[k] >= 0) DiVod::GraphHandle_Delete(state.snapshotGraphs[k]);
    if (state.snapshotImages[k] >= 0) DiVod::SoftImage_Free(state.snapshotImages[k]);
    state.snapshotGraphs[k] = -1;
    state.snapshotImages[k] = -1;
  }
}

}  // namespace

// One-byte fields read as unsigned and two-byte fields as signed, so a stored byte of 200 comes
// back as 200, not -56.
SystemVariableRef::operator int32_t() const {
  switch (width_) {
    case 1:
      return *static_cast<const uint8_t*>(field_);
    case 2:
      return *static_cast<const int16_t*>(field_);
    default:
      return *static_cast<const int32_t*>(field_);
  }
}

// The value is cut to the field's width without clamping: 300 written to a one-byte field leaves
// 44, and 40000 written to a two-byte field leaves -25536.
SystemVariableRef& SystemVariableRef::operator=(int32_t value) {
  switch (width_) {
    case 1:
      *static_cast<uint8_t*>(field_) = static_cast<uint8_t>(value);
      break;
    case 2:
      *static_cast<int16_t*>(field_) = static_cast<int16_t>(value);
      break;
    default:
      *static_cast<int32_t*>(field_) = value;
      break;
  }
  return *this;
}

// The result points into the owning state or at TitleReturnReason, so it must not be kept longer
// than that state lives.
SystemVariableRef SystemVariables::operator[](size_t number) const {
  if (number == kSysResetHistory) return SystemVariableRef(&TitleReturnReason, 4);
  const SystemVariableField* field = FieldOf(number);
  if (field != nullptr) return SystemVariableRef(field->address(*owner_), field->width);
  // Numbers past the end share the last spare slot, which keeps the access inside the array.
  const size_t slot = std::min(number, owner_->spareVariables.size() - 1);
  return SystemVariableRef(&owner_->spareVariables[slot], 4);
}

SystemState::SystemState() {
  mainInterpreter.ResetInterpreter(1);
  ResetSystemState();
}

// The base copy also takes the other object's handles. They are dropped here, or both destructors
// would delete the same graphs and images.
SystemState::SystemState(const SystemState& other) : SystemStateFields(other) {
  snapshotImages = {-1, -1};
  snapshotGraphs = {-1, -1};
  filterScreen = -1;
}

SystemState& SystemState::operator=(const SystemState& other) {
  if (this == &other) return *this;
  // The field assignment below overwrites the handles too. Putting this object's own back
  // afterwards keeps them from being lost and keeps the two objects from sharing the other's.
  const std::array<int32_t, 2> images = snapshotImages;
  const std::array<int32_t, 2> graphs = snapshotGraphs;
  const int32_t screen = filterScreen;
  SystemStateFields::operator=(other);
  snapshotImages = images;
  snapshotGraphs = graphs;
  filterScreen = screen;
  return *this;
}

SystemState::~SystemState() {
  FreeSnapshots(*this);
  if (filterScreen >= 0) DiVod::GraphHandle_Delete(filterScreen);
}

// Sets only the fields named here; others, such as playTime, screenTone and the file names, keep
// what they held. The filter is switched off, but its screen stays for later use.
void SystemState::ResetSystemState() {
  const int32_t scale = ScreenScale > 0 ? ScreenScale : 1;
  // Sizes go by the unscaled width: 1280 at scale 2 counts as 640 and gives font size 22 and
  // message speed 10, while 1280 at scale 1 gives font size 28.
  const int32_t width = ScreenWidth / scale;
  baseFontSize = width < 640 ? 12 : width < 800 ? 22 : 28;
  messageSpeed = width < 640 ? 5 : 10;
  frameCounter = 0;
  soundVolumes = {100, 100, 100};
  spriteOffsetY = 0;
  FrameSkip = std::clamp(FrameSkip, 0, 2);
  SetFrameSkip(FrameSkip);
  const double chip = TileSize;
  // The positions are in tiles and cut to whole pixels: a tile size of 32 puts the pause cursor at
  // 320, 137 and the text input at 150, 400.
  pauseCursorPosition = {static_cast<int16_t>(chip * 10), static_cast<int16_t>(chip * 4.3)};
  textInputPosition = {static_cast<int16_t>(chip * 4.7), static_cast<int16_t>(chip * 12.5)};
  pictureValues = {0, 5};
  smoothMapDrawing = 0;
  diagonalSpeeds[0] = 100;
  diagonalSpeeds[1] = 100;
  filterOn = 0;
  filterKinds = {};
  filterSets = {};
  // An unread version counts as 0 and so takes -999 as well. From 230 on the margin shrinks with
  // the scale, to 7 at scale 2.
  const int32_t choiceSize = GameDataVersionOrZero() < 230 ? -999 : 14 / scale;
  choiceMargins = {choiceSize, choiceSize};
  languageOverride = -1;
  systemFontName.clear();
  requestedFaceNames = {};
  faceStates = {};
}

// Clamps at reading because system variable 33 writes frameSkipSetting directly and can put any
// number there; the level also serves as an array index.
int32_t SystemState::FrameSkipLevel() const { return std::clamp(frameSkipSetting, 0, 2); }

// Stores the setting as given but takes the factor from the clamped level: a setting of 5 stays 5
// and gives 0.25. Changing the setting through here keeps the factor in step with it.
void SystemState::SetFrameSkip(int32_t setting) {
  frameSkipSetting = setting;
  static constexpr double kSpeedFactors[3] = {1.0, 0.5, 0.25};
  frameTimeFactor = kSpeedFactors[FrameSkipLevel()];
}

// The block as the table of fields gives it; the measuring pass only advances the position.
void SystemState::SaveSystemState(SaveCursor& cursor) const {
  // The block holds no names or tags, so order and width are the format. A value added here needs
  // the same place in LoadSystemState, behind a test for a new format number, or later values of
  // older saves are read from the wrong bytes.
  cursor.WriteByte(systemByte1);
  cursor.WriteByte(systemByte2);
  cursor.WriteInt32(playTime);
  cursor.WriteInt32(faceGraphicNumber);
  cursor.WriteInt32(bgmToPlay >= SavedEntryLimit(kSystemDatabaseBgmType) ? kPlayByFileName : bgmToPlay);
  cursor.WriteInt32(bgsToPlay >= SavedEntryLimit(kSystemDatabaseBgsType) ? kPlayByFileName : bgsToPlay);
  // Narrowed to float to fill exactly four bytes; together with the level after it, this makes the
  // eight bytes that LoadSystemState skips.
  const float speedFactor = static_cast<float>(frameTimeFactor);
  cursor.WriteBytes(&speedFactor, 4);
  cursor.WriteInt32(FrameSkipLevel());  // as saves always held it; a load takes Game.ini's
  cursor.WriteInt32(systemValue2);
  for (int32_t value : windowSettings) cursor.WriteInt32(value);
  cursor.WriteInt32(initialChoice);
  // Goes tone by tone, three components each, as the three array reads in LoadSystemState expect.
  for (const auto* values : {&screenTone.current, &screenTone.target, &screenTone.start})
    for (int16_t value : *values) cursor.WriteInt16(value);
  cursor.WriteInt16(screenTone.remainingFrames);
  cursor.WriteInt16(screenTone.totalFrames);
  for (int16_t value : screenFlash.colour) cursor.WriteInt16(value);
  cursor.WriteInt16(screenFlash.remainingFrames);
  cursor.WriteInt16(screenFlash.totalFrames);
  cursor.WriteInt32(baseFontSize);
  for (int32_t value : {panoramaNumber, panoramaSpeedX, panoramaSpeedY, fogNumber, fogSpeedX, fogSpeedY,
                        fogBlendKind, fogOpacity})
    cursor.WriteInt32(value);
  cursor.WriteByte(autonomousMoveDuringEvents);
  cursor.WriteInt16(playerShadowNumber);
  cursor.WriteInt32(keyRepeatDelay);
  cursor.WriteInt32(keyRepeatInterval);
  for (int16_t value : pauseCursorPosition) cursor.WriteInt16(value);
  for (int16_t value : textInputPosition) cursor.WriteInt16(value);
  for (int32_t value : messageValues) cursor.WriteInt32(value);
  cursor.WriteInt32(textShadow);
  cursor.WriteByte(choiceWindowSkin);
  cursor.WriteInt32(scrollLocked);
  cursor.WriteInt32(rubyFontSize);
  cursor.WriteInt32(choiceCursorMode);
  cursor.WriteInt32(transitionRuleNumber);
  cursor.WriteInt32(transitionTime);
  cursor.WriteByte(transitionFlag);

  // The count comes first so that the loader can check it against the bytes left before it makes
  // room for the names.
  cursor.WriteInt32(static_cast<int32_t>(storedPartyGraphics.size()));
  for (const std::string& text : storedPartyGraphics) cursor.WriteString32(text);
  cursor.WriteInt32(static_cast<int32_t>(followerShadowNumbers.size()));
  for (int32_t value : followerShadowNumbers) cursor.WriteInt32(value);
  for (int32_t value :
       {choiceValue2, panoramaParallax, fogParallax, interpreterValues[0], interpreterValues[1]})
    cursor.WriteInt32(value);
  // Key code and pad bits alternate by key; writing one whole array after the other would mix them
  // up on loading.
  for (size_t key = 0; key < 3; ++key) {
    cursor.WriteInt32(keyboardKeyCodes[key]);
    cursor.WriteInt32(padButtonBits[key]);
  }
  cursor.WriteInt16(followerDistance);
  cursor.WriteString16(messagePrefixText);
  cursor.WriteString16(messageSuffixText);
  cursor.WriteInt32(frameCounter);
  for (int32_t value : soundVolumes) cursor.WriteInt32(value);
  // The 16 or 32 in the string calls must match the call used for loading, as the two forms are
  // read by different cursor functions.
  cursor.WriteString16(bgmFileName);
  for (int32_t value : bgmValues) cursor.WriteInt32(value);
  cursor.WriteString16(bgsFileName);
  for (int32_t value : bgsValues) cursor.WriteInt32(value);
  cursor.WriteString16(panoramaFileName);
  cursor.WriteString16(fogFileName);
  cursor.WriteByte(cursorShown);
  cursor.WriteByte(followersFollowPlayer);
  // The block holds the strings in the order 0, 2, 1, and the loader uses the same order.
  for (size_t k : {0, 2, 1}) cursor.WriteString16(systemStrings345[k]);
  for (int32_t value : {spriteOffsetY, textInputFont, forcedRouteOverride, messageSpeed, mapSettingMode,
                        pictureValues[0], pictureValues[1], smoothMapDrawing, mapTilesNotSaved})
    cursor.WriteInt32(value);
  for (int32_t value : diagonalSpeeds) cursor.WriteInt32(value);
  for (int32_t value : cameraOffset) cursor.WriteInt32(value);
  cursor.WriteByte(padHatInUse);
  cursor.WriteByte(padStickInUse);
  for (int32_t value : {zoomedDrawing, filterOn, filterKinds[0], filterKinds[1]}) cursor.WriteInt32(value);
  // The sets are split over two passes: targets and timers of both sets first, then starts and
  // lengths of both. Merging the loops would change the layout.
  for (const ScreenFilterSet& set : filterSets) {
    for (int32_t value : set.targetColour) cursor.WriteInt32(value);
    for (int32_t value : {set.targetBlur, set.colourTimer, set.blurTimer}) cursor.WriteInt32(value);
  }
  for (const ScreenFilterSet& set : filterSets) {
    for (int32_t value : set.startColour) cursor.WriteInt32(value);
    for (int32_t value : {set.startBlur, set.colourLength, set.blurLength}) cursor.WriteInt32(value);
  }
  for (int32_t value : {tileMaskSetting, choiceMargins[0], choiceMargins[1], languageOverride})
    cursor.WriteInt32(value);
  cursor.WriteString32(systemFontName);
  cursor.WriteInt32(static_cast<int32_t>(requestedFaceNames.size()));
  for (const std::string& text : requestedFaceNames) cursor.WriteString32(text);
}

namespace {

// Reads items of the block until one is missing; from then on every read does nothing, and the
// cursor's readError is set.
class BlockReader {
 public:
  explicit BlockReader(SaveCursor& cursor) : cursor_(cursor) {}

  bool ok() const { return ok_; }
  int32_t format() const { return cursor_.formatVersion; }

  // Picks the cursor call by the size of the type; anything not one or two bytes wide is read as
  // four. The item goes into a local first, so a failed read leaves the field with its former
  // value.
  template <typename T>
  void Read(T& value) {
    if (!ok_) return;
    if constexpr (sizeof(T) == 1) {
      uint8_t raw = 0;
      Check(cursor_.ReadByte(raw));
      if (ok_) value = static_cast<T>(raw);
    } else if constexpr (sizeof(T) == 2) {
      int16_t raw = 0;
      Check(cursor_.ReadInt16(raw));
      if (ok_) value = static_cast<T>(raw);
    } else {
      int32_t raw = 0;
      Check(cursor_.ReadInt32(raw));
      if (ok_) value = static_cast<T>(raw);
    }
  }
  // Chosen over the plain template for arrays, which would otherwise be read as one single item.
  template <typename T, size_t N>
  void Read(std::array<T, N>& values) {
    for (T& value : values) Read(value);
  }
  // Reads into a buffer that is thrown away, so skipped bytes are checked for presence like the
  // others.
  void Skip(int32_t count) {
    std::vector<uint8_t> ignored;
    if (ok_) Check(cursor_.ReadBytes(count, ignored));
  }
  void String16(std::string& text) {
    if (ok_) Check(cursor_.ReadString16(text));
  }
  void String32(std::string& text) {
    if (ok_) Check(cursor_.ReadString32(text));
  }
  // A list count that the remaining bytes can hold, each entry taking at least four bytes.
  int32_t Count() {
    int32_t count = 0;
    Read(count);
    // With 40 bytes left a count above 10 is refused, so a damaged count cannot cause a huge
    // allocation or a long loop.
    if (ok_ && (count < 0 || count > (cursor_.size - cursor_.position) / 4)) Check(false);
    // A failed count gives 0, so loops over the list do not run.
    return ok_ ? count : 0;
  }

 private:
  // Failure is lasting: nothing sets ok_ back to true, so reading cannot resume in the middle of a
  // damaged block.
  void Check(bool read) {
    if (read) return;
    ok_ = false;
    cursor_.readError = 1;
  }

  SaveCursor& cursor_;
  bool ok_ = true;
};

// Texts of older saves carry the old text codes.
void RemapIfOld(std::string& text, int32_t format) {
  // Texts from format 125 on are left as they are; remapping those would change codes that are
  // already current.
  if (format < 125) text = RemapOldTextCodes(text);
}

}  // namespace

// Reads straight into this object. On failure the fields before the gap are already replaced and
// the rest keep their old values, so a false result means a mixed state. The target decides
// whether the cursor display and the filter screen are touched.
bool SystemState::LoadSystemState(SaveCursor& cursor, LoadInto target) {
  const bool running = target == LoadInto::RunningGame;
  BlockReader in(cursor);
  const int32_t format = in.format();
  in.Read(systemByte1);
  in.Read(systemByte2);
  in.Read(playTime);
  in.Read(faceGraphicNumber);
  // May be -3 instead of an entry number, when the sound was a run-time registration at saving.
  in.Read(bgmToPlay);
  in.Read(bgsToPlay);
  in.Skip(8);  // the speed factor and the frame-skip setting belong to this run
  in.Read(systemValue2);
  in.Read(windowSettings);
  in.Read(initialChoice);
  in.Read(screenTone.current);
  in.Read(screenTone.target);
  in.Read(screenTone.start);
  in.Read(screenTone.remainingFrames);
  in.Read(screenTone.totalFrames);
  in.Read(screenFlash.colour);
  in.Read(screenFlash.remainingFrames);
  in.Read(screenFlash.totalFrames);
  in.Read(baseFontSize);
  for (int32_t* value : {&panoramaNumber, &panoramaSpeedX, &panoramaSpeedY, &fogNumber, &fogSpeedX,
                         &fogSpeedY, &fogBlendKind, &fogOpacity})
    in.Read(*value);
  in.Read(autonomousMoveDuringEvents);
  in.Read(playerShadowNumber);
  in.Read(keyRepeatDelay);
  in.Read(keyRepeatInterval);
  in.Read(pauseCursorPosition);
  in.Read(textInputPosition);
  in.Read(messageValues);
  in.Read(textShadow);
  in.Read(choiceWindowSkin);
  // Formats up to 96 carry four more bytes at this place. Format 97 has neither these nor the two
  // values that begin at 98.
  if (format <= 96) in.Skip(4);
  in.Read(scrollLocked);
  // From here on, values that the save is too old to hold keep what this object had before
  // loading.
  if (format >= 98) {
    in.Read(rubyFontSize);
    in.Read(choiceCursorMode);
  }
  if (format >= 100) {
    in.Read(transitionRuleNumber);
    in.Read(transitionTime);
    in.Read(transitionFlag);
    const int32_t names = in.Count();
    // The list is resized only after a good count; a failed one leaves the old names, and the loop
    // below then reads nothing into them.
    if (in.ok()) storedPartyGraphics.assign(static_cast<size_t>(names), std::string());
    for (std::string& text : storedPartyGraphics) in.String32(text);
    const int32_t shadows = in.Count();
    for (int32_t k = 0; k < shadows; ++k) {
      int32_t value = 0;
      in.Read(value);
      // Entries beyond the array are still read and then dropped, so that the position stays right
      // for the values behind them.
      if (in.ok() && k < static_cast<int32_t>(followerShadowNumbers.size()))
        followerShadowNumbers[static_cast<size_t>(k)] = value;
    }
    for (int32_t* value :
         {&choiceValue2, &panoramaParallax, &fogParallax, &interpreterValues[0], &interpreterValues[1]})
      in.Read(*value);
  }
  if (format >= 101) {
    for (size_t key = 0; key < 3; ++key) {
      in.Read(keyboardKeyCodes[key]);
      in.Read(padButtonBits[key]);
    }
  }
  if (format >= 102) in.Read(followerDistance);
  if (format >= 103) {
    in.String16(messagePrefixText);
    in.String16(messageSuffixText);
  }
  if (format >= 104) in.Read(frameCounter);
  if (format >= 106) in.Read(soundVolumes);
  if (format >= 108) {
    in.String16(bgmFileName);
    in.Read(bgmValues);
    in.String16(bgsFileName);
    in.Read(bgsValues);
  }
  if (format >= 109) {
    in.String16(panoramaFileName);
    in.String16(fogFileName);
    // Names are in the block from format 109 on, so this changes those of formats 109 to 124.
    RemapIfOld(panoramaFileName, format);
    RemapIfOld(fogFileName, format);
    in.Read(cursorShown);
    if (in.ok() && running) DiVod::Window_SetCursorVisible(cursorShown);
  }
  if (format >= 110) in.Read(followersFollowPlayer);
  if (format >= 119) {
    for (size_t k : {0, 2, 1}) {
      in.String16(systemStrings345[k]);
      RemapIfOld(systemStrings345[k], format);
    }
  }
  // Each value with the first format that holds it. The rows stand in block order, since reading
  // goes by position: a format 127 save fills the first four and leaves the others alone.
  const std::pair<int32_t*, int32_t> gatedValues[] = {
      {&spriteOffsetY, 121},     {&textInputFont, 122},     {&forcedRouteOverride, 124},
      {&messageSpeed, 126},      {&mapSettingMode, 128},    {&pictureValues[0], 129},
      {&pictureValues[1], 129},  {&smoothMapDrawing, 130},  {&mapTilesNotSaved, 131},
      {&diagonalSpeeds[0], 132}, {&diagonalSpeeds[1], 132}, {&cameraOffset[0], 132},
      {&cameraOffset[1], 132},
  };
  for (const auto& [value, since] : gatedValues)
    if (format >= since) in.Read(*value);
  // Written as single bytes, so these two cannot join the table above, which holds pointers to
  // 32-bit values.
  if (format >= 134) in.Read(padHatInUse);
  if (format >= 136) in.Read(padStickInUse);
  if (format >= 137) {
    for (int32_t* value : {&zoomedDrawing, &filterOn, &filterKinds[0], &filterKinds[1]}) in.Read(*value);
    for (ScreenFilterSet& set : filterSets) {
      in.Read(set.targetColour);
      for (int32_t* value : {&set.targetBlur, &set.colourTimer, &set.blurTimer}) in.Read(*value);
    }
    // A second pass over both sets, matching the split in SaveSystemState.
    for (ScreenFilterSet& set : filterSets) {
      in.Read(set.startColour);
      for (int32_t* value : {&set.startBlur, &set.colourLength, &set.blurLength}) in.Read(*value);
    }
    // The screen's handle is not in the save. Without a screen ApplyScreenFilter draws straight to
    // the back screen, so a loaded filter would not show.
    if (in.ok() && running && filterOn == 1) CreateFilterScreen();
  }
  if (format >= 138) {
    for (int32_t* value : {&tileMaskSetting, &choiceMargins[0], &choiceMargins[1], &languageOverride})
      in.Read(*value);
    in.String32(systemFontName);
    const int32_t faces = in.Count();
    // Surplus names are read and dropped; with fewer names than slots, the remaining slots keep
    // their former text.
    for (int32_t k = 0; k < faces; ++k) {
      std::string face;
      in.String32(face);
      if (in.ok() && k < static_cast<int32_t>(requestedFaceNames.size()))
        requestedFaceNames[static_cast<size_t>(k)] = face;
    }
    // -1 leaves the message language alone; otherwise a value above 0 selects 1, and 0 or another
    // negative selects 0.
    if (in.ok() && languageOverride != -1) SetMessageLanguage(languageOverride > 0 ? 1 : 0);
  }
  return in.ok();
}
