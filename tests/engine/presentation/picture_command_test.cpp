// Command 150 decoding its arguments: first against a picture interface that records every call,
// then against the real picture operations.

#include "engine/interpreter/picture_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

// One recorded call: the operation's name, its numbers in the order the recorder lists them, and
// its text. Equality compares the three together, so a test checks a whole run with one comparison
// of vectors.
struct Call {
  std::string operation;
  std::vector<int32_t> values;
  std::string text;
  bool operator==(const Call& other) const {
    return operation == other.operation && values == other.values && text == other.text;
  }
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print both sides of a
// failed comparison, so it has to stay in the same namespace as Call.
std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.operation << "{";
  for (const int32_t value : call.values) out << value << ",";
  return out << "} \"" << call.text << "\"";
}

// Log that the recorders append to and the tests read. It outlives a test, so SetUp empties it,
// and a test that runs several programs empties it again between them.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

// Flattens the request into 17 numbers whose positions the tests patch by index: 8 is the blend,
// 10 and 11 the zooms, 13 the anchor, 14 the colour, 15 the delay and 16 the relative flag. A
// window show differs by its name alone.
void RecordShow(int32_t first, int32_t last, const PictureShowRequest& r) {
  Calls().push_back({r.kind == kShowWindow ? "window" : "show",
                     {first, last, r.divisionsX, r.divisionsY, r.x, r.y, r.pattern, r.opacity, r.blend,
                      r.duration, r.zoomX, r.zoomY, r.angle, r.anchor, r.colour, r.delay, r.relative},
                     r.source});
}

// The eight corner values stand where a plain show has x and y, so the pattern and what follows
// sit six places further back than in RecordShow.
void RecordFreeTransform(int32_t first, int32_t last, const PictureFreeTransformRequest& r) {
  std::vector<int32_t> values = {first, last, r.divisionsX, r.divisionsY};
  values.insert(values.end(), r.corners.begin(), r.corners.end());
  values.insert(values.end(), {r.pattern, r.opacity, r.blend, r.duration, r.zoomX, r.zoomY, r.angle, r.anchor,
                               r.colour, r.delay, r.relative});
  Calls().push_back({"free", values, r.source});
}

void RecordText(int32_t first, int32_t last, const PictureTextRequest& r) {
  Calls().push_back({"text",
                     {first, last, r.x, r.y, r.pattern, r.opacity, r.blend, r.duration, r.zoomX, r.zoomY,
                      r.angle, r.anchor, r.colour, r.delay, r.relative},
                     r.text});
}

// A move arrives once per record instead of as a range, so the record's number leads the list. The
// anchor has no place in it.
void RecordMove(PictureRecord& record, const PictureMoveRequest& r) {
  Calls().push_back({"move",
                     {record.number, r.x, r.y, r.pattern, r.opacity, r.blend, r.duration, r.zoomX, r.zoomY,
                      r.angle, r.colour, r.delay, r.relative},
                     ""});
}

void RecordMoveFreeTransform(PictureRecord& record, const PictureMoveRequest& r) {
  std::vector<int32_t> values = {record.number};
  values.insert(values.end(), r.corners.begin(), r.corners.end());
  values.insert(values.end(), {r.pattern, r.opacity, r.blend, r.duration, r.zoomX, r.zoomY, r.angle, r.colour,
                               r.delay, r.relative});
  Calls().push_back({"movefree", values, ""});
}

void RecordErase(PictureRecord& record, int32_t duration, int32_t delay, int32_t colour) {
  Calls().push_back({"erase", {record.number, duration, delay, colour}, ""});
}

// The flag word: operation, source kind, blend, anchor, position mode, zoom mode, high bits.
int32_t Flags(int32_t operation, int32_t kind = 0, int32_t blend = 0, int32_t anchor = 0,
              int32_t position = 0, int32_t zoom = 0, int32_t high = 0) {
  // Shifts bind tighter than |, so the fields need no brackets, and high arrives already shifted.
  // Flags(1, 0, 15, 0, 0, 4, kRange) gives 1 + 0xF00 + 0x400000 + 0x1000000 = 0x1400F01.
  return operation | kind << 4 | blend << 8 | anchor << 12 | position << 16 | zoom << 20 | high;
}
// Makes the command cover a range. Counted with the code at 0, a show or move takes the other end
// from argument 15, an erase from argument 6 and a delay reset from argument 3.
constexpr int32_t kRange = 1 << 24;
constexpr int32_t kColourArguments = 1 << 25;
constexpr int32_t kFree = 1 << 26;
constexpr int32_t kBlend512 = 1 << 27;

// A command of count integers (code included, at most 15) with distinct show or move values, then
// the arguments in more from index 15 on.
EventCommand Picture(int32_t flags, int32_t number, std::vector<int32_t> more = {},
                     std::string text = "a.png", size_t count = 15) {
  // Counted with the code at 0: 3 is the duration, 4 and 5 the divisions, 6 the pattern, 7 the
  // opacity, 8 and 9 the position, 10 the zoom, 11 the angle, 12 the string variable, 13 the
  // colour and 14 the delay.
  std::vector<int32_t> args = {flags, number, 30,           4,        2, 3, 200, 11, 22,
                               150,   45,     StringVar(1), 0x646464, 0, 0};
  // A count of 15 includes the code, so 14 values stay and the last 0 is dropped. The first value
  // of more then lands exactly on index 15.
  args.resize(count - 1);
  args.insert(args.end(), more.begin(), more.end());
  return Command(150, args, 0, {text});
}

class PictureCommandTest : public InterpreterTest {
 protected:
  // The operations that the recorders replace are kept in previous_, so TearDown can put them back
  // even after a test has installed others. Map 4 is the first number the tests expect in movedAt
  // and shownAt.
  void SetUp() override {
    InterpreterTest::SetUp();
    ClearPictures(false);
    Calls().clear();
    PictureOperations recording;
    recording.show = RecordShow;
    recording.showFreeTransform = RecordFreeTransform;
    recording.showText = RecordText;
    recording.move = RecordMove;
    recording.moveFreeTransform = RecordMoveFreeTransform;
    recording.erase = RecordErase;
    previous_ = SetPictureOperations(recording);
    GameCurrentMap.mapId = 4;
  }
  void TearDown() override {
    SetPictureOperations(previous_);
    ClearPictures(false);
    InterpreterTest::TearDown();
  }

  // Appends records directly, because the recorded show creates none while moves and erases act on
  // records already in the list. The one queued entry in a record gives a delay reset something to
  // empty.
  static void AddPictures(const std::vector<int32_t>& numbers) {
    for (const int32_t number : numbers) {
      PictureRecord record;
      record.number = number;
      record.pendingArgs = {{5, kQueueMove}};
      record.pendingTexts = {{""}};
      GamePictureList.records.push_back(std::move(record));
    }
    RebuildPictureSamples();
  }

  PictureOperations previous_;
};

// What a command from Picture should yield, in RecordShow's order but without first and last. The
// single zoom argument 150 appears twice, as zoomX and zoomY.
const std::vector<int32_t> kShowValues = {4, 2, 11, 22, 3, 200, 0, 30, 150, 150, 45, 0, 0x646464, 0, 0};

// Puts the range in front, so position n of the defaults becomes n + 2: the zooms at 8 and 9 are
// patched at 10 and 11 by the test below.
std::vector<int32_t> Show(int32_t first, int32_t last, std::vector<int32_t> values = kShowValues) {
  values.insert(values.begin(), {first, last});
  return values;
}

TEST_F(PictureCommandTest, CommandsReachThePictureOperations) {
  GameVariableStore.WriteStringVariable(StringVar(1), nullptr, "Picture/line\none.png");
  struct Case {
    const char* what;
    EventCommand command;
    std::vector<Call> calls;
  };
  std::vector<int32_t> zoomKept = Show(6, 6);
  zoomKept[10] = zoomKept[11] = kPictureKeep;
  std::vector<int32_t> colourArgs = Show(6, 6);
  // The arguments sent further down are red -5, green 300 and blue 77. Clamped to 0 to 200 they
  // become 0, 200 and 77.
  colourArgs[14] = 0 * 65536 + 200 * 256 + 77;
  std::vector<int32_t> blended = Show(6, 6);
  blended[8] = 3 + 512;
  std::vector<int32_t> relativeAnchored = Show(6, 6);
  relativeAnchored[13] = 5;
  relativeAnchored[16] = 1;
  const Case cases[] = {
      {"bit 24 with 10 and 3 shows 3 to 10",
       Picture(Flags(0, 0, 0, 0, 0, 0, kRange), 10, {3}, "a.png", 15),
       {{"show", Show(3, 10), "a.png"}}},
      {"bit 24 without argument 15 shows the start alone",
       Picture(Flags(0, 0, 0, 0, 0, 0, kRange), 10),
       {{"show", Show(10, 10), "a.png"}}},
      {"zoom mode 4 keeps both zooms", Picture(Flags(0, 0, 0, 0, 0, 4), 6), {{"show", zoomKept, "a.png"}}},
      {"bit 27 adds 512 to the blend over bit 25",
       Picture(Flags(0, 0, 3, 0, 0, 0, kBlend512 | kColourArguments), 6),
       {{"show", blended, "a.png"}}},
      {"anchor and relative position",
       Picture(Flags(0, 0, 0, 5, 1), 6),
       {{"show", relativeAnchored, "a.png"}}},
      {"a kind-1 line break becomes backslash n",
       Picture(Flags(0, 1), 6),
       {{"show", Show(6, 6), "Picture/line\\none.png"}}},
      {"kind 4 leaves the line break",
       Picture(Flags(0, 4, 0, 0, 0, 0, kFree), 6),
       {{"window", Show(6, 6), "Picture/line\none.png"}}},
      {"kind 3 ignores the free transform",
       Picture(Flags(0, 3, 0, 0, 0, 0, kFree), 6),
       {{"window", Show(6, 6), "a.png"}}},
      {"kind 2 shows converted text and ignores the free transform",
       Picture(Flags(0, 2, 0, 0, 0, 0, kFree), 6, {}, "hi \\self"),
       {{"text", {6, 6, 11, 22, 3, 200, 0, 30, 150, 150, 45, 0, 0x646464, 0, 0}, "hi <c:-1>"}}},
      {"kinds 5 to 15 show nothing", Picture(Flags(0, 5), 6), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls().clear();
    Run(Program({c.command}));
    EXPECT_EQ(Calls(), c.calls);
  }

  // A sub-folder name as a string variable holds it (its backslash kept as a text-code run) is
  // turned back into the designer's text, for both kinds that read a variable.
  GameVariableStore.WriteStringVariable(StringVar(1), nullptr, std::string("Picture") + kBackslashRun + "sub.png");
  for (const auto& [kind, call] : {std::pair{1, "show"}, std::pair{4, "window"}}) {
    SCOPED_TRACE(kind);
    Calls().clear();
    Run(Program({Picture(Flags(0, kind), 6)}));
    EXPECT_EQ(Calls(), (std::vector<Call>{{call, Show(6, 6), "Picture\\sub.png"}}));
  }

  // Bit 25 of the colour word takes red, green and blue from arguments 16 to 18, clamped.
  Calls().clear();
  // The list starts at index 15, so the leading 0 fills the second number, which counts for
  // nothing without bit 24, and -5, 300 and 77 fall on 16 to 18.
  EventCommand fromArguments = Picture(Flags(0), 6, {0, -5, 300, 77});
  // Index 0 of intArgs is the code, which makes 13 the colour word and 14 the delay.
  fromArguments.intArgs[13] = 0x2000000;
  fromArguments.intArgs[14] = 9;
  Run(Program({fromArguments}));
  colourArgs[15] = 9;
  EXPECT_EQ(Calls(), (std::vector<Call>{{"show", colourArgs, "a.png"}}));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(PictureCommandTest, FreeTransformShowsAndMovesTakeFourCorners) {
  // The five zeros fill indexes 15 to 19, and three corners are read from 20 to 25. The first
  // corner is the command's own position 11, 22, so 400 and 401 are surplus and must not turn up
  // in the result.
  const std::vector<int32_t> corners = {0, 0, 0, 0, 0, 100, 101, 200, 201, 300, 301, 400, 401};
  Run(Program({Picture(Flags(0, 0, 0, 2, 0, 0, kFree), 6, corners)}));
  const std::vector<int32_t> free = {
      6, 6,   4, 2,  11,           22,           100,          101, 200,      201, 300, 301,
      3, 200, 0, 30, kPictureKeep, kPictureKeep, kPictureKeep, 2,   0x646464, 0,   0};
  EXPECT_EQ(Calls(), (std::vector<Call>{{"free", free, "a.png"}}));

  AddPictures({6});
  Calls().clear();
  Run(Program({Picture(Flags(1, 0, 0, 0, 0, 0, kFree), 6, corners)}));
  const std::vector<int32_t> moved = {6,        11, 22,  100, 101, 200,          201,          300,
                                      301,      3,  200, 0,   30,  kPictureKeep, kPictureKeep, kPictureKeep,
                                      0x646464, 0,  0};
  EXPECT_EQ(Calls(), (std::vector<Call>{{"movefree", moved, ""}}));
}

TEST_F(PictureCommandTest, MovesEraseAndDelayResetsWalkTheRecordsOfTheRange) {
  AddPictures({2, 6, 12});
  CurrentLocation = {};
  // The move covers 5 to 9 and meets only 6; the erase covers 1 to 13 and meets the three records;
  // the delay reset is given 12 and 6 and has to work as 6 to 12.
  Run(Program({Picture(Flags(1, 0, 15, 0, 0, 4, kRange), 5, {9}),
               Command(150, {Flags(2, 0, 0, 0, 0, 0, kRange), 1, 20, 7, 0, 13}),
               Command(150, {Flags(3, 0, 0, 0, 0, 0, kRange), 12, 6})}),
      1, 2);
  const std::vector<Call> expected = {
      {"move", {6, 11, 22, 3, 200, 15, 30, kPictureKeep, kPictureKeep, 45, 0x646464, 0, 0}, ""},
      {"erase", {2, 20, 7, 0x1000000}, ""},
      {"erase", {6, 20, 7, 0x1000000}, ""},
      {"erase", {12, 20, 7, 0x1000000}, ""},
  };
  EXPECT_EQ(Calls(), expected);
  // The recorder does not write movedAt, so the command itself fills it: map 4, then -1, then the
  // 2 passed to Run, then the command's index in the program, 0 for the first.
  EXPECT_EQ(GamePictureList.Find(6)->movedAt, (std::array<int32_t, 4>{4, -1, 2, 0}));
  EXPECT_EQ(GamePictureList.Find(2)->movedAt[0], -1) << "outside the move's range";
  EXPECT_EQ(GamePictureList.Find(2)->pendingArgs.size(), 1u) << "outside the delay reset's range";
  EXPECT_TRUE(GamePictureList.Find(6)->pendingArgs.empty());
  EXPECT_TRUE(GamePictureList.Find(12)->pendingTexts.empty());
}

TEST_F(PictureCommandTest, WatchedNumbersAreLoggedBeforeTheOperation) {
  AddPictures({5, 7});
  DebugWindowOpen = 1;
  // Number 7 is watched and has a record, 5 has a record but is unwatched, 3 and 20 are watched
  // without one. This separates log from calls: erasing 5 to 9 logs 7 alone but calls twice, while
  // showing 1 to 40 logs three numbers and calls once with the whole range.
  PictureWatchList = {{3, 1}, {7, 1}, {20, 1}};
  struct Case {
    const char* what;
    EventCommand command;
    std::string log;
    size_t calls;
  };
  const std::string place = "\r\n     -->[ｺﾓﾝ2/0行]\r\n";
  const Case cases[] = {
      {"an erase of 5 to 9 with delay 30", Command(150, {Flags(2, 0, 0, 0, 0, 0, kRange), 5, 10, 30, 0, 9}),
       "# PictureWatch=> 7 <Delete(D30)>" + place, 2},
      {"a show of 1 to 40", Picture(Flags(0, 0, 0, 0, 0, 0, kRange), 1, {40}, "a.png", 15),
       "# PictureWatch=> 3 <New>" + place + "# PictureWatch=> 7 <New>" + place + "# PictureWatch=> 20 <New>" +
           place,
       1},
      {"a delay reset", Command(150, {Flags(3), 7}), "# PictureWatch=> 7 <Delay Reset>" + place, 0},
      {"operation 4", Command(150, {Flags(4), 7}), "# PictureWatch=> 7 <>" + place, 0},
      {"operation 15", Command(150, {Flags(15), 7}), "# PictureWatch=> 7 <>" + place, 0},
      {"an unwatched number", Command(150, {Flags(2), 5}), "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls().clear();
    DebugLogText.clear();
    Run(Program({c.command}), 1, 2);
    EXPECT_EQ(DebugLogText, LogText(c.log));
    EXPECT_EQ(Calls().size(), c.calls);
  }
  DebugWindowOpen = 0;
  DebugLogText.clear();
  Run(Program({Command(150, {Flags(2), 7})}), 1, 2);
  EXPECT_EQ(DebugLogText, "") << "nothing is logged with the debug window closed";
}

TEST_F(PictureCommandTest, AShortCommandReadsMissingArgumentsAsZero) {
  // The commands stop after the number, after the flags and after the code. A missing zoom becomes
  // 0 and not kPictureKeep, while the colour still comes out as 0x646464.
  Run(Program({Command(150, {Flags(0), 8}, 0, {"b.png"}), Command(150, {Flags(0)}), Command(150, {})}));
  const std::vector<Call> expected = {
      {"show", {8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x646464, 0, 0}, "b.png"},
      {"show", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x646464, 0, 0}, ""},
      {"show", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x646464, 0, 0}, ""},
  };
  EXPECT_EQ(Calls(), expected);
}

TEST_F(PictureCommandTest, TheRealOperationsShowAndResetQueues) {
  SetPictureOperations({});
  EventCommand shapes = Picture(Flags(0, 3, 0, 0, 0, 0, kRange), 1, {3}, "<CIRCLE>FRAME", 15);
  EventCommand delayed = Picture(Flags(0, 3), 4, {}, "<LINE>");
  // The delay of 12 queues the show of picture 4. Its record exists, which makes four in the list,
  // but the arguments wait in pendingArgs until the reset at the end drops them.
  delayed.intArgs[14] = 12;
  Run(Program({shapes, delayed, Command(150, {Flags(1), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}), 1, 2);
  ASSERT_EQ(GamePictureList.records.size(), 4u);
  for (const PictureRecord& record : GamePictureList.records) {
    // Picture 4 belongs to the second command and its show is still queued, so the values shared
    // by 1 to 3 are not expected of it.
    if (record.number == 4) continue;
    EXPECT_EQ(record.shapeKind, 2);
    EXPECT_EQ(record.shapeFill, 0);
    EXPECT_EQ(record.columns, 4);
    EXPECT_EQ(record.shownAt, (std::array<int32_t, 4>{4, -1, 2, 0}));
  }
  // The move is the third command of the program, hence the final 2, while the shows of 1 to 3
  // carry 0.
  EXPECT_EQ(GamePictureList.Find(2)->movedAt, (std::array<int32_t, 4>{4, -1, 2, 2}));
  EXPECT_EQ(GamePictureList.Find(2)->opacity, 0) << "the move sets the opacity of its arguments";
  EXPECT_NE(GamePictureList.Find(1)->opacity, 0);
  EXPECT_EQ(DebugLogText.find("MovePicture"), std::string::npos) << "the move is carried out, not skipped";
  ASSERT_EQ(GamePictureList.Find(4)->pendingArgs.size(), 1u);
  Run(Program({Command(150, {Flags(3, 0, 0, 0, 0, 0, kRange), 0, 100})}));
  EXPECT_TRUE(GamePictureList.Find(4)->pendingArgs.empty());
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
