/*
 * Runs command 122, the string operation, and compares the destination and source variables, the
 * files written and the errors reported. Helpers pack the flag word and arguments, and a test
 * usually fills the variables, runs a program for a frame and reads the variables back. The
 * fixtures build on one another: the plain one works on variables, the next adds a temporary game
 * folder, and others add a fixture event or the started sound library. Keyboard tests replace
 * three of the media input services with functions that write into one static record, which their
 * SetUp clears. The encoding flag, picture list and archive settings are global too, so tests set
 * them before a run or undo them after it.
 */
#include "engine/interpreter/string_operation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/common_event_list.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/system_calls.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/event_calls.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/engine_globals.h"
#include "media/base/archive_file.h"
#include "media/system/system_core.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/support/library_session.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace InterpreterHarness;
namespace fs = std::filesystem;

// Flag word: source kind, operation, extended form.
int32_t StringFlags(int32_t source, int32_t operation, bool extended = false) {
  // The source is 0 for the text in the command, 1 for a string variable, 2 for a variable that
  // holds the ID of the string variable, and 3 for the keyboard. Operations up to 15 fill bits 8
  // to 11, which leaves bits 12 and 13 free for the keyboard options. The extended bit gives an
  // operation another meaning: 1 appends, but StringFlags(1, 1, true), which is 1 + 256 + 262144,
  // cuts the last character.
  return source | operation << 8 | (extended ? 1 << 18 : 0);
}

EventCommand Text(VariableCallId destination, int32_t flags, const std::string& source = "",
                  VariableCallId sourceVariable = 0, const std::string& replacement = "") {
  // The source kind in the flags decides whether the source text or sourceVariable is used. The
  // replacement is the second text, which operation 9 puts in place of its matches.
  return Command(122, {destination, flags, sourceVariable}, 0, {source, replacement});
}

EventCommand FileText(VariableCallId destination, int32_t operation, const std::string& fileName,
                      int32_t encoding) {
  // The file name travels as the first text, so the source variable stays 0 and the encoding
  // becomes the fourth argument. For operation 6 the destination variable holds the text to be
  // written.
  return Command(122, {destination, StringFlags(0, operation), 0, encoding}, 0, {fileName, ""});
}

// The string operation handles these four bytes as one unit: cutting a character moves them
// together, setting without codes drops them, and a search finds no match inside them.
const std::string kColourRun = "\x01\x03\x07\x02";

class StringOperationTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // Variables hold UTF-8 unless a test clears this flag, so the expected texts in this source
    // can be compared with them directly.
    GameBasicDataRecord.utf8Flag = 1;
    CharsetIndex = 1;
  }

  void SetText(VariableCallId id, const std::string& text) {
    GameVariableStore.WriteStringVariable(id, nullptr, text);
  }
};

TEST_F(StringOperationTest, EdgeCasesOnTheVariableStore) {
  struct Case {
    const char* name;
    EventCommand command;
    std::string destinationBefore;
    std::string sourceBefore;
    std::string destinationAfter;
    std::string sourceAfter;
  };
  const VariableCallId D = StringVar(1);
  const VariableCallId V = StringVar(2);
  // Replacing does not look at inserted text again, so "aaa" with a to aa gives six letters.
  // Deleting does start over: "aabb" without its inner "ab" is "ab", which is deleted as well. A
  // cut leaves the rest in the source and drops the line end between the two parts. The carriage
  // return after the equals sign in the search text of the "before" case takes no part in the
  // match. In the width query a Japanese character counts 2, so "aあ" is 3.
  const Case cases[] = {
      {"append", Text(D, StringFlags(0, 1), "c"), "ab", "", "abc", ""},
      {"operation 15 appends too", Text(D, StringFlags(0, 15), "c"), "ab", "", "abc", ""},
      {"set", Text(D, StringFlags(0, 0), "new"), "old", "", "new", ""},
      {"set without codes", Text(D, StringFlags(1, 0, true), "", V), "old", "a" + kColourRun + "b", "ab",
       "a" + kColourRun + "b"},
      {"cut the first line", Text(D, StringFlags(1, 3), "", V), "", "x\r\ny", "x", "y"},
      {"cut the only line", Text(D, StringFlags(1, 3), "", V), "", "xy", "xy", ""},
      {"first line keeps the source", Text(D, StringFlags(1, 2), "", V), "", "x\r\ny", "x", "x\r\ny"},
      {"cut the first character: a code run moves whole", Text(D, StringFlags(1, 4), "", V), "",
       kColourRun + "abc", kColourRun, "abc"},
      {"cut the first character: a UTF-8 character", Text(D, StringFlags(1, 4), "", V), "", "あい", "あ",
       "い"},
      {"cut the last character", Text(D, StringFlags(1, 1, true), "", V), "", "abあ", "あ", "ab"},
      {"cut the last character of a code run", Text(D, StringFlags(1, 1, true), "", V), "", "a" + kColourRun,
       kColourRun, "a"},
      {"before", Text(D, StringFlags(0, 10), "=\r"), "key=value", "", "key", ""},
      {"after", Text(D, StringFlags(0, 11), "="), "key=value", "", "value", ""},
      {"before: not found", Text(D, StringFlags(0, 10), "#"), "key=value", "", "<<NotFound>>", ""},
      {"replace goes on after the inserted text", Command(122, {D, StringFlags(0, 9), 0}, 0, {"a", "aa"}),
       "aaa", "", "aaaaaa", ""},
      {"delete searches again from the start", Text(D, StringFlags(0, 8), "ab"), "aabb", "", "", ""},
      {"delete never matches inside a run", Text(D, StringFlags(0, 8), "\x07"), "x" + kColourRun + "\x07", "",
       "x" + kColourRun, ""},
      {"tile name 32 is not found", Text(D, StringFlags(0, 5), "<<GET_TILE_FILENAME>>32"), "", "",
       "<<NotFound>>", ""},
      {"tile name 3", Text(D, StringFlags(0, 5), "<<GET_TILE_FILENAME>>3"), "", "", "tile3.png", ""},
      {"string width", Text(D, StringFlags(0, 5), "<<GET_STRING_WIDTH_COUNT>>aあ"), "", "", "3", ""},
      {"string width leaves line ends out",
       Text(D, StringFlags(0, 5), "<<GET_STRING_WIDTH_COUNT>>ab\r\nc\nd"), "", "", "4", ""},
      {"a query with a colon is refused", Text(D, StringFlags(0, 5), "<<GET_STRING_WIDTH_COUNT>>a:b"), "kept",
       "", "kept", ""},
      {"common event by name", Text(D, StringFlags(0, 5), "<<GET_COMMONEVENT_ID_FROM_NAME>>Shop"), "", "",
       "2", ""},
      {"common event by a missing name", Text(D, StringFlags(0, 5), "<<GET_COMMONEVENT_ID_FROM_NAME>>Inn"),
       "", "", "-1", ""},
      {"map event by name", Text(D, StringFlags(0, 5), "<<GET_MAPEVENT_ID_FROM_NAME>>Guard"), "", "", "4",
       ""},
      {"map event name by ID", Text(D, StringFlags(0, 5), "<<GET_MAPEVENT_NAME_FROM_ID>>4"), "", "", "Guard",
       ""},
      {"map event name of a missing ID", Text(D, StringFlags(0, 5), "<<GET_MAPEVENT_NAME_FROM_ID>>9"), "", "",
       "<<NotFound>>", ""},
      {"map event graphic with overlays", Text(D, StringFlags(0, 5), "<<GET_MAPEV_FILENAME>>0"), "", "",
       "hero.png\nhat.png", ""},
      {"map event graphic outside the list", Text(D, StringFlags(0, 5), "<<GET_MAPEV_FILENAME>>1"), "", "",
       "<<NotFound>>", ""},
  };
  SetCommonEvent(2, {}, "Shop");
  LoadTestMap(1, {{4, "Guard", {{0, {}}}}});
  // The graphic query counts by position in the event list, while the name queries use the event
  // ID. The same event is therefore 0 for one and 4 for the others.
  GameCurrentMap.events[0].graphicName = "hero.png";
  GameCurrentMap.events[0].overlayChips = {"hat.png"};
  GameCurrentMap.tileSet.imageNames[3] = "tile3.png";
  for (const Case& c : cases) {
    // Both variables are written before each case, because they keep what the case before left in
    // them.
    SetText(D, c.destinationBefore);
    SetText(V, c.sourceBefore);
    Run(Program({c.command}));
    EXPECT_EQ(ReadText(D), c.destinationAfter) << c.name;
    EXPECT_EQ(ReadText(V), c.sourceAfter) << c.name;
  }
  // A refused query and names that are not found are ordinary results here: none of these cases
  // may report an error.
  EXPECT_TRUE(Errors().empty());
}

TEST_F(StringOperationTest, AnIntegerDestinationTakesTheLeadingNumber) {
  // Digits are read up to the first other character, so "12abc" gives 12, and a text that starts
  // with no digit gives 0.
  Run(Program({Text(Normal(1), StringFlags(0, 0), "12abc"), Text(Normal(2), StringFlags(0, 0), "abc")}));
  EXPECT_EQ(Read(Normal(1)), 12);
  EXPECT_EQ(Read(Normal(2)), 0);
}

TEST_F(StringOperationTest, AnIndirectSourceFollowsAnIntegerVariable) {
  SetText(StringVar(5), "x\ny");
  // Normal(3) holds the ID of the string variable, not a text. The cut must write the rest back
  // through that ID into StringVar(5).
  GameVariableStore.WriteIntVariable(Normal(3), StringVar(5));
  Run(Program({Text(StringVar(1), StringFlags(2, 3), "", Normal(3))}));
  EXPECT_EQ(ReadText(StringVar(1)), "x");
  EXPECT_EQ(ReadText(StringVar(5)), "y");
}

TEST_F(StringOperationTest, RemovalAndReplacementAgreeWithSearchingFromTheStart) {
  // The single-pass forms against the plain definition on random texts over a small alphabet.
  const std::string alphabet[] = {"a", "b", "ab", kColourRun, "\x01"};
  // A fixed seed makes the same 2000 rounds on each run, so the round number in a failure message
  // is enough to reproduce it.
  uint32_t state = 12345;
  // The unsigned product wraps by design. The upper 16 bits are used because the low bits of such
  // a generator repeat after very few steps.
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  for (int32_t round = 0; round < 2000; ++round) {
    std::string text;
    const uint32_t pieces = next() % 12;
    // The pieces include a lone opening byte, so the texts also contain runs that are never closed
    // properly, besides whole runs.
    for (uint32_t i = 0; i < pieces; ++i) text += alphabet[next() % std::size(alphabet)];
    // The pattern is "a" or "ab", at times with another "a" behind it, which gives "aa" and "aba".
    // Those two can overlap themselves, and a removal can join the letters around it into a new
    // match.
    const std::string pattern = std::string("ab").substr(0, 1 + next() % 2) + (next() % 4 == 0 ? "a" : "");
    std::string expected = text;
    // This is the plain definition: remove the first match and search the whole text again. The
    // pattern has at least one character, so the text gets shorter on each pass and the loop ends.
    for (int32_t found = FindInCodedText(expected, pattern, 0); found >= 0;
         found = FindInCodedText(expected, pattern, 0)) {
      expected.erase(static_cast<size_t>(found), pattern.size());
    }
    EXPECT_EQ(RemoveEveryMatch(text, pattern), expected) << round;
  }
  // The inserted text contains the pattern, so a search that went back over it would never finish.
  EXPECT_EQ(ReplaceEveryMatch("xaxa", "a", "[a]"), "x[a]x[a]");
  // An empty pattern matches nothing and leaves the text as it was.
  EXPECT_EQ(ReplaceEveryMatch("abc", "", "z"), "abc");
}

// --- Files in a temporary game folder ---

class StringFileTest : public StringOperationTest {
 protected:
  std::vector<unsigned char> FileBytes(const std::wstring& name) {
    return TestSupport::ReadFileBytes(folder_.File(name));
  }
  void PutFile(const std::wstring& name, const std::string& bytes) {
    TestSupport::WriteFileBytes(folder_.File(name), std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }
  // Relative paths depend on the scratch folder being the current one, so tests ask this after
  // their file commands to see that none of them moved it.
  bool InsideGameFolder() const { return folder_.IsCurrent(); }

  // As a member it is built before SetUp and outlives TearDown, so derived fixtures can copy files
  // into the folder in their own SetUp.
  ScratchGameFolder folder_{L"string_files"};
};

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(StringFileTest, TextFilesAreWrittenInTheGamesEncoding) {
  struct Case {
    const char* name;
    int32_t utf8Flag;
    int32_t encoding;
    std::string text;
    std::string bytes;  // as Python encodes them, line feeds as CR LF
  };
  // Encoding 1 puts the three signature bytes in front unless the text already begins with them.
  // The character あ is E3 81 82 in UTF-8 and 82 A0 in cp932. The literals are split after the
  // signature because a following letter a would be read as one more digit of the hex escape.
  const Case cases[] = {
      {"UTF-8", 1, 0, "aあ\nb", "a\xE3\x81\x82\r\nb"},
      {"UTF-8 with its signature", 1, 1, "aあ\nb",
       "\xEF\xBB\xBF"
       "a\xE3\x81\x82\r\nb"},
      {"the signature only once", 1, 1,
       "\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},
      {"argument 4 = 2 writes as the game does", 1, 2, "aあ", "a\xE3\x81\x82"},
      {"cp932", 0, 0, "aあ\nb", "a\x82\xA0\r\nb"},
      {"cp932, argument 4 = 2", 0, 2, "aあ", "a\x82\xA0"},
  };
  for (const Case& c : cases) {
    GameBasicDataRecord.utf8Flag = c.utf8Flag;
    SetText(StringVar(1), c.text);
    // The out folder is not made by the test, so the command has to create it. The same file is
    // written in each case, and the 4 bytes of the third case after the 10 of the second show that
    // old content is replaced.
    Run(Program({FileText(StringVar(1), 6, "out/text.txt", c.encoding)}));
    EXPECT_EQ(FileBytes(L"out\\text.txt"), Bytes(c.bytes)) << c.name;
    EXPECT_EQ(ReadText(StringVar(1)), c.text) << c.name;  // the destination is not changed
  }
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(InsideGameFolder());
}

TEST_F(StringFileTest, TextFilesAreReadWithTheirEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t encoding;
    std::string text;
  };
  // With encoding 0 the bytes decide: 82 cannot begin a UTF-8 character, so the text is taken as
  // cp932 and converted for the variable. The zero-byte case needs an explicit length, since the
  // literal alone would end at the zero.
  const Case cases[] = {
      {"UTF-8", "a\xE3\x81\x82", 0, "aあ"},
      {"UTF-8 loses its signature",
       "\xEF\xBB\xBF"
       "a\xE3\x81\x82",
       0, "aあ"},
      {"cp932 found by its invalid UTF-8", "a\x82\xA0", 0, "aあ"},
      {"cp932 asked for", "a\x82\xA0", 2, "aあ"},
      {"the text ends at a zero byte", std::string("ab\0cd", 5), 1, "ab"},
  };
  for (const Case& c : cases) {
    PutFile(L"in.txt", c.bytes);
    Run(Program({FileText(StringVar(1), 5, "in.txt", c.encoding)}));
    EXPECT_EQ(ReadText(StringVar(1)), c.text) << c.name;
  }
  Run(Program({FileText(StringVar(1), 5, "missing.txt", 0)}));
  // A missing file is answered with a marker text and no error, so an event can test for it.
  EXPECT_EQ(ReadText(StringVar(1)), "<NoFile>");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(StringFileTest, Base64MatchesPython) {
  // The length has to be given because the data starts with a zero byte. Its 13 bytes are four
  // groups of three and one left over, hence 20 characters ending in two equals signs. Unlike
  // reading as text, this operation does not stop at the zero.
  PutFile(L"data.bin", std::string("\x00\xFF\x10Hello, \xE3\x81\x82", 13));
  Run(Program({FileText(StringVar(1), 14, "data.bin", 0), FileText(StringVar(2), 14, "none.bin", 0)}));
  EXPECT_EQ(ReadText(StringVar(1)), "AP8QSGVsbG8sIOOBgg==");
  EXPECT_EQ(ReadText(StringVar(2)), "<NoFile>");
}

TEST_F(StringFileTest, AFolderIsListedInTheSystemsOrder) {
  fs::create_directories(fs::path(folder_.path()) / L"list" / L"inner");
  for (const wchar_t* name : {L"list\\b.txt", L"list\\a.txt", L"list\\c d.txt"}) PutFile(name, "x");
  std::wstring expected;
  // The order of names is up to the file system, so the expected list comes from the same kind of
  // search instead of a fixed text. The inner folder is part of it, since a listing names folders
  // as well as files.
  for (const std::wstring& name : SystemFindFileNames(folder_.File(L"list\\*"))) {
    if (name == L"." || name == L"..") continue;
    expected += (expected.empty() ? L"" : L"\n") + name;
  }
  // Of these three names the second is a file and the third does not exist. Together they are
  // expected to report a single error.
  Run(Program({Text(StringVar(1), StringFlags(0, 7), "list"),
               Text(StringVar(2), StringFlags(0, 7), "list/a.txt"),
               Text(StringVar(3), StringFlags(0, 7), "nothing")}));
  EXPECT_EQ(ReadText(StringVar(1)), WideToUtf8(expected));
  EXPECT_EQ(ReadText(StringVar(2)), "<<ERROR>>");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "【文字列操作】指定されたフォルダが存在しません。");
  EXPECT_TRUE(InsideGameFolder());
}

TEST_F(StringFileTest, PathsOutsideTheGameFolderAreRefused) {
  // The list covers a drive path, a climb, a path from the drive's root, a network share with
  // mixed slashes and a bare drive. The last one enters one folder and climbs two, so it ends
  // above the game folder although it does not begin with a climb.
  const std::string paths[] = {
      "C:\\Windows\\win.ini", "../outside.txt", "\\Windows\\win.ini", "/\\host\\share\\f", "C:",
      "a/../../b.txt"};
  // A file inside the folder is the counterpart to the refusals: asking for it at the end must
  // still give 1.
  PutFile(L"in.txt", "inside");
  for (const std::string& path : paths) {
    // In this order the operations read a text, read as base64, write a text and list a folder.
    for (const int32_t operation : {5, 14, 6, 7}) {
      SetText(StringVar(1), "kept");
      Run(Program({FileText(StringVar(1), operation, path, 0)}));
      EXPECT_EQ(ReadText(StringVar(1)), "kept") << path << " operation " << operation;
    }
    for (const char* query : {"<<GET_FILE_EXIST>>", "<<GET_SOUNDTIME>>"}) {
      SetText(StringVar(1), "kept");
      Run(Program({Text(StringVar(1), StringFlags(0, 5), query + path)}));
      EXPECT_EQ(ReadText(StringVar(1)), "kept") << query << path;
    }
  }
  EXPECT_TRUE(InsideGameFolder());
  Run(Program({Text(StringVar(1), StringFlags(0, 5), "<<GET_FILE_EXIST>>in.txt"),
               Text(StringVar(2), StringFlags(0, 5), "<<GET_FILE_EXIST>>out.txt")}));
  EXPECT_EQ(ReadText(StringVar(1)), "1");
  EXPECT_EQ(ReadText(StringVar(2)), "0");
}

TEST_F(StringFileTest, TheGamesDataFilesAreNeverWritten) {
  SetText(StringVar(1), "data");
  // The two names differ in letter case, slash and extension, so the rule has to ignore case and
  // accept both separators.
  Run(Program({FileText(StringVar(1), 6, "BasicData/Game.dat", 0),
               FileText(StringVar(1), 6, "basicdata\\x.project", 0)}));
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(
      Errors()[0].first,
      "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。");
  // Not even the folder may appear, so the refusal has to come before any folder is created for
  // the output.
  EXPECT_FALSE(fs::exists(fs::path(folder_.path()) / L"BasicData"));
  EXPECT_FALSE(fs::exists(fs::path(folder_.path()) / L"basicdata"));
}

// --- Keyboard input ---

struct InputBox {
  // Holds what the replaced input services were called with. A made count of 0 means that no box
  // has been opened.
  int32_t made = 0;
  int32_t maxLength = 0;
  bool cancelAllowed = false;
  int32_t activated = 0;
  std::string startText;
};

// The services are set as plain functions that carry no data of their own, so they and the tests
// share this one static record.
InputBox& Box() {
  static InputBox box;
  return box;
}

int32_t MakeBox(int32_t maxLength, bool cancelAllowed) {
  ++Box().made;
  Box().maxLength = maxLength;
  Box().cancelAllowed = cancelAllowed;
  // The handle is an arbitrary non-zero number, which a test then expects to see passed on to
  // ActivateBox.
  return 77;
}
void ActivateBox(int32_t handle) { Box().activated = handle; }
void SetBoxText(int32_t, const std::string& text) { Box().startText = text; }

class StringInputTest : public StringOperationTest {
 protected:
  void SetUp() override {
    StringOperationTest::SetUp();
    // The static record outlives a test, so calls counted by an earlier one are cleared here.
    Box() = InputBox();
    // Only three entries of the current services are replaced. The others stay as the base fixture
    // left them.
    MediaInputServices services = GetMediaInputServices();
    services.keyInputMake = &MakeBox;
    services.keyInputActivate = &ActivateBox;
    services.keyInputSetString = &SetBoxText;
    SetMediaInputServices(services);
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 250;
  }
};

// Source 3 is the keyboard and operation 1 appends. Bit 12 allows cancelling, bit 13 starts the
// box with the current text, and the argument that otherwise names the source variable is the
// maximum length, here 8.
TEST_F(StringInputTest, TypedTextReachesTheVariableAfterThePrefix) {
  SetText(StringVar(1), "Name:");
  // Append from the keyboard, may cancel, starting with the current text.
  std::vector<EventCommand> list =
      Program({Command(122, {StringVar(1), StringFlags(3, 1) | 1 << 12 | 1 << 13, 8}), Set(Normal(1), 1)});
  CommandInterpreter interpreter;
  StartOn(interpreter, list);
  // The first frame opens the box and stops at this command. The old text is kept aside as the
  // prefix while the variable itself is emptied.
  RunFrames(interpreter, 1);
  EXPECT_EQ(Box().made, 1);
  EXPECT_EQ(Box().maxLength, 8);
  EXPECT_TRUE(Box().cancelAllowed);
  EXPECT_EQ(Box().activated, 77);
  EXPECT_EQ(Box().startText, "Name:");
  EXPECT_EQ(StringInputOpen, 1);
  EXPECT_EQ(ReadText(StringVar(1)), "");  // emptied while the box is open
  // State 1 plays a confirmed input. In the next frame the command stores prefix and typed text,
  // closes the input and lets the following command run in the same frame.
  KeyInputs().state = 1;
  KeyInputs().typed = "Ann";
  RunFrames(interpreter, 1);
  EXPECT_EQ(ReadText(StringVar(1)), "Name:Ann");
  EXPECT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(StringInputOpen, 0);
}

TEST_F(StringInputTest, ASecondInputWaitsAndLengthsFollowTheGame) {
  GameBasicDataRecord.utf8Flag = 0;
  // Plays an input that is already open elsewhere. Only one may be open at a time, so the command
  // makes no box until this goes back to 0.
  StringInputOpen = 1;
  std::vector<EventCommand> list =
      Program({Command(122, {StringVar(1), StringFlags(3, 0), 2}), Set(Normal(1), 1)});
  CommandInterpreter interpreter;
  StartOn(interpreter, list);
  RunFrames(interpreter, 2);
  EXPECT_EQ(Box().made, 0);
  EXPECT_EQ(Read(Normal(1)), 0);
  StringInputOpen = 0;
  RunFrames(interpreter, 1);
  EXPECT_EQ(Box().made, 1);
  EXPECT_EQ(Box().maxLength, 4);  // 2 x 1.5 = 3, at least 4
  EXPECT_FALSE(Box().cancelAllowed);
  // The flags have no bit 12, so the interpreter must remember that this input cannot be
  // cancelled.
  EXPECT_EQ(interpreter.stringInputNoCancel, 1);
}

}  // namespace

namespace {

// The common event of the interpreter fixtures' data_commands folder, run in a temporary game
// folder: it writes, lists and reads a text file and moves rows through a CSV file.
class DataCommandFixtureTest : public StringFileTest {
 protected:
  void SetUp() override {
    StringFileTest::SetUp();
    // Loading the fixture events switches the global data folder. The previous one is kept so that
    // TearDown can put it back before the temporary folder goes away.
    previousDataFolder_ = LoadFixtureCommonEvents(InterpreterFixtureRoot() + "data_commands", folder_.path());
  }
  void TearDown() override {
    DataFolder = previousDataFolder_;
    StringFileTest::TearDown();
  }

  std::string previousDataFolder_;
};

TEST_F(DataCommandFixtureTest, FilesAndRowsMatchWhatTheEventAsks) {
  // Gives rows 0 to 2 the values 10, 11, 12 and the texts n0, n1, n2, so that a row can be
  // recognised after it has been through the file.
  for (int32_t row = 0; row < 3; ++row) {
    ChangeableDatabase.tables[0].rows[static_cast<size_t>(row)].integers[0] = 10 + row;
    ChangeableDatabase.tables[0].rows[static_cast<size_t>(row)].texts[0] = "n" + std::to_string(row);
  }
  // The event is called by its name, carried in the command's text.
  list_ = Program({Command(300, {0, 0}, 0, {"files"})});
  StartOn(MainInterpreter(), list_);
  RunFrames(MainInterpreter(), 1);

  EXPECT_EQ(FileBytes(L"Out\\note.txt"), Bytes("\xEF\xBB\xBF"
                                               "line1\r\n\xE3\x81\x82"));
  EXPECT_EQ(ReadText(StringVar(2)), "note.txt");
  // The text comes back without the signature but keeps the CR LF of the file, so it is not byte
  // for byte what was written.
  EXPECT_EQ(ReadText(StringVar(3)), "line1\r\nあ");
  EXPECT_EQ(FileBytes(L"Out\\party.csv"), Bytes("\xEF\xBB\xBF\"\",\"\",\"\",\r\n"
                                                "10,\"n0\",7,\r\n11,\"n1\",7,\r\n12,\"n2\",7,\r\n"));
  // Rows 1 to 3 now fit the three rows of the file: row 0 keeps its 10, row 1 repeats it, and n2
  // has moved from row 2 to row 3.
  ASSERT_EQ(ChangeableDatabase.GetDatabaseDataCount(0), 4);
  EXPECT_EQ(ChangeableDatabase.tables[0].rows[0].integers[0], 10);
  EXPECT_EQ(ChangeableDatabase.tables[0].rows[1].integers[0], 10);
  EXPECT_EQ(ChangeableDatabase.tables[0].rows[3].texts[0], "n2");
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(InsideGameFolder());
}

}  // namespace

namespace {

TEST_F(StringFileTest, AFileIsReadFromInsideAnArchive) {
  std::filesystem::copy(DataTest::PathOf(InterpreterFixtureRoot() + "archived"), folder_.path(),
                        std::filesystem::copy_options::recursive);
  // No loose Data folder may exist, or the reads below could succeed without ever opening the
  // archive.
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.path()) / L"Data"));
  DiVod::Archive_SetExtensionW(L"zorv");
  DiVod::Archive_SetKeyString(nullptr);
  DiVod::Archive_SetFolderFirst(0);
  DiVod::Archive_SetUse(1);
  Run(Program({FileText(StringVar(1), 5, "Data/Text/hello.txt", 0),
               Text(StringVar(2), StringFlags(0, 5), "<<GET_FILE_EXIST>>Data/Text/hello.txt"),
               FileText(StringVar(3), 14, "Data/Text/hello.txt", 0)}));
  // The archive settings belong to the whole process, so they are switched off before the checks
  // and do not reach later tests.
  DiVod::Archive_SetUse(0);
  DiVod::Archive_TerminateLayer();
  EXPECT_EQ(ReadText(StringVar(1)), "in the archive\r\nあ");
  EXPECT_EQ(ReadText(StringVar(2)), "1");
  EXPECT_EQ(ReadText(StringVar(3)), "aW4gdGhlIGFyY2hpdmUNCuOBgg==");
}

}  // namespace

namespace {

TEST_F(StringOperationTest, APicturesSourceIsFoundByNumber) {
  // The record stands at position 0 but has number 12, so a query that took the number for a
  // position would not find it.
  PictureRecord& picture = GamePictureList.records.InsertDefault(0);
  picture.number = 12;
  picture.source = "Picture/face.png";
  // The record was put into the list directly, so the samples are rebuilt before a command looks
  // at the pictures.
  RebuildPictureSamples();
  Run(Program({Text(StringVar(1), StringFlags(0, 5), "<<GET_FILENAME_FROM_PICTURE>>12"),
               Text(StringVar(2), StringFlags(0, 5), "<<GET_FILENAME_FROM_PICTURE>>13")}));
  // The picture list is global, so it is emptied once the queries have run.
  ClearPictures(false);
  EXPECT_EQ(ReadText(StringVar(1)), "Picture/face.png");
  EXPECT_EQ(ReadText(StringVar(2)), "<<NotFound>>");
}

// The sound query loads the sound through the started library.
class StringSoundQueryTest : public StringFileTest {
 protected:
  void SetUp() override {
    StringFileTest::SetUp();
    std::filesystem::copy(DataTest::PathOf(InterpreterFixtureRoot() + "sounds"),
                          std::filesystem::path(folder_.path()) / L"Sound",
                          std::filesystem::copy_options::recursive);
    // A failed ASSERT leaves SetUp at once, but TearDown is still called. started_ then stays
    // false, and a library that did not start is not ended.
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("StringSoundQueryTest"), 0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) DiVod::Library_End();
    StringFileTest::TearDown();
  }

  bool started_ = false;
};

TEST_F(StringSoundQueryTest, TheLengthOfAWaveFileInMilliseconds) {
  Run(Program({Text(StringVar(1), StringFlags(0, 5), "<<GET_SOUNDTIME>>Sound/tone.wav"),
               Text(StringVar(2), StringFlags(0, 5), "<<GET_SOUNDTIME>>Sound/none.wav")}));
  // The length is given in milliseconds, so 1500 is one and a half seconds. A missing sound gives
  // -1 instead of the not-found text of other queries.
  EXPECT_EQ(ReadText(StringVar(1)), "1500");
  EXPECT_EQ(ReadText(StringVar(2)), "-1");
  EXPECT_TRUE(InsideGameFolder());
}

}  // namespace
