/*
 * Checks the path of a text through the code converter: ScanTextCodes finds the codes,
 * ConvertTextCodes replaces them by values or by byte runs, and the revert, restore and remap
 * functions turn runs back into text or old runs into current ones. A run is a start byte 1, a
 * length that counts the bytes after that start byte, a code byte and its arguments. Conversion
 * reads global databases, variables and pictures, so those tests use a fixture that fills them;
 * scanning, reverting and remapping need only the text and run without it.
 */
#include "engine/presentation/text_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_store.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/variable_test_world.h"
#include "tests/support/source_folder.h"

namespace {

using VariableTestWorld::Errors;

// Takes ints so that values above 127 can be listed without narrowing casts. Bytes are appended
// one by one, so a zero byte stays in the text, where a C string literal would end at it.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// Makes \pic predictable without any picture: \pic[3] becomes "pic3".
std::string PictureSource(int32_t number) { return "pic" + std::to_string(number); }

// Databases from the game-data writer (make_text_code_fixtures.py), the system database and the
// variable lists of the test world, and a few variables with values.
class TextCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    VariableTestWorld::BuildWorld(3);
    DataFolder = TestSupport::SourceFolder() + "\\tests\\fixtures\\text_codes\\Data\\";
    DataFolderPath = DataFolder;
    ASSERT_EQ(LoadDatabaseFile(UserDatabase, "BasicData/DataBase"), 1);
    ASSERT_EQ(LoadDatabaseFile(ChangeableDatabase, "BasicData/CDataBase"), 1);
    UserDatabase.kind = kUserDatabaseKind;
    ChangeableDatabase.kind = kChangeableDatabaseKind;
    // The reset comes before the writes below, which would otherwise be lost.
    GameVariableStore.ResetVariableStore();
    // This width is the upper limit of \m: \m[640] and \m[641] both store 640.
    ScreenWidth = 640;
    ScreenScale = 1;
    // The box for a letter spacing out of range appears only in test play.
    TestPlayFlag = 1;
    Write(2000000, 1);   // \v[0]
    Write(2000001, 42);  // \v[1]
    Write(2100002, -3);  // \v1[2]
    Write(2900004, 9);   // \v9[4]
    GameVariableStore.WriteStringVariable(3000000, nullptr, "str");
    // A string that itself holds a code shows whether inserted text is converted again.
    GameVariableStore.WriteStringVariable(3000001, nullptr, "\\c[1]");
    // Self variables are read for this map. Their ids take ten places per event, so variable 4 of
    // event 3 is 1000034.
    GameVariableStore.accessMapId = 2;
    Write(1000000 + 3 * 10 + 4, 34);  // self variable 4 of event 3 on map 2
    // Common event variables take a hundred places per event: for event 1, id 15000103 holds the
    // integer 77 and id 15000105 the string.
    Write(15000000 + 1 * 100 + 3, 77);
    GameVariableStore.WriteStringVariable(15000000 + 1 * 100 + 5, nullptr, "cs5");
    SetPictureSourceTextFunction(&PictureSource);
    // Errors left by the set-up would be counted in a test's first case.
    Errors().clear();
  }

  void TearDown() override {
    // With a null function \pic reads the live picture list again.
    SetPictureSourceTextFunction(nullptr);
    TestPlayFlag = 0;
    VariableTestWorld::TearDownWorld();
  }

  static void Write(int32_t id, int32_t value) { GameVariableStore.WriteIntVariable(id, value); }

  // Converted as event 3 of map 2, in common event 1.
  static std::string Convert(const std::string& text, bool substitutionsOnly = false) {
    // Wrapping and the "@" header are off here; tests that need them call ConvertTextCodes
    // themselves.
    return ConvertTextCodes(text, 3, 1, 2, substitutionsOnly, false, nullptr, nullptr, false);
  }

  // Takes the first line of each box and empties the record, so the next case counts only its own
  // boxes.
  static std::vector<std::string> TakeFirstLines() {
    std::vector<std::string> lines;
    for (const auto& error : Errors()) lines.push_back(error.first);
    Errors().clear();
    return lines;
  }
};

// Numbers are stored as base-64 digits with 14 added to each, which keeps them clear of 0, the
// string end, and 1, the run start. For \c[9999] the digits are 2, 28 and 15 (8192 + 1792 + 15),
// stored as 0x10, 0x2A, 0x1D. Codes with negative values add an offset first: \mx[0] stores 5000,
// digits 78 and 8, as 0x5C and 0x16. \- stores one byte, 120 plus the value, so 100 gives 220.
TEST_F(TextCodes, EveryRunCodeWritesItsStoredBytes) {
  // Values outside a code's range are clamped. \f holds 2 to 999, \wE 1 to 5, \font 0 to 3, and
  // \mx -5000 to 5000; \cE and \cS store the value plus one so that -1 fits. \sp stores 65535 for
  // 0 and below. A number too long for an integer saturates before the clamp, so
  // \c[99999999999999] ends at 9999 like \c[12345].
  struct Case {
    const char* designer;
    std::string bytes;
    // Most clamps are silent. Boxes are expected for \c above 9999 and for \- and \font on either
    // side of their range, but not for a negative \c.
    int boxes;
  } cases[] = {
      {"\\\\", Bytes({1, 2, 1}), 0},
      {"\\c[5]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x13, 1}), 0},
      {"\\c[-1]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x0E, 1}), 0},
      {"\\c[9999]", Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1}), 0},
      {"\\c[12345]", Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1}), 1},
      {"\\c[99999999999999]", Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1}), 1},
      {"\\c[-99999999999999]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x0E, 1}), 0},
      {"\\f[1]", Bytes({1, 5, 3, 0x0E, 0x10, 1}), 0},
      {"\\f[2]", Bytes({1, 5, 3, 0x0E, 0x10, 1}), 0},
      {"\\f[999]", Bytes({1, 5, 3, 0x1D, 0x35, 1}), 0},
      {"\\f[1000]", Bytes({1, 5, 3, 0x1D, 0x35, 1}), 0},
      {"\\m[0]", Bytes({1, 5, 4, 0x0E, 0x0F, 1}), 0},
      {"\\m[1]", Bytes({1, 5, 4, 0x0E, 0x0F, 1}), 0},
      {"\\m[640]", Bytes({1, 5, 4, 0x18, 0x0E, 1}), 0},
      {"\\m[641]", Bytes({1, 5, 4, 0x18, 0x0E, 1}), 0},
      {"\\E", Bytes({1, 2, 5}), 0},
      {"\\N", Bytes({1, 2, 6}), 0},
      {"\\-[-100]", Bytes({1, 3, 7, 20}), 0},
      {"\\-[-101]", Bytes({1, 3, 7, 20}), 1},
      {"\\-[100]", Bytes({1, 3, 7, 220}), 0},
      {"\\-[101]", Bytes({1, 3, 7, 220}), 1},
      {"\\r[base,ruby]", Bytes({1, 2, 9}) + "base,ruby]", 0},
      {"\\<", Bytes({1, 2, 0x0B}), 0},
      {"\\sp[0]", Bytes({1, 6, 0x0C, 0x1D, 0x4D, 0x4D, 1}), 0},
      {"\\sp[-1]", Bytes({1, 6, 0x0C, 0x1D, 0x4D, 0x4D, 1}), 0},
      {"\\sp[1]", Bytes({1, 6, 0x0C, 0x0E, 0x0E, 0x0F, 1}), 0},
      {"\\sp[60000]", Bytes({1, 6, 0x0C, 0x1C, 0x37, 0x2E, 1}), 0},
      {"\\sp[60001]", Bytes({1, 6, 0x0C, 0x1C, 0x37, 0x2E, 1}), 0},
      {"\\.", Bytes({1, 2, 0x0E}), 0},
      {"\\!", Bytes({1, 2, 0x0F}), 0},
      {"\\^", Bytes({1, 2, 0x10}), 0},
      {"\\font[0]", Bytes({1, 4, 0x11, 0x0E, 1}), 0},
      {"\\font[3]", Bytes({1, 4, 0x11, 0x11, 1}), 0},
      {"\\font[-1]", Bytes({1, 4, 0x11, 0x0E, 1}), 1},
      {"\\font[4]", Bytes({1, 4, 0x11, 0x11, 1}), 1},
      // Unclamped, these stored a string end and a run start.
      {"\\font[242]", Bytes({1, 4, 0x11, 0x11, 1}), 1},
      {"\\font[-13]", Bytes({1, 4, 0x11, 0x0E, 1}), 1},
      {"\\space[-1000]", Bytes({1, 4, 0x12, 0x0E, 0x0E}), 0},
      {"\\space[-1001]", Bytes({1, 4, 0x12, 0x0E, 0x0E}), 0},
      {"\\space[1000]", Bytes({1, 4, 0x12, 0x2D, 0x1E}), 0},
      {"\\space[1001]", Bytes({1, 4, 0x12, 0x2D, 0x1E}), 0},
      {"<L>", Bytes({1, 2, 0x13}), 0},
      {"<C>", Bytes({1, 2, 0x14}), 0},
      {"<R>", Bytes({1, 2, 0x15}), 0},
      {"\\i[0]", Bytes({1, 5, 0x16, 0x0E, 0x0E, 0x0E}), 0},
      {"\\i[-1]", Bytes({1, 5, 0x16, 0x0E, 0x0E, 0x0E}), 0},
      {"\\i[9999]", Bytes({1, 5, 0x16, 0x10, 0x2A, 0x1D}), 0},
      {"\\i[10000]", Bytes({1, 5, 0x16, 0x10, 0x2A, 0x1D}), 0},
      {"\\img[a.png]", Bytes({1, 2, 0x17}) + "a.png]", 0},
      {"\\mx[-5000]", Bytes({1, 5, 0x18, 0x0E, 0x0E, 1}), 0},
      {"\\mx[-6000]", Bytes({1, 5, 0x18, 0x0E, 0x0E, 1}), 0},
      {"\\mx[5000]", Bytes({1, 5, 0x18, 0xAA, 0x1E, 1}), 0},
      {"\\mx[6000]", Bytes({1, 5, 0x18, 0xAA, 0x1E, 1}), 0},
      {"\\my[1]", Bytes({1, 5, 0x19, 0x5C, 0x17, 1}), 0},
      {"\\A+", Bytes({1, 2, 0x1A}), 0},
      {"\\A-", Bytes({1, 2, 0x1B}), 0},
      {"\\ax[0]", Bytes({1, 5, 0x1D, 0x5C, 0x16, 1}), 0},
      {"\\ay[-5001]", Bytes({1, 5, 0x1E, 0x0E, 0x0E, 1}), 0},
      {"\\iS[7]", Bytes({1, 5, 0x1F, 0x0E, 0x0E, 0x15}), 0},
      {"\\iS[10000]", Bytes({1, 5, 0x1F, 0x10, 0x2A, 0x1D}), 0},
      {"\\>", Bytes({1, 2, 0x20}), 0},
      {"\\cE[-1]", Bytes({1, 5, 0x21, 0x0E, 0x0E, 0x0E}), 0},
      {"\\cE[-2]", Bytes({1, 5, 0x21, 0x0E, 0x0E, 0x0E}), 0},
      {"\\cE[9999]", Bytes({1, 5, 0x21, 0x10, 0x2A, 0x1E}), 0},
      {"\\cE[10000]", Bytes({1, 5, 0x21, 0x10, 0x2A, 0x1E}), 0},
      {"\\imgS[b]", Bytes({1, 2, 0x22}) + "b]", 0},
      {"\\wE[0]", Bytes({1, 5, 0x23, 0x0E, 0x0F, 1}), 0},
      {"\\wE[1]", Bytes({1, 5, 0x23, 0x0E, 0x0F, 1}), 0},
      {"\\wE[5]", Bytes({1, 5, 0x23, 0x0E, 0x13, 1}), 0},
      {"\\wE[6]", Bytes({1, 5, 0x23, 0x0E, 0x13, 1}), 0},
      {"\\cS[3]", Bytes({1, 5, 0x24, 0x0E, 0x0E, 0x12}), 0},
      {"\\cS[-2]", Bytes({1, 5, 0x24, 0x0E, 0x0E, 0x0E}), 0},
      {"\\isize[-1]", Bytes({1, 5, 0x25, 0x0E, 0x0E, 0x0E}), 0},
      {"\\isize[999]", Bytes({1, 5, 0x25, 0x0E, 0x1D, 0x35}), 0},
      {"\\isize[1000]", Bytes({1, 5, 0x25, 0x0E, 0x1D, 0x35}), 0},
      {"\\bx[0]", Bytes({1, 5, 0x26, 0x5C, 0x16, 1}), 0},
      {"\\bx[10001]", Bytes({1, 5, 0x26, 0xAA, 0x1E, 1}), 0},
      {"\\f+[0]", Bytes({1, 5, 0x27, 0x5C, 0x16, 1}), 0},
      {"\\sh+", Bytes({1, 2, 0x28}), 0},
      {"\\sh-", Bytes({1, 2, 0x29}), 0},
      {"\\c[ +7]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x15, 1}), 0},
      {"\\c[]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x0E, 1}), 0},
  };
  // The box count is taken in the same round as the text, so an extra or missing box is reported
  // with its own code.
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.designer), c.bytes) << c.designer;
    EXPECT_EQ(TakeFirstLines().size(), static_cast<size_t>(c.boxes)) << c.designer;
  }
}

TEST_F(TextCodes, OutOfRangeBoxesCarryTheirDetails) {
  Convert("\\c[12345]");
  // Stops here if no box came, since the lines below index the first one.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "エラー：\\cの[]内は9999以下までしか受け付けません");
  EXPECT_EQ(Errors()[0].second, "指定色 > 12345");
  Errors().clear();

  Convert("\\-[-150]");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "エラー：\\-の数値が-100～100の範囲を超えています");
  EXPECT_EQ(Errors()[0].second, "-150");
  Errors().clear();

  Convert("\\font[9]");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "エラー：\\fontの[ ]内の値が0～3の範囲を超えています");
  EXPECT_EQ(Errors()[0].second, "");
  EXPECT_EQ(Errors()[0].third, "");
  Errors().clear();

  // Outside test play the letter spacing is clamped without a word.
  TestPlayFlag = 0;
  // The value is still clamped to -100, stored as 120 - 100 = 20.
  EXPECT_EQ(Convert("\\-[-150]"), Bytes({1, 3, 7, 20}));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(TextCodes, SubstitutionsReadTheVariablesAndDatabases) {
  struct Case {
    const char* name;
    std::string designer;
    std::string converted;
  } cases[] = {
      {"variable", "a\\v[1]b", "a42b"},
      {"numbered list 1", "\\v1[2]", "-3"},
      {"numbered list 9", "\\v9[4]", "9"},
      {"string variable", "\\s[0]", "str"},
      {"an inserted string keeps its codes", "\\s[1]", "\\c[1]"},
      {"self variable of the event's map", "\\self[4]", "34"},
      {"common self integer", "\\cself[3]", "77"},
      {"common self string", "\\cself[5]", "cs5"},
      {"picture source", "[\\pic[3]]", "[pic3]"},
      {"number cell", "\\udb[0:0:0]", "100"},
      {"string cell, second pass", "\\udb[0:1:1]", "Bat of 42"},
      {"string cell with a run code", "\\udb[0:1:2]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1}) + "red"},
      {"data name, second pass", "\\udb[0:1]", "Bat42"},
      {"type name, no second pass", "\\udb[1]", "Items\\v[1]"},
      {"a second pass for another code handles all", "\\udb[1]\\udb[0:1]", "Items42Bat42"},
      {"string cell holding a string variable", "\\udb[1:0:0]", "str!"},
      {"cell 2:3:4 of the user database", "\\udb[2:3:4]", "deep 3"},
      {"changeable number", "\\cdb[0:0:0]", "750"},
      {"changeable string", "\\cdb[0:0:1]", "Hero"},
      {"changeable blanks around numbers", "\\cdb[ 0 : 0 : 1 ]", "Hero"},
      {"system database number", "\\sdb[0:1:0]", "0"},
      {"nested: the inner code first", "\\v[\\v[0]]", "42"},
      {"multi-byte characters around codes", "あ\\v[1]い", "あ42い"},
      {"carriage returns dropped", "a\r\nb", "a\nb"},
      {"double backslash", "a\\\\b", "a" + Bytes({1, 2, 1}) + "b"},
      {"backslash before no code", "a\\zb", "a" + Bytes({1, 2, 1}) + "zb"},
      {"backslash before a code letter", "a\\ab", "a\\ab"},
      {"backslash at the end", "a\\", "a\\"},
      {"an existing run is skipped whole", Bytes({1, 3, 7, '\\'}) + "v[1]", Bytes({1, 3, 7, '\\'}) + "v[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.designer), c.converted) << c.name;
  }
  EXPECT_TRUE(Errors().empty());
}

// \sys reads ids from 9000000 and \sysS from 9900000. The expected text comes from the store, so
// the test does not depend on what the world puts there.
TEST_F(TextCodes, SystemValuesGoThroughTheStore) {
  GameVariableStore.WriteIntVariable(9000000, 5);
  EXPECT_EQ(Convert("\\sys[0]"), std::to_string(GameVariableStore.ReadIntVariable(9000000)));
  EXPECT_EQ(Convert("<\\sysS[0]>"), "<" + GameVariableStore.ReadStringVariable(9900000) + ">");
}

// In this mode only the value codes are replaced, database second pass included. Drawing codes,
// \pic and carriage returns stay as written, and a double backslash still shields the letter after
// it: \\v[1] is not read as a variable.
TEST_F(TextCodes, SubstitutionsOnlyLeaveTheDrawingCodes) {
  struct Case {
    const char* designer;
    const char* converted;
  } cases[] = {
      {"\\c[2]\\v[1]", "\\c[2]42"},
      {"\\\\v[1]", "\\\\v[1]"},
      {"a\r\n\\pic[1]<C>\\E", "a\r\n\\pic[1]<C>\\E"},
      {"\\udb[0:1]", "Bat42"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.designer, true), c.converted) << c.designer;
}

// The number is still read, but only the backslash and one letter are replaced, however long the
// code's name is. So \v[1 gives 42 followed by "[1", and \self[4 gives 34 followed by "elf[4". The
// database codes are the exception: they report the box and leave the text unchanged.
TEST_F(TextCodes, MissingCloseReportsAndConvertsTheFirstTwoCharacters) {
  struct Case {
    const char* designer;
    const char* message;
    std::string converted;
  } cases[] = {
      {"\\v[1", "エラー：\\v[の「]」が見つかりません", "42[1"},
      {"\\v1[2", "エラー：\\v?の「]」が見つかりません", "-31[2"},
      {"\\s[0", "エラー：\\sの「]」が見つかりません", "str[0"},
      {"\\self[4", "エラー：\\selfの「]」が見つかりません", "34elf[4"},
      {"\\cself[3", "エラー：\\cselfの「]」が見つかりません", "77self[3"},
      {"\\sys[0", "エラー：\\sysの「]」が見つかりません", "0ys[0"},
      {"\\sysS[0", "エラー：\\sysSの「]」が見つかりません", "ysS[0"},
      {"\\c[5", "エラー：\\cの「]」が見つかりません", Bytes({1, 6, 2, 0x0E, 0x0E, 0x13, 1}) + "[5"},
      {"\\font[2", "エラー：\\fontの「]」が見つかりません", Bytes({1, 4, 0x11, 0x10, 1}) + "ont[2"},
      {"\\f[20", "エラー：\\fの「]」が見つかりません", Bytes({1, 5, 3, 0x0E, 0x22, 1}) + "[20"},
      {"\\m[20", "エラー：\\mの「]」が見つかりません", Bytes({1, 5, 4, 0x0E, 0x22, 1}) + "[20"},
      {"\\-[3", "エラー：\\-の「]」が見つかりません", Bytes({1, 3, 7, 123}) + "[3"},
      {"\\sp[1", "エラー：\\spの「]」が見つかりません", Bytes({1, 6, 0x0C, 0x0E, 0x0E, 0x0F, 1}) + "p[1"},
      {"\\space[0", "エラー：\\spaceの「]」が見つかりません", Bytes({1, 4, 0x12, 0x1D, 0x36}) + "pace[0"},
      {"\\i[7", "エラー：\\iの「]」が見つかりません", Bytes({1, 5, 0x16, 0x0E, 0x0E, 0x15}) + "[7"},
      {"\\iS[7", "エラー：\\iの「]」が見つかりません", Bytes({1, 5, 0x1F, 0x0E, 0x0E, 0x15}) + "S[7"},
      {"\\mx[0", "エラー：\\mxの「]」が見つかりません", Bytes({1, 5, 0x18, 0x5C, 0x16, 1}) + "x[0"},
      {"\\my[0", "エラー：\\myの「]」が見つかりません", Bytes({1, 5, 0x19, 0x5C, 0x16, 1}) + "y[0"},
      {"\\ax[0", "エラー：\\axの「]」が見つかりません", Bytes({1, 5, 0x1D, 0x5C, 0x16, 1}) + "x[0"},
      {"\\ay[0", "エラー：\\ayの「]」が見つかりません", Bytes({1, 5, 0x1E, 0x5C, 0x16, 1}) + "y[0"},
      {"\\wE[2", "エラー：\\wE[の「]」が見つかりません", Bytes({1, 5, 0x23, 0x0E, 0x10, 1}) + "E[2"},
      {"\\cE[2", "エラー：\\cE[の「]」が見つかりません", Bytes({1, 5, 0x21, 0x0E, 0x0E, 0x11}) + "E[2"},
      {"\\cS[2", "エラー：\\cS[の「]」が見つかりません", Bytes({1, 5, 0x24, 0x0E, 0x0E, 0x11}) + "S[2"},
      {"\\isize[9", "エラー：\\isize[の「]」が見つかりません",
       Bytes({1, 5, 0x25, 0x0E, 0x0E, 0x17}) + "size[9"},
      {"\\bx[0", "エラー：\\bx[の「]」が見つかりません", Bytes({1, 5, 0x26, 0x5C, 0x16, 1}) + "x[0"},
      {"\\f+[0", "エラー：\\f+[の「]」が見つかりません", Bytes({1, 5, 0x27, 0x5C, 0x16, 1}) + "+[0"},
      {"\\pic[4", "エラー：\\pic[の「]」が見つかりません", "pic4ic[4"},
      {"\\udb[0:1", "エラー：\\?dbの「]」が見つかりません", "\\udb[0:1"},
      {"\\cdb[0", "エラー：\\?dbの「]」が見つかりません", "\\cdb[0"},
      {"\\sdb[", "エラー：\\?dbの「]」が見つかりません", "\\sdb["},
      // The inner code is whole; the outer one has lost its "]".
      {"\\v[\\v[0]", "エラー：\\v[の「]」が見つかりません", "42[1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.designer), c.converted) << c.designer;
    // Exactly one box is expected; checking the count first keeps the index below valid.
    ASSERT_EQ(Errors().size(), 1u) << c.designer;
    EXPECT_EQ(Errors()[0].first, c.message) << c.designer;
    EXPECT_EQ(Errors()[0].second, ProcessLocationText()) << c.designer;
    Errors().clear();
  }
}

// The header is "@", up to nine digits and a line feed, and it is removed from the text. Ten
// digits raise a box and store 0. Without a line feed the whole text is used up and the variable
// is left alone.
TEST_F(TextCodes, NumberHeaderWritesSystemVariableZero) {
  struct Case {
    const char* name;
    const char* text;
    const char* converted;
    int32_t number;  // system variable 0 afterwards
    int boxes;
  } cases[] = {
      {"number and text", "@12\nHello \\v[1]", "Hello 42", 12, 0},
      {"no line feed: nothing left", "@12", "", -1, 0},
      {"nine digits", "@123456789\nA", "A", 123456789, 0},
      {"ten characters", "@1234567890\nA", "A", 0, 1},
      {"no header", "12\nA", "12\nA", -1, 0},
  };
  for (const Case& c : cases) {
    // The -1 shows afterwards whether the conversion wrote the variable at all.
    GameVariableStore.WriteIntVariable(9000000, -1);
    EXPECT_EQ(ConvertTextCodes(c.text, 3, 1, 2, false, false, nullptr, nullptr, true), c.converted) << c.name;
    EXPECT_EQ(GameVariableStore.ReadIntVariable(9000000), c.number) << c.name;
    EXPECT_EQ(TakeFirstLines().size(), static_cast<size_t>(c.boxes)) << c.name;
  }
  // Without the flag the header is text.
  EXPECT_EQ(Convert("@12\nA"), "@12\nA");
}

// Codes in the added texts are converted too: "\v[0]:" becomes "1:". Either text may be null, and
// with the wrap flag off both are ignored.
TEST_F(TextCodes, WrapJoinsPrefixAndSuffixBeforeConverting) {
  const std::string prefix = "\\v[0]:";
  const std::string suffix = "\\E";
  EXPECT_EQ(ConvertTextCodes("\\v[1]", 3, 1, 2, false, true, &prefix, &suffix, false),
            "1:42" + Bytes({1, 2, 5}));
  EXPECT_EQ(ConvertTextCodes("x", 3, 1, 2, false, true, nullptr, &suffix, false), "x" + Bytes({1, 2, 5}));
  EXPECT_EQ(ConvertTextCodes("x", 3, 1, 2, false, false, &prefix, &suffix, false), "x");
}

// Plain mode converts all codes but treats "@" as text, name mode replaces values only, and
// message mode also takes the header and adds the prefix and suffix.
TEST_F(TextCodes, InterpreterModesChooseTheConversion) {
  // Starting from 0 makes the 7 below proof that the header was read.
  GameVariableStore.WriteIntVariable(9000000, 0);
  // (text, common event, map, map event, mode)
  EXPECT_EQ(ConvertTextCodes("\\self[4]\\c[1]", 1, 2, 3, kTextCodesPlain),
            "34" + Bytes({1, 6, 2, 0x0E, 0x0E, 0x0F, 1}));
  EXPECT_EQ(ConvertTextCodes("\\cself[5]\\c[1]", 1, 2, 3, kTextCodesName), "cs5\\c[1]");
  EXPECT_EQ(ConvertTextCodes("@7\n\\v[1]", 1, 2, 3, kTextCodesMessage), "42");
  EXPECT_EQ(GameVariableStore.ReadIntVariable(9000000), 7);
  EXPECT_EQ(ConvertTextCodes("@7\n", 1, 2, 3, kTextCodesPlain), "@7\n");
  // A message, and a message alone, carries the texts added before and after every message; its
  // "@" header is taken first, and the added texts' codes are converted with it.
  GameSystemState.messagePrefixText = "<\\v[1]|";
  GameSystemState.messageSuffixText = ">";
  // The header can only be found because it is taken before the prefix is joined; afterwards "@"
  // would no longer be the first character.
  EXPECT_EQ(ConvertTextCodes("@8\nHi", 1, 2, 3, kTextCodesMessage), "<42|Hi>");
  EXPECT_EQ(GameVariableStore.ReadIntVariable(9000000), 8);
  EXPECT_EQ(ConvertTextCodes("Hi", 1, 2, 3, kTextCodesPlain), "Hi");
  EXPECT_EQ(ConvertTextCodes("Hi", 1, 2, 3, kTextCodesName), "Hi");
  // GameSystemState is global, so texts left here would appear in the messages of later tests.
  GameSystemState.messagePrefixText.clear();
  GameSystemState.messageSuffixText.clear();
}

// \pic finds a record by its number and not by its place in the list: picture 2 is record 0. A
// text picture gives the text of its renderer, other pictures their source, and a number without a
// record gives "<<NotFound>>".
TEST_F(TextCodes, PictureSourceComesFromTheLivePicturesInEveryUse) {
  SetPictureSourceTextFunction(nullptr);
  GamePictureList = PictureList();
  PictureRecord& image = GamePictureList.records.InsertDefault(0);
  image.number = 2;
  image.source = "Picture/face_01.png";
  PictureRecord& text = GamePictureList.records.InsertDefault(1);
  text.number = 5;
  text.isText = 1;
  text.source = "<TEXT>";
  text.renderer.source = "Hello";
  struct Case {
    const char* text;
    int32_t mode;
    const char* converted;
  };
  // A message, a file name built in plain text, and an event name, which takes the value
  // substitutions alone: the picture code stays there as written.
  const Case cases[] = {
      {"<\\pic[2]>", kTextCodesMessage, "<Picture/face_01.png>"},
      {"Save/\\pic[2].txt", kTextCodesPlain, "Save/Picture/face_01.png.txt"},
      {"Save/\\pic[2].txt", kTextCodesName, "Save/\\pic[2].txt"},
      {"[\\pic[5]]", kTextCodesPlain, "[Hello]"},
      {"[\\pic[3]]", kTextCodesPlain, "[<<NotFound>>]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertTextCodes(c.text, 1, 2, 3, c.mode), c.converted) << c.text;
  // Empties the global list again so that no later test finds these pictures.
  GamePictureList = PictureList();
}

// Where names begin alike the longest one wins: \cself is not read as \c, nor \sysS as \s. A
// carriage return, a double backslash and a backslash before an unknown letter are recorded as
// well. With the last argument true only \cself at 1 and \sysS at 45 remain.
TEST(TextCodeScan, RecordsPositionsAndKindsInTextOrder) {
  std::vector<int32_t> positions;
  std::vector<int32_t> kinds;
  const std::string text = "a\\cself[1]\\c[2]\\font[3]\\f+[1]\\imgS[x]<R>\r\\\\\\q\\sysS[1]\\sh-";
  ScanTextCodes(text, positions, kinds, false);
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 10, 15, 23, 29, 37, 40, 41, 43, 45, 53}));
  EXPECT_EQ(kinds, (std::vector<int32_t>{31, 101, 102, 147, 142, 125, 100, 1, 2, 41, 149}));
  positions.clear();
  kinds.clear();
  ScanTextCodes(text, positions, kinds, true);
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 45}));
  EXPECT_EQ(kinds, (std::vector<int32_t>{31, 41}));
}

// The scan must always move on by at least the two bytes of start and length: after a length of 0
// the next code is found at 2. A length past the end finishes the scan and keeps what was found
// before.
TEST(TextCodeScan, DamagedRunsNeverStallOrOverrun) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int32_t> positions;
  } cases[] = {
      {"length byte 0", Bytes({1, 0}) + "\\E", {2}},
      {"run start at the end", "\\E" + Bytes({1}), {0}},
      {"length beyond the end", "\\E" + Bytes({1, 200, 5}), {0}},
      {"three-byte character cut at the end", "\\N\xE3\x81", {0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> positions;
    std::vector<int32_t> kinds;
    ScanTextCodes(c.text, positions, kinds, false);
    EXPECT_EQ(positions, c.positions) << c.name;
  }
}

// Random byte texts: runs of every length (0 included) and damaged ones, backslash codes cut
// anywhere, multi-byte lead bytes at the end. Every reader must end, keep its positions inside
// the text, and give a text built only from what it was given and what it inserts.
TEST(TextCodeScan, RandomTextsWithRunsOfEveryLength) {
  // The fixed seed gives the same texts in every run, and the failure message names the round.
  std::mt19937 random(20261212);
  const std::vector<std::string> pieces = {
      "\\c[", "\\v[",     "]",       "\\",       "\\\\", "<C>", "\r",   "a",
      "\xE3", "\xE3\x81", "\\font[", "\\udb[0:", "@",    "\n",  "\\sh", "9"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) {
      // About a third of the parts are runs whose length byte is drawn apart from the number of
      // bytes that follow, so the two rarely agree.
      if (random() % 3 == 0) {
        text += kRunStart;
        text += static_cast<char>(random() % 256);
        const int arguments = static_cast<int>(random() % 6);
        for (int k = 0; k < arguments; ++k) text += static_cast<char>(random() % 256);
      } else {
        text += pieces[random() % pieces.size()];
      }
    }
    if (random() % 4 == 0) text += kRunStart;  // a run start as the very last byte
    std::vector<int32_t> positions;
    std::vector<int32_t> kinds;
    ScanTextCodes(text, positions, kinds, false);
    for (size_t i = 0; i < positions.size(); ++i) {
      ASSERT_LT(static_cast<size_t>(positions[i]), text.size()) << round;
      if (i > 0) {
        // Strictly rising positions show that no place is recorded twice and that the scan never
        // steps back.
        ASSERT_GT(positions[i], positions[i - 1]) << round;
      }
    }
    // The results are not compared; these two calls only have to return.
    RevertTextCodes(text);
    RestoreBackslashes(text);
    const std::string remapped = RemapOldTextCodes(text);
    ASSERT_GE(remapped.size(), text.size());
    // Remapping puts one length byte into a run of at least two bytes, so the text never shrinks
    // and cannot grow past double its size.
    ASSERT_LE(remapped.size(), text.size() * 2);
  }
}

// These codes have no argument, so the run alone is enough to write them back. The texts use no
// variables, so -1 can stand for event, common event and map.
TEST(TextCodeRevert, BracketlessTextsComeBack) {
  const char* texts[] = {"plain",     "\\E\\N\\<\\>\\.\\!\\^", "<L>a<C>b<R>",
                         "\\A+x\\A-", "\\sh+y\\sh-",           "あ\\.い"};
  for (const char* text : texts) {
    EXPECT_EQ(RevertTextCodes(ConvertTextCodes(text, -1, -1, -1, false, false, nullptr, nullptr, false)),
              text)
        << text;
  }
}

// Runs fall into three groups. Backslash, ruby and image openers become text again, with the rest
// of their bracket still following as plain text. Font size and icon runs are removed. Colour,
// speed, letter spacing, font and line spacing stay byte for byte. A font size run cut short by
// the end of the text is removed as well.
TEST(TextCodeRevert, OpenersComeBackSizedRunsGoOthersStay) {
  struct Case {
    const char* name;
    std::string text;
    std::string reverted;
  } cases[] = {
      {"backslash run", "a" + Bytes({1, 2, 1}) + "b", "a\\b"},
      {"ruby and image openers",
       Bytes({1, 2, 9}) + "a,b]" + Bytes({1, 2, 0x17}) + "f]" + Bytes({1, 2, 0x22}) + "g]",
       "\\r[a,b]\\img[f]\\imgS[g]"},
      {"font size dropped", "a" + Bytes({1, 5, 3, 0x0E, 0x22, 1}) + "b", "ab"},
      {"icon dropped", "a" + Bytes({1, 5, 0x16, 0x0E, 0x0E, 0x15}) + "b", "ab"},
      {"colour kept", Bytes({1, 6, 2, 0x0E, 0x0E, 0x13, 1}), Bytes({1, 6, 2, 0x0E, 0x0E, 0x13, 1})},
      {"speed kept", Bytes({1, 6, 0x0C, 0x0E, 0x0E, 0x0F, 1}), Bytes({1, 6, 0x0C, 0x0E, 0x0E, 0x0F, 1})},
      {"letter spacing kept", Bytes({1, 3, 7, 120}), Bytes({1, 3, 7, 120})},
      {"font slot kept", Bytes({1, 4, 0x11, 0x0E, 1}), Bytes({1, 4, 0x11, 0x0E, 1})},
      {"line spacing kept", Bytes({1, 4, 0x12, 0x0E, 0x0E}), Bytes({1, 4, 0x12, 0x0E, 0x0E})},
      {"sized run cut at the end", "a" + Bytes({1, 5, 3}), "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(RevertTextCodes(c.text), c.reverted) << c.name;
}

TEST(TextCodeRestore, EveryBackslashRunBecomesPlain) {
  // Only the run with code 1 changes; a backslash that is already plain stays, and so does the run
  // of \E below.
  EXPECT_EQ(RestoreBackslashes("a" + Bytes({1, 2, 1}) + "b\\c" + Bytes({1, 2, 1})), "a\\b\\c\\");
  EXPECT_EQ(RestoreBackslashes(Bytes({1, 2, 5})), Bytes({1, 2, 5}));
}

// An old run has no length byte: the code follows the start byte directly. Remapping inserts the
// length the code has today and leaves the arguments alone. Old code 0x1F is the exception, as it
// becomes a backslash run.
TEST(TextCodeRemap, OldRunsTakeTheCurrentLayout) {
  struct Row {
    int oldCode;
    std::string newPrefix;
  } rows[] = {
      {0x01, Bytes({1, 2, 1})},    {0x02, Bytes({1, 6, 2})},    {0x11, Bytes({1, 4, 0x11})},
      {0x03, Bytes({1, 5, 3})},    {0x04, Bytes({1, 5, 4})},    {0x05, Bytes({1, 2, 5})},
      {0x06, Bytes({1, 2, 6})},    {0x07, Bytes({1, 3, 7})},    {0x09, Bytes({1, 2, 9})},
      {0x20, Bytes({1, 2, 0x20})}, {0x0B, Bytes({1, 2, 0x0B})}, {0x0C, Bytes({1, 6, 0x0C})},
      {0x0E, Bytes({1, 2, 0x0E})}, {0x0F, Bytes({1, 2, 0x0F})}, {0x10, Bytes({1, 2, 0x10})},
      {0x12, Bytes({1, 4, 0x12})}, {0x13, Bytes({1, 2, 0x13})}, {0x14, Bytes({1, 2, 0x14})},
      {0x15, Bytes({1, 2, 0x15})}, {0x16, Bytes({1, 5, 0x16})}, {0x17, Bytes({1, 2, 0x17})},
      {0x18, Bytes({1, 5, 0x18})}, {0x19, Bytes({1, 5, 0x19})}, {0x1A, Bytes({1, 2, 0x1A})},
      {0x1B, Bytes({1, 2, 0x1B})}, {0x1D, Bytes({1, 5, 0x1D})}, {0x1E, Bytes({1, 5, 0x1E})},
      {0x1F, Bytes({1, 2, 1})},
  };
  for (const Row& row : rows) {
    // Argument bytes as many as the new length asks, then text that must stay text.
    const std::string arguments(static_cast<size_t>(row.newPrefix[1]) - 2, '\x20');
    const std::string old =
        "x" + Bytes({1, row.oldCode}) + arguments + "y" + Bytes({1, row.oldCode}) + arguments;
    // The second run shows that reading goes on at the right byte after the first; a wrong
    // argument count would swallow the "y".
    const std::string current = "x" + row.newPrefix + arguments + "y" + row.newPrefix + arguments;
    EXPECT_EQ(RemapOldTextCodes(old), current) << row.oldCode;
  }
  EXPECT_EQ(RemapOldTextCodes("no runs \\c[1]"), "no runs \\c[1]");
  // Code 8 has no row in the table above, so such a run is left as it is, like a lone start byte
  // at the end.
  EXPECT_EQ(RemapOldTextCodes(Bytes({1, 8, 'a'})), Bytes({1, 8, 'a'}));
  EXPECT_EQ(RemapOldTextCodes("a" + Bytes({1})), "a" + Bytes({1}));
  // An old colour run reads as the current one afterwards.
  EXPECT_EQ(RemapOldTextCodes(Bytes({1, 2, 0x0E, 0x0E, 0x13, 1})), Bytes({1, 6, 2, 0x0E, 0x0E, 0x13, 1}));
}

}  // namespace

namespace {

// String variables of a save from before the current run layout are read in the current one.
TEST(TextCodeRemap, OldSavesStringVariablesAreRemappedWhenRead) {
  const std::string oldRun = Bytes({1, 3, 0x0E, 0x22, 1});  // a font size in the old layout
  struct Case {
    int16_t formatVersion;
    std::string read;
  } cases[] = {
      {124, Bytes({1, 5, 3, 0x0E, 0x22, 1})},
      {125, oldRun},
  };
  for (const Case& c : cases) {
    SaveCursor writer;
    writer.BeginWrite(true);
    writer.measuring = 0;
    // The writes follow the order in which LoadVariableStore reads: three counts of 0, one string
    // variable, then two more counts of 0. A change to the loader's order has to be made here too.
    writer.WriteInt32(0);
    writer.WriteInt32(0);
    writer.WriteInt32(0);
    writer.WriteInt32(1);
    writer.WriteString32(oldRun);
    writer.WriteInt32(0);
    writer.WriteInt32(0);
    SaveCursor reader;
    // Only the bytes up to the write position belong to the save; the buffer may be longer.
    reader.BeginRead(std::vector<uint8_t>(writer.buffer.begin(), writer.buffer.begin() + writer.position));
    reader.formatVersion = c.formatVersion;
    VariableStore loaded;
    ASSERT_TRUE(loaded.LoadVariableStore(false, reader));
    ASSERT_EQ(loaded.stringVariables.size(), 1u);
    EXPECT_EQ(loaded.stringVariables[0], c.read) << c.formatVersion;
  }
}

}  // namespace
