// The system state's save block against the blocks tools/save/system_block.py writes from its own
// field table (tests/fixtures/save): every field at its place, every format gate, every cut.

#include "engine/state/system_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/save_cursor.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "tests/support/source_folder.h"

namespace {

// Drives a system state's fields by name and compares its save block with fixture blocks. Text and
// Parse turn a member into text and back, so one table, kFields, can serve members of different
// types, and ScriptFields supplies the first format and the expected text for each name. Write and
// Read wrap the save and load calls around a cursor; the block tests go through them with whole,
// cut or altered bytes. The later tests cover reset, system variables and copies. Some of them
// change process-wide values such as ScreenWidth, FrameSkip or TitleReturnReason and set them
// again before they end, so later tests do not inherit them.
template <typename T>
std::string Text(const T& value) {
  // Strings have to be caught before the list branch: a std::string is a range too, and "12" would
  // come out there as its character codes, "49|50".
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_integral_v<T>) {
    // Widening first makes one-byte members and flags print as numbers: a byte of 65 gives "65",
    // not "A".
    return std::to_string(static_cast<int64_t>(value));
  } else {
    std::string joined;
    // Calls itself for the element type, so number lists and string lists share this branch: {5,
    // 6, 7} gives "5|6|7", and an empty list gives an empty text.
    for (const auto& item : value) joined += (joined.empty() ? "" : "|") + Text(item);
    return joined;
  }
}

// Reverse of Text, writing into an existing member so that the member's type picks the conversion.
// It has to split on the same '|' that Text joins with.
template <typename T>
void Parse(T& field, const std::string& text) {
  if constexpr (std::is_same_v<T, std::string>) {
    field = text;
  } else if constexpr (std::is_integral_v<T>) {
    // std::stoll throws on a text without a leading number, which fails the running test; the cast
    // then narrows to the member's width.
    field = static_cast<T>(std::stoll(text));
  } else {
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, '|');) items.push_back(item);
    // Only a vector of strings takes its length from the text. Other lists keep the size they
    // have, and an empty text leaves a string vector empty, since getline then yields no item.
    if constexpr (std::is_same_v<T, std::vector<std::string>>) field.assign(items.size(), std::string());
    // Bounded by both lengths: surplus items are dropped, and elements without an item keep their
    // value.
    for (size_t k = 0; k < items.size() && k < field.size(); ++k) Parse(field[k], items[k]);
  }
}

// One row of the table. Both functions deal in text, which lets members of unlike types stand in
// one array and be compared with the script's list without knowing their type.
struct FieldAccess {
  const char* name;
  // A plain function pointer is enough because the lambdas in FIELD capture nothing.
  void (*set)(SystemState& state, const std::string& text);
  std::string (*get)(const SystemState& state);
};

// The member is pasted after "s.", so it may be a whole path such as filterSets[0].startColour[2],
// and the same path serves the setter and the getter. A row therefore cannot set one member and
// read another.
#define FIELD(name, member)                                                 \
  FieldAccess {                                                             \
    name, [](SystemState& s, const std::string& t) { Parse(s.member, t); }, \
        [](const SystemState& s) { return Text(s.member); }                 \
  }

// The block's fields by the writer script's names. The speed factor and the frame-skip setting
// are written but belong to the run, so they are not here.
const FieldAccess kFields[] = {
    FIELD("systemByte1", systemByte1),
    FIELD("systemByte2", systemByte2),
    FIELD("playTime", playTime),
    FIELD("faceGraphicNumber", faceGraphicNumber),
    FIELD("bgmToPlay", bgmToPlay),
    FIELD("bgsToPlay", bgsToPlay),
    FIELD("systemValue2", systemValue2),
    FIELD("windowSetting0", windowSettings[0]),
    FIELD("windowSetting1", windowSettings[1]),
    FIELD("windowSetting2", windowSettings[2]),
    FIELD("windowSetting3", windowSettings[3]),
    FIELD("windowSetting4", windowSettings[4]),
    FIELD("windowSetting5", windowSettings[5]),
    FIELD("windowSetting6", windowSettings[6]),
    FIELD("initialChoice", initialChoice),
    FIELD("toneNow0", screenTone.current[0]),
    FIELD("toneNow1", screenTone.current[1]),
    FIELD("toneNow2", screenTone.current[2]),
    FIELD("toneTarget0", screenTone.target[0]),
    FIELD("toneTarget1", screenTone.target[1]),
    FIELD("toneTarget2", screenTone.target[2]),
    FIELD("toneStart0", screenTone.start[0]),
    FIELD("toneStart1", screenTone.start[1]),
    FIELD("toneStart2", screenTone.start[2]),
    FIELD("toneRemaining", screenTone.remainingFrames),
    FIELD("toneTotal", screenTone.totalFrames),
    FIELD("flashColour0", screenFlash.colour[0]),
    FIELD("flashColour1", screenFlash.colour[1]),
    FIELD("flashColour2", screenFlash.colour[2]),
    FIELD("flashRemaining", screenFlash.remainingFrames),
    FIELD("flashTotal", screenFlash.totalFrames),
    FIELD("baseFontSize", baseFontSize),
    FIELD("panoramaNumber", panoramaNumber),
    FIELD("panoramaSpeedX", panoramaSpeedX),
    FIELD("panoramaSpeedY", panoramaSpeedY),
    FIELD("fogNumber", fogNumber),
    FIELD("fogSpeedX", fogSpeedX),
    FIELD("fogSpeedY", fogSpeedY),
    FIELD("fogBlendKind", fogBlendKind),
    FIELD("fogOpacity", fogOpacity),
    FIELD("autonomousMoveDuringEvents", autonomousMoveDuringEvents),
    FIELD("playerShadow", playerShadowNumber),
    FIELD("keyRepeatDelay", keyRepeatDelay),
    FIELD("keyRepeatInterval", keyRepeatInterval),
    FIELD("pauseCursorX", pauseCursorPosition[0]),
    FIELD("pauseCursorY", pauseCursorPosition[1]),
    FIELD("textInputX", textInputPosition[0]),
    FIELD("textInputY", textInputPosition[1]),
    FIELD("messageValue0", messageValues[0]),
    FIELD("messageValue1", messageValues[1]),
    FIELD("textShadow", textShadow),
    FIELD("choiceWindowSkin", choiceWindowSkin),
    FIELD("scrollLocked", scrollLocked),
    FIELD("rubyFontSize", rubyFontSize),
    FIELD("choiceCursorMode", choiceCursorMode),
    FIELD("transitionRuleNumber", transitionRuleNumber),
    FIELD("transitionTime", transitionTime),
    FIELD("transitionFlag", transitionFlag),
    FIELD("stringListA", storedPartyGraphics),
    FIELD("followerGraphics", followerShadowNumbers),
    FIELD("choiceValue2", choiceValue2),
    FIELD("panoramaParallax", panoramaParallax),
    FIELD("fogParallax", fogParallax),
    FIELD("interpreterValue0", interpreterValues[0]),
    FIELD("interpreterValue1", interpreterValues[1]),
    FIELD("keyCode0", keyboardKeyCodes[0]),
    FIELD("padMask0", padButtonBits[0]),
    FIELD("keyCode1", keyboardKeyCodes[1]),
    FIELD("padMask1", padButtonBits[1]),
    FIELD("keyCode2", keyboardKeyCodes[2]),
    FIELD("padMask2", padButtonBits[2]),
    FIELD("followerDistance", followerDistance),
    FIELD("systemString1", messagePrefixText),
    FIELD("systemString2", messageSuffixText),
    FIELD("frameCounter", frameCounter),
    FIELD("soundVolume0", soundVolumes[0]),
    FIELD("soundVolume1", soundVolumes[1]),
    FIELD("soundVolume2", soundVolumes[2]),
    FIELD("bgmFileName", bgmFileName),
    FIELD("bgmValue0", bgmValues[0]),
    FIELD("bgmValue1", bgmValues[1]),
    FIELD("bgmValue2", bgmValues[2]),
    FIELD("bgsFileName", bgsFileName),
    FIELD("bgsValue0", bgsValues[0]),
    FIELD("bgsValue1", bgsValues[1]),
    FIELD("bgsValue2", bgsValues[2]),
    FIELD("panoramaFileText", panoramaFileName),
    FIELD("fogFileText", fogFileName),
    FIELD("cursorShown", cursorShown),
    FIELD("followersFollowPlayer", followersFollowPlayer),
    FIELD("systemString3", systemStrings345[0]),
    FIELD("systemString4", systemStrings345[1]),
    FIELD("systemString5", systemStrings345[2]),
    FIELD("spriteOffsetY", spriteOffsetY),
    FIELD("textInputFont", textInputFont),
    FIELD("forcedRouteOverride", forcedRouteOverride),
    FIELD("messageSpeed", messageSpeed),
    FIELD("mapSettingMode", mapSettingMode),
    FIELD("pictureValue0", pictureValues[0]),
    FIELD("pictureValue1", pictureValues[1]),
    FIELD("smoothMapDrawing", smoothMapDrawing),
    FIELD("mapTilesNotSaved", mapTilesNotSaved),
    FIELD("characterValue0", diagonalSpeeds[0]),
    FIELD("characterValue1", diagonalSpeeds[1]),
    FIELD("characterValue2", cameraOffset[0]),
    FIELD("characterValue3", cameraOffset[1]),
    FIELD("padHatInUse", padHatInUse),
    FIELD("padStickInUse", padStickInUse),
    FIELD("zoomedDrawing", zoomedDrawing),
    FIELD("filterOn", filterOn),
    FIELD("filterKind1", filterKinds[0]),
    FIELD("filterKind2", filterKinds[1]),
    FIELD("filter1Hue", filterSets[0].targetColour[0]),
    FIELD("filter1Saturation", filterSets[0].targetColour[1]),
    FIELD("filter1Brightness", filterSets[0].targetColour[2]),
    FIELD("filter1Blur", filterSets[0].targetBlur),
    FIELD("filter1ColourTimer", filterSets[0].colourTimer),
    FIELD("filter1BlurTimer", filterSets[0].blurTimer),
    FIELD("filter2Hue", filterSets[1].targetColour[0]),
    FIELD("filter2Saturation", filterSets[1].targetColour[1]),
    FIELD("filter2Brightness", filterSets[1].targetColour[2]),
    FIELD("filter2Blur", filterSets[1].targetBlur),
    FIELD("filter2ColourTimer", filterSets[1].colourTimer),
    FIELD("filter2BlurTimer", filterSets[1].blurTimer),
    FIELD("filter1startHue", filterSets[0].startColour[0]),
    FIELD("filter1startSaturation", filterSets[0].startColour[1]),
    FIELD("filter1startBrightness", filterSets[0].startColour[2]),
    FIELD("filter1startBlur", filterSets[0].startBlur),
    FIELD("filter1startColourLength", filterSets[0].colourLength),
    FIELD("filter1startBlurLength", filterSets[0].blurLength),
    FIELD("filter2startHue", filterSets[1].startColour[0]),
    FIELD("filter2startSaturation", filterSets[1].startColour[1]),
    FIELD("filter2startBrightness", filterSets[1].startColour[2]),
    FIELD("filter2startBlur", filterSets[1].startBlur),
    FIELD("filter2startColourLength", filterSets[1].colourLength),
    FIELD("filter2startBlurLength", filterSets[1].blurLength),
    FIELD("tileMaskSetting", tileMaskSetting),
    FIELD("choiceMargin0", choiceMargins[0]),
    FIELD("choiceMargin1", choiceMargins[1]),
    FIELD("languageOverride", languageOverride),
    FIELD("fontFace", systemFontName),
    FIELD("fontFaces", requestedFaceNames),
};

#undef FIELD

// Fixtures are found from the source folder, not the working directory, so the tests can be
// started from anywhere.
std::string FixturePath(const std::string& name) {
  return TestSupport::SourceFolder() + "\\tests\\fixtures\\save\\" + name;
}

// Returns an empty vector when the file cannot be opened, after reporting the failure with the
// file's name.
std::vector<uint8_t> ReadFixture(const std::string& name) {
  // Binary mode keeps the block byte for byte; in text mode Windows would turn 0d 0a into 0a and
  // shift all that follows.
  std::ifstream file(FixturePath(name), std::ios::binary);
  // EXPECT_TRUE and not ASSERT_TRUE, because gtest's ASSERT macros return without a value and so
  // cannot stand in a function that returns one.
  EXPECT_TRUE(file.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The number is padded to three digits to match the fixture names: 96 gives
// "system_block_096.bin", 138 gives "system_block_138.bin".
std::string BlockName(int32_t format) {
  char name[32];
  // The longest result fits the 32 bytes: 13 characters of prefix, up to 11 for a 32-bit number, 4
  // of suffix and the terminator make 29.
  std::snprintf(name, sizeof name, "system_block_%03d.bin", static_cast<int>(format));
  return name;
}

// One row of the writer script's list without its name, which is the key of the map that holds it.
struct ScriptField {
  std::string kind;
  // The first format whose block carries the field; a block of an older format leaves the member
  // alone.
  int32_t since = 0;
  // Kept as text in the form Text produces, so it can be compared directly with what a getter
  // returns.
  std::string value;
};

// The writer script's field list: name, kind, first format, distinct value.
std::map<std::string, ScriptField> ScriptFields() {
  // Read in binary, so a carriage return would stay at the end of the value and break the
  // comparisons: the list needs bare line feeds.
  std::ifstream file(FixturePath("system_block_fields.txt"), std::ios::binary);
  std::map<std::string, ScriptField> fields;
  for (std::string line; std::getline(file, line);) {
    std::stringstream row(line);
    std::string name, since;
    ScriptField field;
    std::getline(row, name, '\t');
    std::getline(row, field.kind, '\t');
    std::getline(row, since, '\t');
    // The last column runs to the end of the line instead of to a tab, so a value may hold tabs
    // itself or be empty.
    std::getline(row, field.value);
    // std::stoi throws when the column holds no number, so a blank line or a heading row in the
    // list fails the test that reads it.
    field.since = std::stoi(since);
    // A name listed twice keeps its last row.
    fields[name] = field;
  }
  return fields;
}

// Runs the save twice on one cursor, after BeginWrite(true) and again after BeginWrite(false), and
// returns the bytes the second run leaves. The state is const, so both runs see the same fields.
std::vector<uint8_t> Write(const SystemState& state) {
  SaveCursor cursor;
  cursor.BeginWrite(true);
  state.SaveSystemState(cursor);
  cursor.BeginWrite(false);
  state.SaveSystemState(cursor);
  // The block ends at the cursor's position; the buffer's own size is not taken as its length.
  return std::vector<uint8_t>(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position);
}

// Loads a block as the given format. The format comes from the caller, which lets one block be
// read as two different formats, as the string conversion test does.
bool Read(SystemState& state, const std::vector<uint8_t>& bytes, int32_t format, SaveCursor* used = nullptr) {
  SaveCursor cursor;
  // The format and the string flag describe how the bytes are to be understood, so they are set
  // before the load looks at any of them.
  cursor.formatVersion = static_cast<int16_t>(format);
  cursor.utf8Strings = 1;
  cursor.BeginRead(bytes);
  const bool ok = state.LoadSystemState(cursor, SystemState::LoadInto::Snapshot);
  // Copied out whether or not the load succeeded: the tests of damaged blocks need readError from
  // a failed load, the older-format test needs the final position.
  if (used != nullptr) *used = cursor;
  return ok;
}

// The script gives the fields distinct values, so two fields written in each other's place change
// the bytes even when their widths agree. Comparing the whole block also shows a field too many or
// too few.
TEST(SystemStateBlock, EveryFieldIsWrittenWhereTheScriptReadsIt) {
  const auto script = ScriptFields();
  SystemState state;
  for (const FieldAccess& field : kFields) {
    // Has to stop the test here: script.at on the next line would throw for a name the list lacks,
    // without saying which one.
    ASSERT_TRUE(script.count(field.name)) << field.name;
    field.set(state, script.at(field.name).value);
  }
  // These two are in the block but not in kFields, so they are set by hand to what the fixture
  // holds; left at their reset values they could spoil the comparison of the whole block.
  state.frameTimeFactor = 0.5;
  state.frameSkipSetting = 1;
  EXPECT_EQ(Write(state), ReadFixture(BlockName(SaveCursor::kCurrentFormatVersion)));
}

TEST(SystemStateBlock, ReadsBackIntoAnEqualObject) {
  const auto script = ScriptFields();
  const std::vector<uint8_t> block = ReadFixture(BlockName(SaveCursor::kCurrentFormatVersion));
  SystemState state;
  // Differs from the 0.5 the block carries, so a load that took the factor from the block would be
  // noticed.
  state.frameTimeFactor = 0.25;
  ASSERT_TRUE(Read(state, block, SaveCursor::kCurrentFormatVersion));
  for (const FieldAccess& field : kFields)
    EXPECT_EQ(field.get(state), script.at(field.name).value) << field.name;
  EXPECT_DOUBLE_EQ(state.frameTimeFactor, 0.25) << "the speed factor belongs to the run";
  // Loading reaches beyond the object: an override above 0 makes the message language 1, any other
  // value makes it 0.
  EXPECT_EQ(GetMessageLanguage(), state.languageOverride > 0 ? 1 : 0) << "the language override is restored";
  // The language is process-wide, so it is set to 1 again before other tests run.
  SetMessageLanguage(1);
  // Compares the copy with its source field by field, so a member that copying leaves out shows up
  // under its name.
  SystemState copy = state;
  for (const FieldAccess& field : kFields) EXPECT_EQ(field.get(copy), field.get(state)) << field.name;
}

// Older blocks carry fewer fields; the rest keep what the object held.
TEST(SystemStateBlock, OlderFormatsLeaveNewerFieldsAsTheyWere) {
  const auto script = ScriptFields();
  // Each of these formats has its own fixture, written with just the fields that format knows.
  for (int32_t format : {96, 100, 120, 138}) {
    SystemState state;
    std::map<std::string, std::string> before;
    // Taken from the fresh object before the load, because the reset values depend on globals and
    // cannot be written down as constants here.
    for (const FieldAccess& field : kFields) before[field.name] = field.get(state);
    SaveCursor cursor;
    ASSERT_TRUE(Read(state, ReadFixture(BlockName(format)), format, &cursor)) << format;
    // The load must use up the block exactly. A wrong format gate on a field would leave bytes
    // over or run past the end, even if the fields before it look right.
    EXPECT_EQ(cursor.position, cursor.size) << format;
    for (const FieldAccess& field : kFields) {
      const ScriptField& expected = script.at(field.name);
      // Picks the expectation by the field's first format: one that began with 125 must still hold
      // its earlier value after the block of format 120, and the script's value after that of 138.
      EXPECT_EQ(field.get(state), expected.since <= format ? expected.value : before[field.name])
          << field.name << " from format " << format;
    }
  }
}

// Tries each length from 0 to one byte short of the block, so the cut falls at the borders between
// fields as well as inside numbers, strings and list counts. The full length is left out because
// that block loads.
TEST(SystemStateBlock, EveryCutBlockFailsWithReadError) {
  const std::vector<uint8_t> block = ReadFixture(BlockName(SaveCursor::kCurrentFormatVersion));
  for (size_t length = 0; length < block.size(); ++length) {
    SystemState state;
    SaveCursor cursor;
    // The fixture is chosen by kCurrentFormatVersion but read as 139, so both must mean the same
    // format: read as an older one, the load could finish before it reaches the last cuts.
    EXPECT_FALSE(Read(state, std::vector<uint8_t>(block.begin(), block.begin() + length), 139, &cursor))
        << length;
    // A false result alone would not tell why the load failed; the flag ties it to running out of
    // bytes.
    EXPECT_EQ(cursor.readError, 1) << length;
  }
}

// A list count larger than the bytes left is refused before anything is made of it.
TEST(SystemStateBlock, OversizedListCountIsRefused) {
  std::vector<uint8_t> block = ReadFixture(BlockName(SaveCursor::kCurrentFormatVersion));
  // Where the count of storedPartyGraphics begins, in bytes from the start of the block. A change
  // in the width of anything written before the list moves it.
  constexpr size_t kStringListAt = 183;
  // With the three bytes after it this is ff ff ff 7f, little-endian for 2147483647, the largest
  // signed 32-bit number. Being positive, it is not caught by a mere check for negative counts.
  block[kStringListAt + 0] = 0xff;
  block[kStringListAt + 1] = 0xff;
  block[kStringListAt + 2] = 0xff;
  block[kStringListAt + 3] = 0x7f;
  SystemState state;
  SaveCursor cursor;
  EXPECT_FALSE(Read(state, block, 139, &cursor));
  EXPECT_EQ(cursor.readError, 1);
  // Nothing may have been resized on the way to the refusal.
  EXPECT_TRUE(state.storedPartyGraphics.empty());
}

// Entries from the System Database's count less ten on are registered at run time: saved as -3.
TEST(SystemStateBlock, RunTimeSoundEntriesAreSavedByFileName) {
  SystemState state;
  // Counts as a run-time entry only while the count less ten is at most 5, that is with no more
  // than 15 entries loaded. A test that fills the System Database before this one would have to
  // empty it again.
  state.bgmToPlay = 5;
  // Below the bound for any count, since even an empty database gives 0 - 10 = -10; the number
  // must therefore be saved as it is.
  state.bgsToPlay = -100;
  const std::vector<uint8_t> block = Write(state);
  // Puts four little-endian bytes together: fd ff ff ff becomes -3. The top byte is made unsigned
  // before the shift, because shifting a byte of 80 or more by 24 in a signed int would run into
  // the sign bit.
  auto at = [&](size_t offset) {
    return static_cast<int32_t>(block[offset] | block[offset + 1] << 8 | block[offset + 2] << 16 |
                                static_cast<uint32_t>(block[offset + 3]) << 24);
  };
  // bgmToPlay lies at byte 10 and bgsToPlay four bytes on, so a change to the fields before them
  // moves both offsets.
  EXPECT_EQ(at(10), -3);
  EXPECT_EQ(at(14), -100);
}

// Older saves carry the old text-code layout in the panorama and fog texts and system strings 3
// to 5; saves in the game's code page carry every text in it.
TEST(SystemStateBlock, StringsAreConvertedAsTheirFormatNeeds) {
  // Five bytes: a, 01, 07, x and y. The second escape ends before the x, which is no hex digit.
  const std::string oldCodes = std::string("a\x01\x07xy", 5);
  SystemState written;
  written.panoramaFileName = oldCodes;
  written.fogFileName = oldCodes;
  written.systemStrings345 = {oldCodes, oldCodes, oldCodes};
  written.messagePrefixText = oldCodes;
  // Written once in the current format; only the format passed to Read changes below, so any
  // difference in the texts comes from the load.
  const std::vector<uint8_t> block = Write(written);
  const std::string remapped = RemapOldTextCodes(oldCodes);
  // Without a difference between the two forms, the expectations for 124 and 125 would be the same
  // and prove nothing.
  ASSERT_NE(remapped, oldCodes);
  // Everything these fields need lies before the first field of format 125 on.
  for (int32_t format : {124, 125}) {
    SystemState state;
    ASSERT_TRUE(Read(state, block, format)) << format;
    // 124 is the last format whose texts are remapped and 125 the first whose texts are taken as
    // they are, so the pair pins the border from both sides.
    const std::string expected = format < 125 ? remapped : oldCodes;
    for (const std::string* text : {&state.panoramaFileName, &state.fogFileName, &state.systemStrings345[0],
                                    &state.systemStrings345[1], &state.systemStrings345[2]})
      EXPECT_EQ(*text, expected) << format;
    EXPECT_EQ(state.messagePrefixText, oldCodes) << "system string 1 keeps its codes";
  }

  SystemState coded;
  coded.bgmFileName = "\x82\xa0.ogg";  // "あ.ogg" in code page 932
  SaveCursor cursor;
  // Set by hand instead of going through Read, which marks the strings as UTF-8. With 0 the load
  // converts from code page 932, so the bytes 82 a0 must arrive as e3 81 82.
  cursor.utf8Strings = 0;
  cursor.BeginRead(Write(coded));
  SystemState state;
  ASSERT_TRUE(state.LoadSystemState(cursor, SystemState::LoadInto::Snapshot));
  EXPECT_EQ(state.bgmFileName, "\xe3\x81\x82.ogg");
}

// Constructing a state applies the reset, which goes by the width divided by the scale. The rows
// show 12 and 5 at 320 and 600, 22 and 10 from 640 to 799, and 28 and 10 at 800.
TEST(SystemState, ResetFollowsTheScreenWidth) {
  const struct {
    const char* what;
    int32_t width, scale, fontSize, textSpeed;
  } cases[] = {
      {"320 pixels", 320, 1, 12, 5},
      {"640 pixels", 640, 1, 22, 10},
      {"799 pixels", 799, 1, 22, 10},
      {"800 pixels", 800, 1, 28, 10},
      {"1600 at scale 2 counts as 800", 1600, 2, 28, 10},
      {"1200 at scale 2 counts as 600", 1200, 2, 12, 5},
  };
  // Both are process-wide and are put back after the loop. The checks inside are EXPECT, not
  // ASSERT, so a failed row cannot leave the test before that happens.
  const int32_t keptWidth = ScreenWidth, keptScale = ScreenScale;
  for (const auto& c : cases) {
    ScreenWidth = c.width;
    ScreenScale = c.scale;
    // Has to come after the two assignments, since the constructor reads them.
    SystemState state;
    EXPECT_EQ(state.baseFontSize, c.fontSize) << c.what;
    EXPECT_EQ(state.messageSpeed, c.textSpeed) << c.what;
  }
  ScreenWidth = keptWidth;
  ScreenScale = keptScale;
}

// The level is the setting held between 0 and 2, and the factor halves with each level: 1.0, 0.5,
// 0.25.
TEST(SystemState, ResetTakesTheFrameSkipClamped) {
  const struct {
    int32_t setting, level;
    double factor;
  } cases[] = {{-3, 0, 1.0}, {0, 0, 1.0}, {1, 1, 0.5}, {2, 2, 0.25}, {7, 2, 0.25}};
  for (const auto& c : cases) {
    FrameSkip = c.setting;
    SystemState state;
    EXPECT_EQ(state.frameSkipSetting, c.level) << c.setting;
    EXPECT_DOUBLE_EQ(state.frameTimeFactor, c.factor) << c.setting;
    // The reset also writes the clamped level back to the global: -3 becomes 0 and 7 becomes 2.
    EXPECT_EQ(FrameSkip, c.level) << c.setting;
  }
  FrameSkip = 0;
}

// The system variables are the named fields, at the fields' widths.
TEST(SystemState, SystemVariablesAreTheNamedFields) {
  SystemState state;
  // Written and read differ where the field is narrower than the variable: 70000 - 65536 = 4464 in
  // 16 bits, 300 - 256 = 44 in 8 bits.
  const struct {
    const char* what;
    int32_t number, written, read;
    // Reads the named member directly, so the check does not depend on the variables' own way of
    // reading. The row for 120 ignores the state, since its value lives outside the object.
    int32_t (*field)(const SystemState&);
  } cases[] = {
      {"66 is the panorama number", 66, 7, 7, [](const SystemState& s) { return s.panoramaNumber; }},
      {"65 is the fog opacity", 65, 99, 99, [](const SystemState& s) { return s.fogOpacity; }},
      {"5 is a 16-bit field", 5, 70000, 4464,
       [](const SystemState& s) { return int32_t{s.pauseCursorPosition[0]}; }},
      {"14 is an 8-bit field", 14, 300, 44, [](const SystemState& s) { return int32_t{s.choiceWindowSkin}; }},
      {"89 is follower 3's shadow", 89, 12, 12,
       [](const SystemState& s) { return s.followerShadowNumbers[2]; }},
      {"100 is the BGM volume", 100, 80, 80, [](const SystemState& s) { return s.soundVolumes[0]; }},
      {"129 is the diagonal x speed", 129, 50, 50, [](const SystemState& s) { return s.diagonalSpeeds[0]; }},
      {"120 is the process-wide reason of the last return to the title", 120, 2, 2,
       [](const SystemState&) { return TitleReturnReason; }},
  };
  for (const auto& c : cases) {
    state.variables[static_cast<size_t>(c.number)] = c.written;
    // Checks the value through the variable and then through the field; only both together show
    // that they share one storage and that the narrowing happens there.
    EXPECT_EQ(static_cast<int32_t>(state.variables[static_cast<size_t>(c.number)]), c.read) << c.what;
    EXPECT_EQ(c.field(state), c.read) << c.what;
  }
  // Copied after the loop, so panoramaNumber still holds the 7 of the first row. If the copy's
  // variables still led to the source, writing 8 below would change that 7.
  SystemState copy = state;
  copy.variables[66] = 8;
  EXPECT_EQ(copy.panoramaNumber, 8);
  EXPECT_EQ(state.panoramaNumber, 7) << "a copy's variables are its own";
  // A new state (a load, a save snapshot) reads the same reason.
  EXPECT_EQ(static_cast<int32_t>(SystemState().variables[120]), 2);
  // Outlives the states of this test, so it is cleared for the tests that follow.
  TitleReturnReason = 0;
}

// The screen snapshots stay with the object that captured them; a copy never frees them twice.
TEST(SystemState, CopiesDoNotShareScreenSnapshots) {
  SystemState state;
  state.snapshotImages = {40, 41};
  state.snapshotGraphs = {50, 51};
  SystemState copy(state);
  // The extra parentheses keep the comma in std::array<int32_t, 2> from splitting the macro's
  // arguments; -1 stands for no snapshot held.
  EXPECT_EQ(copy.snapshotImages, (std::array<int32_t, 2>{-1, -1}));
  EXPECT_EQ(copy.snapshotGraphs, (std::array<int32_t, 2>{-1, -1}));
  // Assignment to an existing object is a path of its own, so it is checked apart from the copy
  // constructor.
  SystemState target;
  target = state;
  EXPECT_EQ(target.snapshotImages, (std::array<int32_t, 2>{-1, -1}));
  // The numbers 40 to 51 name nothing that was captured, so they are taken away before the object
  // ends and would still count them as its own to free.
  state.snapshotImages = {-1, -1};
  state.snapshotGraphs = {-1, -1};
}

}  // namespace
