/*
 * Checks how common events get from data files and import files into the global CommonEventList,
 * and how their start conditions are evaluated. LoadCommonEvents reads a data file into the list
 * from its start, while ImportCommonEvents places records from a given index; the tests then
 * compare the list, the result and the recorded message boxes and exits. The list, the data folder
 * and the editor version are globals, which the fixture sets before each test. Recorded boxes pile
 * up until they are taken, so a loop over several files takes them on each turn.
 */
#include "engine/data/common_event_list.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/data/interpreter_services.h"
#include "tests/engine/data/data_test_support.h"

namespace {

using namespace DataTest;

// Caption of the boxes for a version that does not fit and for a broken record. An unexpected
// section byte and a missing file have captions of their own, so the caption tells the failures
// apart.
const std::wstring kErrorCaption = L"Error";

class CommonEventListTest : public DataTestBase {
 protected:
  void SetUp() override {
    DataTestBase::SetUp();
    // The list is global and outlives a test, so each test begins with one default entry. The
    // import tests count on it: they import at index 1 and expect a size of 1 after a refusal.
    CommonEventList.assign(1, CommonEvent());
  }
};

// Shared by the two files that hold the same five records in different encodings; text is the
// string in which they differ, as UTF-8 after the load. An ASSERT here leaves this function but
// not the calling test, whose later checks still run.
void ExpectSampleEvents(const std::string& text) {
  ASSERT_EQ(CommonEventList.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(CommonEventList[i].id, static_cast<int32_t>(i));  // stored 7 to 11

  const CommonEvent& full = CommonEventList[0];
  EXPECT_EQ(full.name, text);
  // The low four bits are the start kind and the next four the comparison operator, so 0x23 is
  // kind 3 with operator 2.
  EXPECT_EQ(full.trigger, 0x23);
  EXPECT_EQ(full.conditionVariable, 1600005);
  EXPECT_EQ(full.conditionValue, 6);
  EXPECT_EQ(full.settingByte1, 4);
  EXPECT_EQ(full.settingByte2, 5);
  ASSERT_EQ(full.commands.size(), 3u);
  EXPECT_EQ(full.commands[0].stringArgs, (std::vector<std::string>{text, "second"}));
  EXPECT_EQ(full.commands[1].intArgs, (std::vector<int32_t>{121, 1600000, 0, 5, 256}));
  EXPECT_EQ(full.commands[1].indent, 2);
  // The command code is the first of the intArgs, and the last command of a list holds the end
  // code.
  EXPECT_EQ(full.commands[2].intArgs, std::vector<int32_t>{kEndCommandCode});
  EXPECT_EQ(full.optionBytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(full.optionText, "options");
  ASSERT_EQ(full.labelTexts.size(), 12u);  // grown past the 11 of a new record
  EXPECT_EQ(full.labelTexts[11], "l");
  EXPECT_EQ(full.labelBytes, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(full.choiceTexts.size(), 11u);
  EXPECT_EQ(full.choiceTexts[0], (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(full.choiceTexts[2], std::vector<std::string>{text});
  ASSERT_EQ(full.choiceValues.size(), 11u);
  EXPECT_EQ(full.choiceValues[0], (std::vector<int32_t>{1, -2}));
  EXPECT_EQ(full.defaultValues, (std::vector<int32_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(full.extraValue, 77);
  ASSERT_EQ(full.selfVariableNames.size(), CommonEvent::kSelfVariableCount);
  EXPECT_EQ(full.selfVariableNames[0], "counter");
  EXPECT_EQ(full.selfVariableNames[1], text);
  EXPECT_EQ(full.extraText, "extra");
  EXPECT_EQ(full.returnText, "returns");
  EXPECT_EQ(full.returnSlot, 4);

  // Shorter records leave the later fields of a new entry at their defaults.
  const CommonEvent& optionsOnly = CommonEventList[1];
  EXPECT_EQ(optionsOnly.name, "options only");
  EXPECT_TRUE(optionsOnly.optionBytes.empty());
  EXPECT_EQ(optionsOnly.optionText, "");
  // An entry whose record stops early still has the 11 empty labels of a new record, and its
  // return slot is -1 rather than 0.
  EXPECT_EQ(optionsOnly.labelTexts.size(), 11u);
  EXPECT_EQ(optionsOnly.returnSlot, -1);
  const CommonEvent& lists = CommonEventList[2];
  EXPECT_EQ(lists.trigger, 0x62);
  EXPECT_EQ(lists.conditionVariable, 2000010);
  EXPECT_EQ(lists.selfVariableNames[0], "");
  EXPECT_EQ(CommonEventList[3].selfVariableNames[0], "only");
  EXPECT_EQ(CommonEventList[3].extraText, "");
  EXPECT_EQ(CommonEventList[4].extraText, "kept");
  EXPECT_EQ(CommonEventList[4].returnText, "");
}

TEST_F(CommonEventListTest, ReadsScrambledCodePageFile) {
  // The fixture's CharsetIndex selects code page 932, so the name has to come out converted to
  // UTF-8. The empty list of exits shows that the sum check passed after descrambling.
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent_cp932.dat"), 1);
  ExpectSampleEvents(kJapaneseText);
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
  EXPECT_TRUE(RecordedExits().empty());
}

TEST_F(CommonEventListTest, ReadsPlainUtf8File) {
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  ExpectSampleEvents("Greeting");
}

// Loading over a list does not clear it first. Seven entries shrink to the five of the file, and
// entry 1, whose record ends before the extra text and the return slot, keeps "old" and 9, while
// entry 0 has its slot overwritten with 4.
TEST_F(CommonEventListTest, ExistingEntriesKeepWhatTheirRecordDoesNotHold) {
  ResizeCommonEventList(7);
  for (CommonEvent& entry : CommonEventList) {
    entry.extraText = "old";
    entry.returnSlot = 9;
    entry.labelTexts.assign(3, "old label");
  }
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
  ASSERT_EQ(CommonEventList.size(), 5u);
  EXPECT_EQ(CommonEventList[1].extraText, "old");
  EXPECT_EQ(CommonEventList[1].returnSlot, 9);
  EXPECT_EQ(CommonEventList[1].labelTexts, std::vector<std::string>(11));  // reset by every record
  EXPECT_EQ(CommonEventList[0].returnSlot, 4);
}

TEST_F(CommonEventListTest, FileVersionMustFitTheEditorVersion) {
  struct Case {
    const char* file;
    int32_t editorVersion;
    int32_t result;
    bool message;
  };
  // The rows sit on the edges of the editor versions that refuse older files: 19999 and 24400
  // still load, 20000 and 24399 do not. A version 91 file and a bad end byte fail without a box
  // even at editor version 0, so a result of 0 does not imply a message.
  const Case cases[] = {
      {"BasicData/CommonEvent_version_8f.dat", 0, 1, false},
      {"BasicData/CommonEvent_version_8f.dat", 19999, 1, false},
      {"BasicData/CommonEvent_version_8f.dat", 24400, 1, false},
      {"BasicData/CommonEvent_version_8f.dat", 20000, 0, true},
      {"BasicData/CommonEvent_version_90.dat", 20000, 0, true},
      {"BasicData/CommonEvent_version_90.dat", 24399, 0, true},
      {"BasicData/CommonEvent.dat", 20000, 1, false},
      {"BasicData/CommonEvent_version_91.dat", 0, 0, false},
      {"BasicData/CommonEvent_bad_end.dat", 0, 0, false},
  };
  for (const Case& c : cases) {
    GameEditorVersion = c.editorVersion;
    EXPECT_EQ(LoadCommonEvents(c.file), c.result) << c.file << " " << c.editorVersion;
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    // ASSERT rather than EXPECT, because boxes[0] is read next and must exist.
    ASSERT_EQ(boxes.size(), c.message ? 1u : 0u) << c.file;
    if (c.message) {
      EXPECT_EQ(boxes[0].caption, kErrorCaption);
      EXPECT_EQ(boxes[0].type, 0x1000u);  // system modal
    }
  }
}

TEST_F(CommonEventListTest, BrokenRecordsFailTheLoadNamingThePath) {
  for (const char* file : {"BasicData/CommonEvent_bad_record.dat", "BasicData/CommonEvent_no_commands.dat"}) {
    EXPECT_EQ(LoadCommonEvents(file), 0) << file;
    const auto boxes = TestSupport::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << file;
    // The box names the full path, made of the data folder and the relative name, not just the
    // name passed in.
    EXPECT_NE(boxes[0].text.find(Utf8ToWide(DataFolder + file)), std::wstring::npos);
    EXPECT_EQ(boxes[0].caption, kErrorCaption);
  }
  // Three records, the second broken: the list holds the records read up to the broken one,
  // from a shorter list and from a longer one alike, and nothing of the earlier list beyond them
  // (memory follows the records the file holds, not the count it declares).
  for (const size_t before : {size_t{1}, size_t{6}}) {
    ResizeCommonEventList(static_cast<int32_t>(before));
    for (CommonEvent& entry : CommonEventList) entry.name = "earlier";
    EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent_bad_record.dat"), 0);
    TestSupport::TakeRecordedMessageBoxes();
    // Two entries: the good record and the broken one, whose entry was already made when reading
    // failed. Coming from six entries, the other four are gone.
    ASSERT_EQ(CommonEventList.size(), 2u) << "from a list of " << before;
    EXPECT_EQ(CommonEventList[0].name, "good");
  }
  // A record that holds no command empties its entry's commands before it fails the load: none
  // of an earlier load's commands stay under the broken record's name.
  ResizeCommonEventList(1);
  // Stale commands are planted so that the check for an empty list can fail; a fresh entry would
  // not show whether the loader cleared it.
  CommonEventList[0].commands.resize(3);
  CommonEventList[0].commands[0].intArgs = {101};
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent_no_commands.dat"), 0);
  TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(CommonEventList.size(), 1u);
  EXPECT_EQ(CommonEventList[0].name, "empty");
  EXPECT_TRUE(CommonEventList[0].commands.empty());
}

TEST_F(CommonEventListTest, UnexpectedSectionByteIsReportedAndReadingGoesOn) {
  // Unlike a broken record, this one reports a box and still gives 1. The record named "after"
  // proves that the reader kept its place in the file.
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent_odd_section.dat"), 1);
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"\u8AAD\u307F\u8FBC\u307F\u5931\u6557");  // 読み込み失敗
  ASSERT_EQ(CommonEventList.size(), 2u);
  EXPECT_EQ(CommonEventList[1].name, "after");
}

TEST_F(CommonEventListTest, MissingFileIsReported) {
  EXPECT_EQ(LoadCommonEvents("BasicData/absent.dat"), 0);
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"\u8AAD\u307F\u8FBC\u307F\u30A8\u30E9\u30FC");  // 読み込みエラー
}

TEST_F(CommonEventListTest, WrongSumRenamesTheFileAndEnds) {
  TempFolder folder;
  DataFolder = folder.Text();
  // The loader renames a file whose sum is wrong, so it works on a copy in a temporary folder and
  // the fixture stays in place.
  WriteBytes(PathOf(folder.Text() + "BasicData/CommonEvent.dat"),
             ReadBytes(FixturePath("Data/BasicData/CommonEvent_wrong_sum.dat")));
  EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 0);
  // The exit function is replaced by a recorder that returns, which is why the load can still hand
  // back 0 here.
  EXPECT_EQ(RecordedExits(), std::vector<int>{1});
  EXPECT_TRUE(fs::exists(PathOf(folder.Text() + "BasicData/CommonEvent.dat.broken")));
}

TEST_F(CommonEventListTest, FileCutAtEveryLengthIsRefused) {
  TempFolder folder;
  DataFolder = folder.Text();
  for (const char* fixture : {"Data/BasicData/CommonEvent.dat", "Data/BasicData/CommonEvent_cp932.dat"}) {
    const std::vector<uint8_t> bytes = ReadBytes(FixturePath(fixture));
    // The length stops one short of the full size, so each turn is a true prefix, starting with an
    // empty file. The file is written anew each time, and the boxes are dropped since only the
    // result matters.
    for (size_t length = 0; length < bytes.size(); ++length) {
      WriteBytes(PathOf(folder.Text() + "cut.dat"),
                 std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
      EXPECT_EQ(LoadCommonEvents("cut.dat"), 0) << fixture << " " << length;
      TestSupport::TakeRecordedMessageBoxes();
    }
  }
}

TEST_F(CommonEventListTest, ResizedListHoldsEndedCommandListsAndIndexIds) {
  // Growing from one entry to four gives each entry its index as id and a closing end command, so
  // calling back() on the commands is valid even for an event that was never loaded.
  ResizeCommonEventList(4);
  ASSERT_EQ(CommonEventList.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(CommonEventList[i].id, static_cast<int32_t>(i));
    EXPECT_EQ(CommonEventList[i].commands.back().intArgs[0], kEndCommandCode);
  }
  ResizeCommonEventList(2);
  EXPECT_EQ(CommonEventList.size(), 2u);
}

TEST_F(CommonEventListTest, ImportAppendsRecordsAndGrowsTheList) {
  ResizeCommonEventList(5);
  // The start index may lie past the end: with 5 entries and a start of 10, entries 5 to 9 are
  // filled in blank, the three records take 10 to 12, and the size becomes 13. The result is the
  // number of records taken.
  EXPECT_EQ(ImportCommonEvents(FixtureRoot() + "Import/utf8.common", 10), 3);
  ASSERT_EQ(CommonEventList.size(), 13u);
  for (size_t i = 5; i < 10; ++i) {
    EXPECT_EQ(CommonEventList[i].id, static_cast<int32_t>(i));
    EXPECT_EQ(CommonEventList[i].name, "");
    EXPECT_EQ(CommonEventList[i].commands.back().intArgs[0], kEndCommandCode);
  }
  EXPECT_EQ(CommonEventList[10].name, "first");
  EXPECT_EQ(CommonEventList[10].id, 10);
  EXPECT_EQ(CommonEventList[10].commands[0].stringArgs, std::vector<std::string>{"from a file"});
  EXPECT_EQ(CommonEventList[12].name, "third");

  EXPECT_EQ(ImportCommonEvents(FixtureRoot() + "Import/cp932.common", 13), 2);
  EXPECT_EQ(CommonEventList[13].name, kJapaneseName);
}

TEST_F(CommonEventListTest, ImportRefusesForeignAndMissingFiles) {
  // A refused file gives -1, apart from a count of records, and leaves both the list and the
  // message boxes untouched. The caller has to report it.
  EXPECT_EQ(ImportCommonEvents(FixtureRoot() + "Import/bad_magic.common", 1), -1);
  EXPECT_EQ(ImportCommonEvents(FixtureRoot() + "Import/absent.common", 1), -1);
  EXPECT_EQ(CommonEventList.size(), 1u);
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

// A damaged record ends the import: the records before it stay, it and the rest are dropped.
TEST_F(CommonEventListTest, ImportStopsAtTheFirstDamagedRecord) {
  // The damaged second record adds no entry, unlike in LoadCommonEvents, where the broken record's
  // entry stays in the list.
  EXPECT_EQ(ImportCommonEvents(FixtureRoot() + "Import/bad_second.common", 1), 1);
  ASSERT_EQ(CommonEventList.size(), 2u);
  EXPECT_EQ(CommonEventList[1].name, "good");
  EXPECT_EQ(ImportCommonEvents(FixtureRoot() + "Import/cut.common", 2), 1);
  ASSERT_EQ(CommonEventList.size(), 3u);
  EXPECT_EQ(CommonEventList[2].name, "whole");
  // Over existing entries a damaged record leaves the entry as it was.
  CommonEventList[2].name = "kept";
  EXPECT_EQ(ImportCommonEvents(FixtureRoot() + "Import/bad_second.common", 1), 1);
  EXPECT_EQ(CommonEventList[2].name, "kept");
  EXPECT_EQ(CommonEventList.size(), 3u);
}

TEST_F(CommonEventListTest, ImportCutAtEveryLengthTakesOnlyWholeRecords) {
  TempFolder folder;
  const std::vector<uint8_t> bytes = ReadBytes(FixturePath("Import/utf8.common"));
  const std::string path = folder.Text() + "cut.common";
  // Starts at the lowest possible result, so the first comparison with the previous turn holds.
  int32_t previous = -1;
  for (size_t length = 0; length < bytes.size(); ++length) {
    // Reset on each turn, so that the size below reflects this import alone: one entry plus the
    // records taken, with -1 counted as none.
    CommonEventList.assign(1, CommonEvent());
    WriteBytes(PathOf(path), std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
    const int32_t imported = ImportCommonEvents(path, 1);
    EXPECT_LT(imported, 3) << length;
    EXPECT_GE(imported, previous) << length;  // more bytes never import fewer records
    EXPECT_EQ(CommonEventList.size(), static_cast<size_t>(1 + std::max(imported, 0))) << length;
    previous = imported;
  }
  // The last turn lacks a single byte of the file's three records, which costs the third and
  // leaves two.
  EXPECT_EQ(previous, 2);
}

// Stands in for the game's variables, keyed by call id. The map is static and is not cleared
// between tests.
std::map<int32_t, int32_t>& Variables() {
  static std::map<int32_t, int32_t> values;
  return values;
}

// A plain function, since the services take a function pointer. An id that was not set reads as 0.
int32_t ReadTestVariable(int32_t callId) {
  const auto found = Variables().find(callId);
  return found == Variables().end() ? 0 : found->second;
}

TEST_F(CommonEventListTest, ParallelEventsRunByStartKindAndCondition) {
  // The services are global, so the earlier ones are put back at the end. The checks between are
  // EXPECT, because a failed ASSERT would return before the restoring.
  const InterpreterServices previous = SetInterpreterServices({&ReadTestVariable, nullptr});
  ResizeCommonEventList(4);
  CommonEventList[1].trigger = 0x03;
  CommonEventList[2].trigger = 0x62;  // kind 2, operator 6 (all bits)
  CommonEventList[2].conditionVariable = 2000001;
  CommonEventList[2].conditionValue = 6;
  CommonEventList[3].trigger = 0x22;  // kind 2, equal, on its own self variable 7
  CommonEventList[3].conditionVariable = 1600007;
  CommonEventList[3].conditionValue = 1;
  CommonEventList[0].trigger = 0x01;
  EXPECT_FALSE(CommonEventShouldRun(0));
  EXPECT_TRUE(CommonEventShouldRun(1));
  // Each value contains both bits of 6 (binary 110), so the condition holds; 4 (binary 100) lacks
  // one of them and fails below.
  for (int32_t value : {6, 7, 14, 15}) {
    Variables()[2000001] = value;
    EXPECT_TRUE(CommonEventShouldRun(2)) << value;
  }
  Variables()[2000001] = 4;
  EXPECT_FALSE(CommonEventShouldRun(2));
  // A self variable is read under the event's own id: 1600007 in event 3 becomes 15000000 + 3 *
  // 100 + 7 = 15000307.
  Variables()[15000307] = 1;
  EXPECT_TRUE(CommonEventShouldRun(3));
  CommonEventList[3].trigger = 0x72;  // operator 7 never holds
  EXPECT_FALSE(CommonEventShouldRun(3));
  // The list has entries 0 to 3, so index 4 is out of range and gives false.
  EXPECT_FALSE(CommonEventShouldRun(4));
  SetInterpreterServices(previous);
}

}  // namespace
