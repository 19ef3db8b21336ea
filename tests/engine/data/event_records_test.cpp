/*
 * Builds binary images of events, pages, commands and move routes byte by byte and checks what the
 * readers make of them. A ByteWriter collects the bytes, Load puts them in the global
 * GameDataCursor, and the read functions take their input from there. Saved routes go through the
 * global GameSaveCursor instead: a measuring pass, a storing pass, then a read. The page condition
 * tests read no image; they fill an EventPage by hand and supply variable values through a
 * replaced interpreter service.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/data/common_event.h"
#include "engine/data/event_command.h"
#include "engine/data/event_page.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/map_event.h"
#include "engine/data/move_route.h"
#include "engine/data/save_cursor.h"
#include "tests/engine/data/data_test_support.h"

namespace {

using namespace DataTest;

class EventRecordsTest : public DataTestBase {
 protected:
  // The readers take no cursor argument, so the bytes and their text encoding are both set on the
  // shared cursor before a read. The encoding decides whether command texts are converted.
  void Load(const ByteWriter& writer, bool utf8 = true) {
    GameDataCursor.SetImage(writer.bytes);
    GameDataCursor.utf8 = utf8;
  }
};

// Six setting bytes in file order (animation, move speed, frequency, type, options, flags) and a
// command count.
ByteWriter& RouteHead(ByteWriter& writer, int32_t count) {
  // With a count of 0 this is a complete route of 10 bytes: six settings and a four-byte count.
  // Otherwise the caller must append the commands. The values 5, 6, 7 and 4 differ so that swapped
  // fields show up.
  return writer.U8(5).U8(6).U8(7).U8(4).U8(0xC1).U8(1).I32(count);
}

// A new record is already a valid list: back() and intArgs[0] can be used without a check for
// emptiness.
TEST_F(EventRecordsTest, NewRecordsEndTheirCommandListsWithTheEndCommand) {
  const EventPage page;
  ASSERT_EQ(page.commands.size(), 1u);
  EXPECT_EQ(page.commands.back().intArgs, std::vector<int32_t>{kEndCommandCode});
  const MapEvent event;
  ASSERT_EQ(event.pages.size(), 1u);
  EXPECT_EQ(event.pages[0].commands.back().intArgs[0], kEndCommandCode);
  const CommonEvent common;
  EXPECT_EQ(common.commands.back().intArgs[0], kEndCommandCode);
  EXPECT_EQ(EventCommand().intArgs, std::vector<int32_t>{0});
}

TEST_F(EventRecordsTest, PageDefaults) {
  const EventPage page;
  EXPECT_EQ(page.graphicNumber, -1);
  EXPECT_EQ(page.direction, 2);
  EXPECT_EQ(page.pattern, 1);
  EXPECT_EQ(page.opacity, 255);
  // Operator 2 in the high four bits with the active bit 0 clear, so this condition does not take
  // part until it is switched on.
  EXPECT_EQ(page.conditionOperators[3], 0x20);
  EXPECT_EQ(page.extraBytes, (std::vector<uint8_t>{0, 0, 0}));
  const MoveRoute& route = page.moveRoute;
  EXPECT_EQ((std::vector<int>{route.moveType, route.animationSpeed, route.moveSpeed, route.moveFrequency,
                              route.optionBits, route.routeFlags}),
            (std::vector<int>{0, 3, 3, 3, 3, 2}));
}

TEST_F(EventRecordsTest, CommandReadsArgumentsTextsAndOneRoute) {
  ByteWriter writer;
  // Layout of a command: integer count, the integers, indent, text count, the texts, then a flag
  // that tells whether a route follows.
  writer.U8(2).I32(101).I32(-5).U8(3).U8(2).Str("hello").Str("").U8(1);
  // A route command is its code, an argument count, the arguments, a text length and the text. The
  // length 3 counts the closing zero, which the read text "ab" no longer has.
  RouteHead(writer, 1).U8(44).U8(1).I32(9).U8(3).Raw("ab").U8(0);
  Load(writer);
  EventCommand command;
  ASSERT_TRUE(ReadEventCommand(command));
  EXPECT_EQ(command.intArgs, (std::vector<int32_t>{101, -5}));
  EXPECT_EQ(command.indent, 3);
  EXPECT_EQ(command.stringArgs, (std::vector<std::string>{"hello", ""}));
  ASSERT_EQ(command.moveRoutes.size(), 1u);
  const MoveRoute& route = command.moveRoutes[0];
  EXPECT_EQ(route.animationSpeed, 5);
  EXPECT_EQ(route.moveSpeed, 6);
  EXPECT_EQ(route.moveFrequency, 7);
  EXPECT_EQ(route.moveType, 4);
  EXPECT_EQ(route.optionBits, 0xC1);
  EXPECT_EQ(route.routeFlags, 1);
  ASSERT_EQ(route.commands.size(), 1u);
  EXPECT_EQ(route.commands[0].code, 44);
  EXPECT_EQ(route.commands[0].args, std::vector<int32_t>{9});
  EXPECT_EQ(route.commands[0].text, "ab");
  // Nothing may be left over; a reader that stops early would misplace whatever record comes next.
  EXPECT_EQ(GameDataCursor.Remaining(), 0);
}

TEST_F(EventRecordsTest, CommandCountsAreSignedBytes) {
  struct Case {
    const char* name;
    ByteWriter data;
    bool reads;
    size_t intCount;
    size_t routeCount;
  };
  // As signed bytes 0x80 is -128, 0xC8 is -56 and 0xFF is -1. A negative integer or text count
  // fails the read, while a negative route flag just means that there is no route. The last case
  // claims 50 text bytes where one is present.
  std::vector<Case> cases;
  cases.push_back({"no integer arguments", ByteWriter().U8(0).U8(0).U8(0).U8(0), true, 0, 0});
  cases.push_back({"route flag 0", ByteWriter().U8(1).I32(7).U8(0).U8(0).U8(0), true, 1, 0});
  cases.push_back({"negative route flag", ByteWriter().U8(1).I32(7).U8(0).U8(0).U8(0x80), true, 1, 0});
  cases.push_back({"negative integer count", ByteWriter().U8(0xC8).I32(7).U8(0).U8(0).U8(0), false, 0, 0});
  cases.push_back({"negative text count", ByteWriter().U8(0).U8(0).U8(0xFF).U8(0), false, 0, 0});
  cases.push_back({"text past the end", ByteWriter().U8(0).U8(0).U8(1).I32(50).Raw("x"), false, 0, 0});
  for (Case& c : cases) {
    Load(c.data);
    EventCommand command;
    EXPECT_EQ(ReadEventCommand(command), c.reads) << c.name;
    EXPECT_EQ(GameDataCursor.failed, !c.reads) << c.name;
    if (c.reads) {
      EXPECT_EQ(command.intArgs.size(), c.intCount) << c.name;
      EXPECT_EQ(command.moveRoutes.size(), c.routeCount) << c.name;
    }
  }
}

TEST_F(EventRecordsTest, CommandTextsConvertFromTheGameCodePageUnlessUtf8) {
  ByteWriter writer;
  // Two Japanese characters of two bytes each in the game's code page, which become three bytes
  // each in UTF-8.
  writer.U8(0).U8(0).U8(1).Str("\x82\xA0\x82\xA2").U8(0);
  Load(writer, false);
  EventCommand command;
  ASSERT_TRUE(ReadEventCommand(command));
  EXPECT_EQ(command.stringArgs[0], "\xE3\x81\x82\xE3\x81\x84");
  // Same bytes, now declared to be UTF-8: they pass through unchanged, although they are not valid
  // UTF-8. The command still holds the first result, so the second read must also replace it.
  Load(writer, true);
  ASSERT_TRUE(ReadEventCommand(command));
  EXPECT_EQ(command.stringArgs[0], "\x82\xA0\x82\xA2");
  // Route texts are never converted.
  ByteWriter route;
  RouteHead(route, 1).U8(1).U8(0).U8(3).Raw("\x82\xA0").U8(0);
  Load(route, false);
  MoveRoute read;
  // The second argument selects the source: false reads from GameDataCursor, true from
  // GameSaveCursor.
  ASSERT_TRUE(ReadMoveRoute(read, false));
  EXPECT_EQ(read.commands[0].text, "\x82\xA0");
}

TEST_F(EventRecordsTest, RouteCommandCountIsLimited) {
  for (int32_t count : {65536, 65537, -1}) {
    ByteWriter writer;
    RouteHead(writer, count);
    // Three bytes make a whole command here: the code, no arguments and a text length of 0. The
    // code wraps at 256, so command 300 must read back as 44.
    for (int32_t i = 0; i < 65536; ++i) writer.U8(static_cast<uint8_t>(i)).U8(0).U8(0);
    Load(writer);
    MoveRoute route;
    const bool expected = count == 65536;
    EXPECT_EQ(ReadMoveRoute(route, false), expected) << count;
    if (expected) {
      EXPECT_EQ(route.commands.size(), 65536u);
      EXPECT_EQ(route.commands[300].code, 300 % 256);
    }
  }
}

// The three commands cover an empty one, one with a negative and a large argument, and one whose
// text is not valid UTF-8, so that an unwanted conversion would change it.
MoveRoute SampleRoute() {
  MoveRoute route;
  route.moveType = 1;
  route.animationSpeed = 2;
  route.moveSpeed = 3;
  route.moveFrequency = 4;
  route.optionBits = 0x85;
  route.routeFlags = 3;
  route.commands.push_back({7, {}, ""});
  route.commands.push_back({44, {1, -2, 300000}, "text"});
  route.commands.push_back({9, {5}, std::string("\x82\xA0", 2)});
  return route;
}

TEST_F(EventRecordsTest, SavedRouteReadsBackWhole) {
  const MoveRoute route = SampleRoute();
  SaveCursor& cursor = GameSaveCursor;
  // BeginWrite(true) starts a dry pass that moves position forward but stores nothing. The same
  // write is then repeated after BeginWrite(false) to fill the buffer.
  cursor.BeginWrite(true);
  WriteMoveRoute(route);
  // 10 + per command 4 + 4 x arguments + text bytes.
  EXPECT_EQ(cursor.position, 10 + 4 + (4 + 12 + 4) + (4 + 4 + 2));
  EXPECT_TRUE(cursor.buffer.empty());
  cursor.BeginWrite(false);
  WriteMoveRoute(route);
  // The route is what lies before position. It is copied out because the same cursor is about to
  // be reused for reading.
  const std::vector<uint8_t> saved(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position);
  cursor.BeginRead(saved);
  cursor.utf8Strings = 0;  // route texts are bytes whatever the save says
  MoveRoute read;
  // An old command left in the target shows that reading replaces the list; appending would give
  // four commands, not three.
  read.commands.push_back({1, {2}, "old"});
  ASSERT_TRUE(ReadMoveRoute(read, true));
  EXPECT_EQ(cursor.readError, 0);
  EXPECT_EQ(cursor.position, cursor.size);
  EXPECT_EQ((std::vector<int>{read.moveType, read.animationSpeed, read.moveSpeed, read.moveFrequency,
                              read.optionBits, read.routeFlags}),
            (std::vector<int>{1, 2, 3, 4, 0x85, 3}));
  ASSERT_EQ(read.commands.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.commands[i].code, route.commands[i].code);
    EXPECT_EQ(read.commands[i].args, route.commands[i].args);
    EXPECT_EQ(read.commands[i].text, route.commands[i].text);
  }
}

TEST_F(EventRecordsTest, SavedRouteCutAnywhereFailsWithReadError) {
  SaveCursor& cursor = GameSaveCursor;
  cursor.BeginWrite(true);
  WriteMoveRoute(SampleRoute());
  cursor.BeginWrite(false);
  WriteMoveRoute(SampleRoute());
  const std::vector<uint8_t> saved(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position);
  // The whole route takes 44 bytes, so this tries the lengths 0 to 43. Wherever the cut falls, in
  // the settings, the count, an argument or a text, the read must fail, set readError and stay
  // within the data.
  for (size_t length = 0; length < saved.size(); ++length) {
    cursor.BeginRead(
        std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(length)));
    MoveRoute read;
    EXPECT_FALSE(ReadMoveRoute(read, true)) << length;
    EXPECT_EQ(cursor.readError, 1) << length;
    EXPECT_LE(cursor.position, cursor.size) << length;
  }
  // Too many commands fails without the read error.
  ByteWriter writer;
  RouteHead(writer, 65537);
  // The image ends right after the count. The count must therefore be refused before the first
  // command is read, or running out of data would set readError to 1.
  cursor.BeginRead(writer.bytes);
  MoveRoute read;
  EXPECT_FALSE(ReadMoveRoute(read, true));
  EXPECT_EQ(cursor.readError, 0);
}

// What the one-byte counts cannot carry is left out, so the route still reads back.
TEST_F(EventRecordsTest, SavedRouteKeepsWithinItsByteCounts) {
  MoveRoute route;
  // Stored in one byte, 300 arguments would turn into 44 and 400 text bytes into 144, and the
  // reader would take the rest for further fields. The writer therefore has to shorten the lists
  // themselves, not just the counts.
  route.commands.push_back({3, std::vector<int32_t>(300, 8), std::string(400, 'x')});
  SaveCursor& cursor = GameSaveCursor;
  cursor.BeginWrite(true);
  WriteMoveRoute(route);
  cursor.BeginWrite(false);
  WriteMoveRoute(route);
  cursor.BeginRead(std::vector<uint8_t>(cursor.buffer.begin(), cursor.buffer.begin() + cursor.position));
  MoveRoute read;
  ASSERT_TRUE(ReadMoveRoute(read, true));
  EXPECT_EQ(read.commands[0].args.size(), kMaxRouteArguments);
  EXPECT_EQ(read.commands[0].text, std::string(kMaxRouteTextBytes, 'x'));
  EXPECT_EQ(cursor.position, cursor.size);
}

ByteWriter& PageHead(ByteWriter& writer) {
  // The graphic number, file name and display settings come first, then four condition operators,
  // four variables and four compared values. Storing each group together means that condition 2
  // has variable 1000002 and value 2.
  writer.U8(0x79).I32(7).Str("Chara.png").U8(4).U8(0).U8(128).U8(2).U8(3);
  // 0x21 is operator 2 with the active bit set; the three 0x20 have the same operator but are
  // inactive.
  writer.U8(0x21).U8(0x20).U8(0x20).U8(0x20);
  for (int i = 0; i < 4; ++i) writer.I32(1000000 + i);
  for (int i = 0; i < 4; ++i) writer.I32(i);
  return RouteHead(writer, 0);
}

TEST_F(EventRecordsTest, PageEndsItsListWithTheEndCommand) {
  ByteWriter writer;
  // The stored count includes the closing command: two are written and two must come back, not
  // three. After them come a four-byte count of extra bytes, those bytes and the closing 0x7A.
  PageHead(writer).I32(2).U8(1).I32(101).U8(0).U8(0).U8(0).U8(1).I32(0).U8(0).U8(0).U8(0);
  writer.I32(3).U8(0).U8(5).U8(6).U8(0x7A);
  Load(writer);
  EventPage page;
  ASSERT_TRUE(ReadEventPage(page));
  EXPECT_EQ(page.graphicNumber, 7);
  EXPECT_EQ(page.graphicFile, "Chara.png");
  EXPECT_EQ(page.direction, 4);
  EXPECT_EQ(page.opacity, 128);
  EXPECT_EQ(page.blendMode, 2);
  EXPECT_EQ(page.trigger, 3);
  EXPECT_EQ(page.conditionVariables[2], 1000002);
  EXPECT_EQ(page.commandCount, 2);
  ASSERT_EQ(page.commands.size(), 2u);
  EXPECT_EQ(page.commands[0].intArgs[0], 101);
  EXPECT_EQ(page.commands[1].intArgs[0], kEndCommandCode);
  EXPECT_EQ(page.extraBytes, (std::vector<uint8_t>{0, 5, 6}));
  EXPECT_EQ(GameDataCursor.Remaining(), 0);
}

TEST_F(EventRecordsTest, PageWithoutCommandsIsRefused) {
  // For 0 the bytes that follow are a well-formed page ending, so it is the count itself that is
  // refused: a page needs at least its end command.
  for (int32_t count : {0, -3, 1000000}) {
    ByteWriter writer;
    PageHead(writer).I32(count).I32(3).U8(0).U8(0).U8(0).U8(0x7A);
    Load(writer);
    EventPage page;
    EXPECT_FALSE(ReadEventPage(page)) << count;
    EXPECT_TRUE(GameDataCursor.failed) << count;
  }
}

// Variable values the page conditions read, by reference number.
std::map<int32_t, int32_t>& RecordVariables() {
  // The service is a plain function pointer and cannot carry state of its own, so the values live
  // in a static map that outlasts a single test.
  static std::map<int32_t, int32_t> values;
  return values;
}

// Numbers below 1000000 stand for themselves; larger ones are references. A reference without an
// entry reads as 0, and find keeps the lookup from adding one.
int32_t ReadRecordVariable(int32_t callId) {
  if (callId < 1000000) return callId;
  const auto found = RecordVariables().find(callId);
  return found == RecordVariables().end() ? 0 : found->second;
}

class PageConditionTest : public EventRecordsTest {
 protected:
  void SetUp() override {
    EventRecordsTest::SetUp();
    // Values of an earlier test would otherwise still be in the map. The services found here are
    // kept so that TearDown can put them back.
    RecordVariables().clear();
    previous_ = SetInterpreterServices({&ReadRecordVariable, nullptr});
  }
  void TearDown() override {
    SetInterpreterServices(previous_);
    EventRecordsTest::TearDown();
  }
  static void SetCondition(EventPage& page, int index, int op, int32_t variable, int32_t value,
                           bool active = true) {
    // The operator goes into the high four bits and the active flag into bit 0: operator 2 gives
    // 0x21 when active, 0x20 when not.
    page.conditionOperators[static_cast<size_t>(index)] = static_cast<uint8_t>((op << 4) | (active ? 1 : 0));
    page.conditionVariables[static_cast<size_t>(index)] = variable;
    page.conditionValues[static_cast<size_t>(index)] = value;
  }

 private:
  InterpreterServices previous_;
};

TEST_F(PageConditionTest, OperatorsCompareTheTestedVariable) {
  struct Case {
    int op;
    int32_t variable;
    int32_t value;
    bool holds;
  };
  // Operator 6 asks whether all bits of the value are set in the variable: 13 (1101) contains 5
  // (0101), but 4 (0100) lacks the lowest bit. The numbers 7 and 15 fail even on equal values.
  const Case cases[] = {
      {0, 5, 4, true},  {0, 4, 4, false}, {1, 4, 4, true},   {1, 3, 4, false}, {2, 4, 4, true},
      {2, 3, 4, false}, {3, 4, 4, true},  {3, 5, 4, false},  {4, 3, 4, true},  {4, 4, 4, false},
      {5, 3, 4, true},  {5, 4, 4, false}, {6, 5, 5, true},   {6, 7, 5, true},  {6, 13, 5, true},
      {6, 4, 5, false}, {7, 4, 4, false}, {15, 4, 4, false},
  };
  for (const Case& c : cases) {
    RecordVariables()[2000000] = c.variable;
    EventPage page;
    SetCondition(page, 0, c.op, 2000000, c.value);
    EXPECT_EQ(CheckEventPageConditions(page, 1), c.holds) << c.op << " " << c.variable << " " << c.value;
  }
}

TEST_F(PageConditionTest, FirstInactiveConditionEndsTheTest) {
  EventPage page;
  EXPECT_TRUE(CheckEventPageConditions(page, 1));
  // Variable 2000000 has no entry and reads as 0, so 0 == 1 would fail here too if the active bit
  // were ignored.
  SetCondition(page, 0, 2, 2000000, 1, false);
  SetCondition(page, 1, 2, 2000000, 1);  // would fail, but is never looked at
  EXPECT_TRUE(CheckEventPageConditions(page, 1));
  SetCondition(page, 0, 2, 2000000, 0);
  EXPECT_FALSE(CheckEventPageConditions(page, 1));  // 0 == 0 holds, then 0 == 1 fails
}

TEST_F(PageConditionTest, SelfVariablesAndEventInformationAreTheEventsOwn) {
  RecordVariables()[1000073] = 11;  // self variable 3 of event 7
  RecordVariables()[9100075] = 22;  // information value 5 of event 7
  RecordVariables()[1000071] = 11;
  EventPage page;
  // The event part of the reference is replaced and the last digit kept: 1000123 tested for event
  // 7 becomes 1000000 + 7 * 10 + 3 = 1000073.
  SetCondition(page, 0, 2, 1000123, 11);
  EXPECT_TRUE(CheckEventPageConditions(page, 7));
  // The same replacement for information values: 9190005 becomes 9100000 + 7 * 10 + 5 = 9100075.
  SetCondition(page, 0, 2, 9190005, 22);
  EXPECT_TRUE(CheckEventPageConditions(page, 7));
  // A compared value is the event's own only from 1,100,000 on.
  SetCondition(page, 0, 2, 1000003, 1100001);
  EXPECT_TRUE(CheckEventPageConditions(page, 7));
  // The value 1000001 is now read as it stands and gives 99, which differs from the 11 in 1000073.
  // Had it been turned into 1000071 it would give 11 and the condition would hold.
  RecordVariables()[1000001] = 99;
  SetCondition(page, 0, 2, 1000003, 1000001);
  EXPECT_FALSE(CheckEventPageConditions(page, 7));
}

}  // namespace
