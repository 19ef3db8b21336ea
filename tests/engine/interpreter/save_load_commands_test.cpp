/*
 * Checks the save commands: 220 for whole saves, 221 to read one variable from a save and 222 to
 * write one. The fixture replaces the save services with recorders, which note their arguments in
 * Calls() and give fixed answers, so no recorder touches a file. The tests run commands and
 * compare the recorded calls, the variables and StateReloadFlag. A load has two steps: the command
 * asks whether the save loads, and the next BeginFrame reads it and starts the transition.
 */
#include "engine/interpreter/save_load_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interpreter/save_services.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

// What the save services were asked.
struct SaveCall {
  // The recorders fill these fields by position in braces, so their order matters. Fields left out
  // keep the defaults given here, as with the bare "transition" entry.
  std::string what;
  int32_t slot = 0;
  std::string name = "";
  int32_t variable = 0;
  std::string value = "";
  bool applyNow = false;
  bool replay = false;
};

// The recorders are plain functions without access to the fixture, so the list they share is
// static. SetUp empties it for each test.
std::vector<SaveCall>& Calls() {
  static std::vector<SaveCall> calls;
  return calls;
}

// The answer given both when a save is checked and when it is read; SetUp sets it back to true.
bool loadSucceeds = true;

bool RecordWrite(int32_t slot, bool, const std::string& name) {
  Calls().push_back({"write", slot, name});
  return true;
}

bool RecordRead(int32_t slot, bool applyNow, bool replay, const std::string& name) {
  Calls().push_back({"read", slot, name, 0, "", applyNow, replay});
  return loadSucceeds;
}

bool RecordLoads(int32_t slot, const std::string& name) {
  Calls().push_back({"loads", slot, name});
  return loadSucceeds;
}

int32_t RecordReadVariable(int32_t slot, int32_t variable, const std::string& name) {
  // Noted before the fixed answer is returned, so a test can check both the request and the value
  // that reaches the variable.
  Calls().push_back({"readInt", slot, name, variable});
  return 4321;
}

std::string RecordReadString(int32_t slot, int32_t variable, const std::string& name) {
  Calls().push_back({"readText", slot, name, variable});
  return "saved text";
}

void RecordWriteVariable(int32_t slot, int32_t variable, int32_t value, const std::string& name) {
  // The number is kept as text, so that one field serves both kinds of variable.
  Calls().push_back({"writeInt", slot, name, variable, std::to_string(value)});
}

void RecordWriteString(int32_t slot, int32_t variable, const std::string& text, const std::string& name) {
  Calls().push_back({"writeText", slot, name, variable, text});
}

bool RecordTransition() {
  Calls().push_back({"transition"});
  return true;
}

class SaveLoadCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    Calls().clear();
    loadSucceeds = true;
    SaveServices services;
    services.writeSaveFile = &RecordWrite;
    services.readSaveFile = &RecordRead;
    services.readSaveVariable = &RecordReadVariable;
    services.readSaveString = &RecordReadString;
    services.writeSaveVariable = &RecordWriteVariable;
    services.writeSaveString = &RecordWriteString;
    services.startTransition = &RecordTransition;
    services.saveFileLoads = &RecordLoads;
    // SetSaveServices hands back the services it replaces. They are kept so that TearDown can
    // restore them for other tests.
    previous_ = SetSaveServices(services);
  }
  void TearDown() override {
    SetSaveServices(previous_);
    InterpreterTest::TearDown();
  }

  SaveServices previous_;
};

TEST_F(SaveLoadCommandsTest, TheSlotOrFileIsChosenAndCleaned) {
  struct Case {
    const char* name;
    std::string fileText;  // the string variable's text; empty: argument 2 is the number 3
    int32_t slot;
    std::string file;
  };
  // A number selects a slot of the base name; a text becomes the file name itself, with slot 0.
  // The third text holds two real backslashes, written as four in the literal.
  const Case cases[] = {
      {"a number is a slot of the base name", "", 3, "Save/SaveData"},
      {"a file name from a variable is slot 0", "Save/Mine.sav", 0, "Save/Mine.sav"},
      {"a doubled backslash becomes one", "Save\\\\Mine.sav", 0, "Save\\Mine.sav"},
      {"a backslash run becomes a backslash", "Save\x01\x02\x01Mine.sav", 0, "Save\\Mine.sav"},
  };
  for (const Case& c : cases) {
    Calls().clear();
    GameVariableStore.WriteStringVariable(StringVar(1), nullptr, c.fileText);
    // An empty text marks the case that passes the number 3 itself instead of a string variable.
    const int32_t source = c.fileText.empty() ? 3 : StringVar(1);
    Run(Program({Command(220, {0, source})}));
    ASSERT_EQ(Calls().size(), 1u) << c.name;
    EXPECT_EQ(Calls()[0].what, "write") << c.name;
    EXPECT_EQ(Calls()[0].slot, c.slot) << c.name;
    EXPECT_EQ(Calls()[0].name, c.file) << c.name;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SaveLoadCommandsTest, NamesOutsideTheGameFolderAreRefused) {
  // Covers a step to the parent folder, a drive letter, a leading backslash and a host path that
  // begins with a slash. Each name goes through all three commands, hence three errors and no call
  // to a service.
  for (const std::string name : {"../x", "C:\\save.sav", "\\Windows\\x.sav", "/\\host\\share\\f"}) {
    GameVariableStore.WriteStringVariable(StringVar(1), nullptr, name);
    Run(Program({Command(220, {0, StringVar(1)}), Command(221, {Normal(1), StringVar(1), 5}),
                 Command(222, {Normal(1), StringVar(1), 5})}));
    EXPECT_TRUE(Calls().empty()) << name;
    ASSERT_EQ(Errors().size(), 3u) << name;
    EXPECT_EQ(Errors()[0].first,
              "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(Errors()[0].second, name);
    Errors().clear();
  }
}

TEST_F(SaveLoadCommandsTest, OtherOperationsDoNothing) {
  // 5 and -1 lie on either side of the operations 0, 1 and 2 that the other tests use.
  Run(Program({Command(220, {5, 3}), Command(220, {-1, 3})}));
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(StateReloadFlag);
}

TEST_F(SaveLoadCommandsTest, SingleVariablesAreReadAndWrittenByKind) {
  GameVariableStore.WriteIntVariable(Normal(2), 7);  // the indirect variable number
  GameVariableStore.WriteIntVariable(Normal(3), 99);
  GameVariableStore.WriteStringVariable(StringVar(4), nullptr, "to save");
  // The kind of the first argument picks the number or the text service. The third argument is the
  // number of the variable in the save; with a fourth argument of 1 it is read from a variable
  // instead, so Normal(2) with value 7 asks for variable 7.
  Run(Program({Command(221, {Normal(1), 3, 5}), Command(221, {StringVar(1), 3, Normal(2), 1}),
               Command(222, {Normal(3), 2, 6}), Command(222, {StringVar(4), 2, 6, 0})}));
  ASSERT_EQ(Calls().size(), 4u);
  EXPECT_EQ(Read(Normal(1)), 4321);
  EXPECT_EQ(Calls()[0].what, "readInt");
  EXPECT_EQ(Calls()[0].variable, 5);
  EXPECT_EQ(ReadText(StringVar(1)), "saved text");
  EXPECT_EQ(Calls()[1].variable, 7);
  EXPECT_EQ(Calls()[2].what, "writeInt");
  EXPECT_EQ(Calls()[2].slot, 2);
  EXPECT_EQ(Calls()[2].value, "99");
  EXPECT_EQ(Calls()[3].what, "writeText");
  EXPECT_EQ(Calls()[3].value, "to save");
  EXPECT_EQ(Calls()[3].name, "Save/SaveData");
}

TEST_F(SaveLoadCommandsTest, ALoadFromACalledCommonEventIsAppliedAtTheNextFrame) {
  // The Set after the load, and the one in the calling event, show whether anything runs on after
  // the load was accepted.
  SetCommonEvent(1, {Command(220, {1, 4}), Set(Normal(1), 1)});
  std::vector<EventCommand> list = Program({CallCommon(1), Set(Normal(2), 2)});
  StartOn(MainInterpreter(), list);
  RunFrames(MainInterpreter(), 1);
  // The save was checked, not applied, while the interpreters ran; every interpreter stopped.
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].what, "loads");
  EXPECT_EQ(Calls()[0].slot, 4);
  EXPECT_TRUE(StateReloadFlag);
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(Read(Normal(2)), 0);

  Calls().clear();
  // The start of the next frame does the real read, with applyNow set, and then the transition.
  // The main interpreter loses its commands here, so the caller's Set does not run later either.
  BeginFrame();
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].what, "read");
  EXPECT_EQ(Calls()[0].slot, 4);
  EXPECT_TRUE(Calls()[0].applyNow);
  EXPECT_FALSE(Calls()[0].replay);
  EXPECT_EQ(Calls()[1].what, "transition");
  EXPECT_FALSE(MainInterpreter().commands);
  RunFrames(MainInterpreter(), 1);
  EXPECT_EQ(Read(Normal(2)), 0);
}

// A save that cannot be read is no load: the event goes on after the command in the same frame,
// and so does every other interpreter.
TEST_F(SaveLoadCommandsTest, AFailedLoadLeavesTheFrameToEveryInterpreter) {
  loadSucceeds = false;
  std::vector<EventCommand> loader = Program({Command(220, {1, 4}), Set(Normal(2), 2)});
  std::vector<EventCommand> other = Program({Set(Normal(3), 3)});
  CommandInterpreter otherInterpreter;
  StartOn(MainInterpreter(), loader);
  StartOn(otherInterpreter, other);
  // One frame begins for both interpreters, which then run by hand in turn. If the failed load had
  // set the reload flag, the second one would have been stopped in this frame.
  BeginFrame();
  RunInterpreterFrame(MainInterpreter());
  EXPECT_FALSE(StateReloadFlag);
  RunInterpreterFrame(otherInterpreter);
  EXPECT_EQ(Read(Normal(2)), 2);
  EXPECT_EQ(Read(Normal(3)), 3);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].what, "loads");
  BeginFrame();
  EXPECT_EQ(Calls().size(), 1u) << "nothing is left to load at the next frame";
}

TEST_F(SaveLoadCommandsTest, TheReplayOperationSetsTheReplayFlags) {
  Run(Program({Command(220, {2, 6})}));
  ASSERT_EQ(Calls().size(), 1u);
  // This operation reads the save at once, without the "loads" check. It asks for a replay and not
  // for the state to be applied, yet it still raises the reload flag.
  EXPECT_EQ(Calls()[0].what, "read");
  EXPECT_EQ(Calls()[0].slot, 6);
  EXPECT_FALSE(Calls()[0].applyNow);
  EXPECT_TRUE(Calls()[0].replay);
  EXPECT_TRUE(StateReloadFlag);
}

TEST_F(SaveLoadCommandsTest, WithoutSaveServicesEverySaveIsAbsent) {
  // Replaces the recorders with services that have no functions set. previous_ is untouched, so
  // TearDown still restores the right ones.
  SetSaveServices(SaveServices());
  // Both targets start with a value, so that the 0 and the empty text below show that the reads
  // did store something.
  GameVariableStore.WriteIntVariable(Normal(1), 8);
  GameVariableStore.WriteStringVariable(StringVar(1), nullptr, "before");
  std::vector<EventCommand> list =
      Program({Command(220, {0, 3}), Command(220, {1, 3}), Command(221, {Normal(1), 3, 5}),
               Command(221, {StringVar(1), 3, 5}), Set(Normal(2), 2)});
  StartOn(MainInterpreter(), list);
  RunFrames(MainInterpreter(), 3);
  EXPECT_EQ(Read(Normal(1)), 0);
  EXPECT_EQ(ReadText(StringVar(1)), "");
  EXPECT_EQ(Read(Normal(2)), 2);  // the failed load went on after the command
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
