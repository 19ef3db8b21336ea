/*
 * Checks that Game_Character blocks are read and written byte for byte, using a text table of
 * sample blocks and characters built by hand. For the table, the hex is parsed into bytes, handed
 * to the global GameSaveCursor together with a format and a string encoding, and loaded into a
 * character whose fields are then compared as text. In the other direction a character is saved
 * twice, first to measure and then to write, and the result is compared with known bytes or loaded
 * again. The cursor and CharsetIndex are globals shared by the tests, so the fixture puts both
 * back after each one. Damaged blocks must make the load return false and set readError, not
 * crash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/data_read_cursor.h"
#include "engine/data/save_cursor.h"
#include "engine/data/text_conversion.h"
#include "engine/map/game_character.h"
#include "tests/engine/map/map_test_support.h"
#include "tests/support/source_folder.h"

namespace {

// One block of the table written by tools/map/character_block.py.
struct CharacterTableBlock {
  std::string name;
  int16_t format = 0;
  int32_t utf8 = 1;
  std::vector<uint8_t> bytes;
  // Pairs of field name and expected text, in file order. Keeping the values as text lets numbers,
  // strings, lists and routes be compared by one EXPECT_EQ.
  std::vector<std::pair<std::string, std::string>> expected;
};

// Takes two digits per byte, so "0a10" gives 0x0A and 0x10. An odd digit at the end is ignored,
// and an empty string gives no bytes. Writing the bound as i + 1 avoids subtracting from an
// unsigned size of zero.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The first word of a line decides its meaning, and lines with another first word, blank ones
// included, are skipped. The "bytes" and "expect" lines belong to the latest block, so a "block"
// line must come before them. A file that can't be opened records a failure and gives an empty
// list, which does not stop the calling test by itself.
std::vector<CharacterTableBlock> ReadCharacterTable() {
  const std::string path = TestSupport::SourceFolder() + "\\tests\\fixtures\\map\\character_blocks.txt";
  std::ifstream file(path);
  EXPECT_TRUE(file.is_open()) << path;
  std::vector<CharacterTableBlock> blocks;
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream line(text);
    std::string kind;
    line >> kind;
    if (kind == "block") {
      blocks.emplace_back();
      line >> blocks.back().format >> blocks.back().utf8;
      // The name is the rest of the line because it may hold spaces; std::ws drops the gap after
      // the encoding number.
      std::getline(line >> std::ws, blocks.back().name);
    } else if (kind == "bytes") {
      std::string hex;
      line >> hex;
      blocks.back().bytes = FromHex(hex);
    } else if (kind == "expect") {
      std::string field;
      line >> field;
      std::string value;
      // Routes and lists contain spaces, so the value also runs to the end of the line.
      std::getline(line >> std::ws, value);
      blocks.back().expected.emplace_back(field, value);
    }
  }
  return blocks;
}

// Writes strings as lower-case hex, so any byte fits the text table: "go" becomes 676f. An empty
// string becomes "-", which keeps its place visible between the spaces of a list or route.
std::string Hex(const std::string& text) {
  if (text.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The loop variable has to be unsigned: with a signed char, a byte such as 0xE3 would be
  // negative and c >> 4 would index before the digits. Here it gives 14 and then 3, so "e3".
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Each count comes before its items, so two different routes can't run together into the same
// text. A command with code 45, arguments 1, 2, 3 and text "go" adds " 45 3 1 2 3 676f". The int{}
// conversions make a byte-wide member print as a number and not as a character.
std::string RouteText(const MoveRoute& route) {
  std::ostringstream out;
  out << int{route.moveType} << ' ' << int{route.animationSpeed} << ' ' << int{route.moveSpeed} << ' '
      << int{route.moveFrequency} << ' ' << int{route.optionBits} << ' ' << int{route.routeFlags} << ' '
      << route.commands.size();
  for (const RouteCommand& command : route.commands) {
    out << ' ' << int{command.code} << ' ' << command.args.size();
    for (int32_t argument : command.args) out << ' ' << argument;
    out << ' ' << Hex(command.text);
  }
  return out.str();
}

// Puts the count first and then each item, so {1, 2} gives "2 1 2" and an empty list gives "0".
// Callers name T explicitly because it can't be deduced from a lambda passed as a std::function.
template <typename T>
std::string ListText(const std::vector<T>& list, const std::function<std::string(const T&)>& item) {
  std::string out = std::to_string(list.size());
  for (const T& entry : list) out += " " + item(entry);
  return out;
}

using FieldText = std::function<std::string(const Game_Character&)>;

// The fields the table names, written as the table writes them.
const std::vector<std::pair<std::string, FieldText>>& Fields() {
  // Built on the first call and kept for the whole run. EveryFieldRoundTrips walks this list, so a
  // field added here is compared there as well, while one left out goes unnoticed by that test.
  // Flags come out as 1 or 0.
  static const std::vector<std::pair<std::string, FieldText>> fields = {
      {"id", [](const Game_Character& c) { return std::to_string(c.id); }},
      {"x", [](const Game_Character& c) { return std::to_string(c.x); }},
      {"y", [](const Game_Character& c) { return std::to_string(c.y); }},
      {"height", [](const Game_Character& c) { return std::to_string(c.height); }},
      {"erased", [](const Game_Character& c) { return std::to_string(c.erased); }},
      {"tileGraphic", [](const Game_Character& c) { return std::to_string(c.tileGraphic); }},
      {"graphicName", [](const Game_Character& c) { return Hex(c.graphicName); }},
      {"opacity", [](const Game_Character& c) { return std::to_string(c.opacity); }},
      {"blendMode", [](const Game_Character& c) { return std::to_string(c.blendMode); }},
      {"direction", [](const Game_Character& c) { return std::to_string(c.direction); }},
      {"pattern", [](const Game_Character& c) { return std::to_string(c.pattern); }},
      {"forcedRoute", [](const Game_Character& c) { return std::to_string(c.forcedRoute); }},
      {"passThrough", [](const Game_Character& c) { return std::to_string(c.passThrough); }},
      {"route", [](const Game_Character& c) { return RouteText(c.route); }},
      {"savedRoute", [](const Game_Character& c) { return RouteText(c.savedRoute); }},
      {"moveType", [](const Game_Character& c) { return std::to_string(c.moveType); }},
      {"moveSpeed", [](const Game_Character& c) { return std::to_string(c.moveSpeed); }},
      {"moveFrequency", [](const Game_Character& c) { return std::to_string(c.moveFrequency); }},
      {"animSpeed", [](const Game_Character& c) { return std::to_string(c.animSpeed); }},
      {"routePos", [](const Game_Character& c) { return std::to_string(c.routePos); }},
      {"savedRoutePos", [](const Game_Character& c) { return std::to_string(c.savedRoutePos); }},
      {"directionFix", [](const Game_Character& c) { return std::to_string(c.directionFix); }},
      {"aboveAll", [](const Game_Character& c) { return std::to_string(c.aboveAll); }},
      {"turnedToPlayer", [](const Game_Character& c) { return std::to_string(c.turnedToPlayer); }},
      {"effectList",
       [](const Game_Character& c) {
         return ListText<int32_t>(c.effectList, [](const int32_t& v) { return std::to_string(v); });
       }},
      {"walkAnim", [](const Game_Character& c) { return std::to_string(c.walkAnim); }},
      {"stepAnim", [](const Game_Character& c) { return std::to_string(c.stepAnim); }},
      {"blinkColour", [](const Game_Character& c) { return std::to_string(c.blinkColour); }},
      {"blinkPeriod", [](const Game_Character& c) { return std::to_string(c.blinkPeriod); }},
      {"blinkPhase", [](const Game_Character& c) { return std::to_string(c.blinkPhase); }},
      {"blinkMode", [](const Game_Character& c) { return std::to_string(c.blinkMode); }},
      {"stepSize", [](const Game_Character& c) { return std::to_string(c.stepSize); }},
      {"fadeTarget", [](const Game_Character& c) { return std::to_string(c.fadeTarget); }},
      {"fadeTotal", [](const Game_Character& c) { return std::to_string(c.fadeTotal); }},
      {"fadeRemaining", [](const Game_Character& c) { return std::to_string(c.fadeRemaining); }},
      {"overlayChips",
       [](const Game_Character& c) {
         return ListText<std::string>(c.overlayChips, [](const std::string& v) { return Hex(v); });
       }},
      {"patternOverride", [](const Game_Character& c) { return std::to_string(c.patternOverride); }},
      {"maskFlag", [](const Game_Character& c) { return std::to_string(c.maskFlag); }},
      {"subX", [](const Game_Character& c) { return std::to_string(c.subX); }},
      {"subY", [](const Game_Character& c) { return std::to_string(c.subY); }},
      {"animMode", [](const Game_Character& c) { return std::to_string(c.animMode); }},
      {"preciseX", [](const Game_Character& c) { return std::to_string(c.preciseX); }},
      {"preciseY", [](const Game_Character& c) { return std::to_string(c.preciseY); }},
      {"chipLayout", [](const Game_Character& c) { return std::to_string(c.chipLayout); }},
      {"graphicReload", [](const Game_Character& c) { return std::to_string(c.graphicReload); }},
  };
  return fields;
}

// An unknown name records a failure instead of being passed over, so a misspelt field in the table
// can't look like a match, even where the expected text is empty.
std::string FieldOf(const Game_Character& character, const std::string& name) {
  for (const auto& [fieldName, text] : Fields()) {
    if (fieldName == name) return text(character);
  }
  ADD_FAILURE() << "no field " << name;
  return std::string();
}

class CharacterSaveTest : public MapTest::MapTestBase {
 protected:
  void SetUp() override {
    MapTest::MapTestBase::SetUp();
    // Kept for TearDown, because the setting is global and outlives this test.
    savedCharset_ = CharsetIndex;
    CharsetIndex = 1;  // code page 932
  }
  void TearDown() override {
    CharsetIndex = savedCharset_;
    // A new cursor drops the buffer, format, encoding and error state left by the last load or
    // save, before the base fixture is taken down.
    GameSaveCursor = SaveCursor();
    MapTest::MapTestBase::TearDown();
  }

  // LoadCharacter depends on the format and encoding held by the cursor, so they are set for each
  // block after the bytes and before the load.
  static void BeginRead(const std::vector<uint8_t>& bytes, int16_t format, int32_t utf8) {
    GameSaveCursor.BeginRead(bytes);
    GameSaveCursor.formatVersion = format;
    GameSaveCursor.utf8Strings = utf8;
  }

  // Both passes of the writer: the bytes written, and whether measuring found their length.
  static std::vector<uint8_t> Save(const Game_Character& character) {
    SaveCursor& cursor = GameSaveCursor;
    cursor.BeginWrite(true);
    EXPECT_TRUE(character.SaveCharacter());
    // The position after the measuring pass is the predicted length; it has to be copied before
    // the second BeginWrite starts the cursor again.
    const int32_t measured = cursor.position;
    cursor.BeginWrite(false);
    EXPECT_TRUE(character.SaveCharacter());
    EXPECT_EQ(cursor.position, measured) << "measuring equals writing";
    // The block ends at position, so the copy stops there and does not rely on the buffer being
    // exactly that long.
    return std::vector<uint8_t>(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position);
  }

 private:
  int32_t savedCharset_ = 1;
};

TEST_F(CharacterSaveTest, BlocksOfEveryFormatReadAsTheWriterDescribesThem) {
  const std::vector<CharacterTableBlock> blocks = ReadCharacterTable();
  ASSERT_FALSE(blocks.empty());
  for (const CharacterTableBlock& block : blocks) {
    SCOPED_TRACE(block.name);
    BeginRead(block.bytes, block.format, block.utf8);
    Game_Character character;
    // An ASSERT, since the fields of a character that failed to load mean nothing; it ends the
    // test at this block, which SCOPED_TRACE names.
    ASSERT_TRUE(character.LoadCharacter());
    // Matching fields alone would not show an unread item at the end of a block, so the cursor
    // must also stand at its end.
    EXPECT_EQ(GameSaveCursor.position, GameSaveCursor.size) << "the whole block is read";
    EXPECT_EQ(GameSaveCursor.readError, 0);
    for (const auto& [field, value] : block.expected) EXPECT_EQ(FieldOf(character, field), value) << field;
  }
}

// Loads a block and saves it again. Save writes the current format, so older blocks can't give
// back their own bytes. The filter looks for "overlay" in the block's name, so the naming in the
// table decides what is compared.
TEST_F(CharacterSaveTest, TheWriterWritesTheCurrentFormatByteForByte) {
  for (const CharacterTableBlock& block : ReadCharacterTable()) {
    // Blocks that read back to different bytes: converted names, dropped or cut overlays.
    if (block.format != SaveCursor::kCurrentFormatVersion || block.utf8 == 0 ||
        block.name.find("overlay") != std::string::npos) {
      continue;
    }
    SCOPED_TRACE(block.name);
    BeginRead(block.bytes, block.format, block.utf8);
    Game_Character character;
    ASSERT_TRUE(character.LoadCharacter());
    EXPECT_EQ(Save(character), block.bytes);
  }
}

TEST_F(CharacterSaveTest, EveryFieldRoundTrips) {
  Game_Character original;
  original.id = 12;
  original.x = -5;
  original.y = 77;
  original.height = -2;
  original.erased = true;
  original.tileGraphic = 100005;
  original.SetCharacterGraphic("CharaChip/ship$.png");
  original.opacity = -1;
  original.blendMode = 4;
  original.direction = 9;
  original.pattern = 4;
  original.forcedRoute = true;
  original.passThrough = true;
  original.route.moveType = 2;
  original.route.commands.push_back(RouteCommand{45, {1, 2, 3}, "go"});
  original.savedRoute.routeFlags = 0;
  original.moveType = 3;
  original.moveSpeed = -7;
  original.moveFrequency = 1;
  original.animSpeed = 0;
  original.routePos = 4;
  original.savedRoutePos = 2;
  original.directionFix = true;
  original.aboveAll = true;
  original.turnedToPlayer = true;
  original.effectList = {1, 2};
  original.walkAnim = false;
  original.stepAnim = true;
  original.blinkColour = 0x80808080u;
  original.blinkPeriod = 9;
  original.blinkPhase = 17;
  original.blinkMode = 1;
  original.stepSize = 2;
  original.fadeTarget = 90;
  original.fadeTotal = 60;
  original.fadeRemaining = 59;
  // Setting positions 1 and 5 leaves empty ones between them, so the round trip also shows that
  // empty chip names keep their place in the list.
  original.SetOverlayChip("one.png", 1);
  original.SetOverlayChip("five.png", 5);
  original.patternOverride = 2;
  original.maskFlag = true;
  original.subX = 15;
  original.subY = 1;
  original.animMode = 1;
  // One grid step is 64 precise units, and the additions match subX and subY at four units each:
  // 15 * 4 = 60 and 1 * 4 = 4. With x = -5 this gives -260, a standing position that must survive
  // the load unchanged.
  original.preciseX = original.x * 64 + 60;
  original.preciseY = original.y * 64 + 4;
  const std::vector<uint8_t> bytes = Save(original);
  BeginRead(bytes, SaveCursor::kCurrentFormatVersion, 1);
  Game_Character copy;
  ASSERT_TRUE(copy.LoadCharacter());
  EXPECT_EQ(GameSaveCursor.position, static_cast<int32_t>(bytes.size()));
  for (const auto& [field, text] : Fields()) EXPECT_EQ(text(copy), text(original)) << field;
  EXPECT_FALSE(copy.UpdateMovingFlag()) << "a character saved standing comes back standing";

  // One saved in the middle of a step stands on its grid position.
  original.subX = 0;
  original.subY = 0;
  // With subX at 0, standing would be -5 * 64 = -320. This sets -337, which is 17 units into a
  // step, and the load must bring it back to -320.
  original.preciseX = original.x * 64 - 17;
  BeginRead(Save(original), SaveCursor::kCurrentFormatVersion, 1);
  ASSERT_TRUE(copy.LoadCharacter());
  EXPECT_EQ(copy.preciseX, original.x * 64);
  EXPECT_FALSE(copy.UpdateMovingFlag());
}

TEST_F(CharacterSaveTest, AnOlderBlockLeavesTheLaterItemsAsTheyWere) {
  const std::vector<CharacterTableBlock> blocks = ReadCharacterTable();
  ASSERT_FALSE(blocks.empty());
  // The table has to keep its format 111 block first; the next line stops the test if the order
  // changes.
  const CharacterTableBlock& oldest = blocks.front();
  ASSERT_EQ(oldest.format, 111);
  Game_Character character;
  // These values are set before the load so that an item the old format lacks would show if the
  // reader reset or overwrote it.
  character.walkAnim = false;
  character.stepAnim = true;
  character.blinkPeriod = 4;
  character.stepSize = 2;
  character.fadeTotal = 8;
  character.overlayChips = {"kept.png"};
  character.patternOverride = 1;
  character.maskFlag = true;
  character.subX = 6;
  character.animMode = 1;
  BeginRead(oldest.bytes, oldest.format, 1);
  ASSERT_TRUE(character.LoadCharacter());
  EXPECT_FALSE(character.walkAnim);
  EXPECT_TRUE(character.stepAnim);
  EXPECT_EQ(character.blinkPeriod, 4);
  EXPECT_EQ(character.stepSize, 2);
  EXPECT_EQ(character.fadeTotal, 8);
  EXPECT_EQ(character.overlayChips, std::vector<std::string>{"kept.png"});
  EXPECT_EQ(character.patternOverride, 1);
  EXPECT_TRUE(character.maskFlag);
  EXPECT_EQ(character.subX, 6);
  EXPECT_EQ(character.animMode, 1);
}

// Tries each length from 0 to one byte short of the full block. Every one must fail, so the reader
// may not accept a block that lacks even its last byte, and readError must be set along with the
// false result.
TEST_F(CharacterSaveTest, EveryCutLengthFailsWithoutACrash) {
  for (const CharacterTableBlock& block : ReadCharacterTable()) {
    SCOPED_TRACE(block.name);
    for (size_t length = 0; length < block.bytes.size(); ++length) {
      BeginRead(
          std::vector<uint8_t>(block.bytes.begin(), block.bytes.begin() + static_cast<ptrdiff_t>(length)),
          block.format, block.utf8);
      Game_Character character;
      EXPECT_FALSE(character.LoadCharacter()) << length;
      EXPECT_EQ(GameSaveCursor.readError, 1) << length;
    }
  }
}

TEST_F(CharacterSaveTest, CountsAreCheckedAgainstTheBytesLeft) {
  std::vector<CharacterTableBlock> blocks = ReadCharacterTable();
  ASSERT_FALSE(blocks.empty());
  // Relies on the eighth block of the table being the format 139 one whose effects and overlays
  // are described below.
  const CharacterTableBlock& newest = blocks[7];
  ASSERT_EQ(newest.format, 139);
  // Find the effect count (3, followed by 9, -8, 70000) and the overlay count after it.
  const std::vector<uint8_t> effects = {3, 0, 0, 0, 9, 0, 0, 0};
  const auto found = std::search(newest.bytes.begin(), newest.bytes.end(), effects.begin(), effects.end());
  ASSERT_NE(found, newest.bytes.end());
  const size_t effectCount = static_cast<size_t>(found - newest.bytes.begin());
  // Steps over the four-byte effect count, three effects of four bytes each and the 34 bytes that
  // follow, 50 bytes in total. The check on the next line confirms that this lands on the overlay
  // count of 3; a change to the items between the two counts changes this sum.
  const size_t overlayCount = effectCount + 4 + 12 + 2 + 16 + 4 + 12;
  ASSERT_EQ(newest.bytes[overlayCount], 3);
  // Each count replaces the original bytes at its offset, lowest byte first: FF FF FF 7F is
  // 2147483647, FF 00 00 00 is 255, and FF 7F in the two-byte overlay count is 32767. The block
  // keeps its length, so the count alone is wrong. A negative count must fail too, not pass as an
  // empty list.
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> count;
  } cases[] = {
      {"the largest effect count", effectCount, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"a negative effect count", effectCount, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"one effect more than the block holds", effectCount, {0xFF, 0x00, 0x00, 0x00}},
      {"the largest overlay count", overlayCount, {0xFF, 0x7F}},
      {"a negative overlay count", overlayCount, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = newest.bytes;
    std::copy(c.count.begin(), c.count.end(), bytes.begin() + static_cast<ptrdiff_t>(c.offset));
    BeginRead(bytes, newest.format, 1);
    Game_Character character;
    EXPECT_FALSE(character.LoadCharacter()) << c.name;
    EXPECT_EQ(GameSaveCursor.readError, 1) << c.name;
  }
}

TEST_F(CharacterSaveTest, NamesLongerThanTheCountCanSayAreCutWhenWritten) {
  Game_Character character;
  // The count is a signed 16-bit number that includes the closing zero, so at most 32766 bytes of
  // text fit. This name has 32765 + 3 = 32768. Cutting at 32766 would leave one byte of the
  // three-byte UTF-8 character, so the cut falls back to 32765.
  character.SetCharacterGraphic(std::string(32765, 'a') + "\xE3\x81\x82");
  const std::vector<uint8_t> bytes = Save(character);
  BeginRead(bytes, SaveCursor::kCurrentFormatVersion, 1);
  Game_Character copy;
  ASSERT_TRUE(copy.LoadCharacter());
  EXPECT_EQ(copy.graphicName, std::string(32765, 'a')) << "cut before the character that does not fit";
  // An empty chip name is the count 1 and one zero byte.
  character.SetCharacterGraphic("");
  const std::vector<uint8_t> empty = Save(character);
  // The name starts after 21 bytes. The three bytes compared there are the two-byte count, 1, and
  // the closing zero.
  const size_t nameAt = 4 * 4 + 1 + 4;
  EXPECT_EQ(std::vector<uint8_t>(empty.begin() + nameAt, empty.begin() + nameAt + 3),
            (std::vector<uint8_t>{1, 0, 0}));
}

}  // namespace
