// Random structured programs run as a common event twice, once as written and once precompiled:
// both runs must leave the same variables behind.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"

namespace {

using namespace InterpreterHarness;

// The runner starts as this same event, so the self variables a program names resolve to the ones
// RunProgram presets and collects.
constexpr int32_t kProgramEvent = 2;
constexpr int32_t kVariables = 12;
constexpr int32_t kSelfSlots = 5;  // integer self variables 0 .. 4
// Lies above the 12 variables that random operations may write, so no generated store can disturb
// a loop counter.
constexpr int32_t kLoopCounterBase = 50;

// Builds random but well-formed command lists by recursive descent. Every program ends, because
// loops have a bound of their own and jumps lead only forward.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(uint32_t seed) : random_(seed) {}

  std::vector<EventCommand> Generate() {
    // The lists and counters start afresh, but random_ carries on, so successive calls give
    // different programs while the whole sequence still follows from the seed.
    commands_.clear();
    pendingLabels_.clear();
    labelCount_ = 0;
    loopDepth_ = 0;
    Block(0, 3);
    // These labels stand after everything else at indent 0, so a jump to one of them leaves all
    // enclosing loops and branches and finishes the program.
    for (const std::string& label : pendingLabels_) commands_.push_back(Label(label, 0));
    return commands_;
  }

 private:
  // Both bounds are included. The standard fixes the numbers of mt19937 but not the mapping done
  // by the distribution, so a seed may give other programs with another standard library.
  int32_t Pick(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random_);
  }
  bool Chance(int32_t percent) { return Pick(0, 99) < percent; }

  // A variable the program reads or writes: a normal variable or a self variable of the event.
  int32_t Variable() {
    return Chance(70) ? Normal(Pick(0, kVariables - 1)) : ThisCommonSelf(Pick(0, kSelfSlots - 1));
  }

  // An operand: a small or large literal (large ones need the plain flag) or a variable.
  int32_t Operand(bool& plain) {
    plain = false;
    switch (Pick(0, 5)) {
      case 0:
        return Pick(-5, 5);
      case 1:
        // Stays below one million in size, so these literals go without the plain flag.
        return Pick(-999999, 999999);
      case 2:
        plain = true;
        return Chance(50) ? 1500000000 : -2000000000;
      case 3:
        return 0;
      // Catches two of the six draws, so about a third of the operands are variables.
      default:
        return Variable();
    }
  }

  void VariableOperation(int32_t indent) {
    bool plainA = false;
    bool plainB = false;
    const int32_t a = Operand(plainA);
    const int32_t b = Operand(plainB);
    // Two fields share this word: 0 to 7 from bit 8 and 0 to 6 from bit 12. Drawing 3 and 2 gives
    // 0x300 | 0x2000 = 0x2300. The line below replaces both fields, so the plain and clamp bits
    // must be added after it.
    int32_t flags = Pick(0, 7) << 8 | Pick(0, 6) << 12;
    if (Chance(15)) flags = Pick(0, 11) << 8 | Pick(0, 4) << 12;  // angles, sines, absolute values
    if (plainA) flags |= 0x4;
    if (plainB) flags |= 0x8;
    if (Chance(10)) flags |= 0x1;  // clamped
    std::vector<int32_t> args = {Variable(), a, b, flags};
    if (Chance(10)) {
      // The highest start is 8 and the highest extra is 3, so a range ends at variable 11 at the
      // latest and never reaches the loop counters.
      args[0] = Normal(Pick(0, kVariables - 4));
      args.push_back(Pick(0, 3));
      args[3] |= 0x10000;  // a range of targets
    }
    commands_.push_back(Command(121, args, indent));
  }

  void Condition(int32_t indent, int32_t depth) {
    const int32_t count = Pick(1, 3);
    std::vector<int32_t> args = {count};
    for (int32_t i = 0; i < count; ++i) {
      bool plain = false;
      int32_t right = Operand(plain);
      // A right side that happens to be a variable number is then marked as a plain number too, so
      // the same value is tried in both readings.
      const bool literalRight = Chance(30);
      args.push_back(Variable());
      args.push_back(right);
      // Each condition adds three arguments after the count: left variable, right side, and the
      // comparison with its 0x10 mark. Two conditions thus give 1 + 2 * 3 = 7 arguments.
      args.push_back(Pick(0, 6) | (literalRight || plain ? 0x10 : 0));
    }
    commands_.push_back(Command(111, args, indent));
    for (int32_t i = 1; i <= count; ++i) {
      // Skips the body along with the header, so with three conditions the list may hold only
      // cases 1 and 3, or none at all.
      if (Chance(25)) continue;  // a case without its header
      commands_.push_back(CaseHeader(i, indent));
      Block(indent + 1, depth - 1);
    }
    if (Chance(50)) {
      commands_.push_back(Else(indent));
      Block(indent + 1, depth - 1);
    }
    commands_.push_back(BranchEnd(indent));
  }

  void CountedLoop(int32_t indent, int32_t depth) {
    commands_.push_back(LoopCount(Pick(0, 3), indent));
    // Lets Block draw break and continue commands while the body is built; it must be taken back
    // afterwards, or they could appear outside a loop.
    ++loopDepth_;
    Block(indent + 1, depth - 1);
    --loopDepth_;
    commands_.push_back(LoopEnd(indent));
  }

  // An endless loop that a counter of its own ends after a few passes.
  void EndlessLoop(int32_t indent, int32_t depth) {
    // One counter per nesting level, so an inner loop never resets an outer one.
    const int32_t counter = Normal(kLoopCounterBase + loopDepth_);
    // Set right before the loop, so when an outer loop comes round again the inner one counts from
    // 0 once more.
    commands_.push_back(Set(counter, 0, indent));
    commands_.push_back(LoopForever(indent));
    ++loopDepth_;
    // Counting and testing come before the random body. A continue command drawn in the body
    // returns to the loop's start and so cannot skip the exit.
    commands_.push_back(Add(counter, 1, indent + 1));
    commands_.push_back(IfNumber(counter, 1, Pick(1, 4), indent + 1));
    commands_.push_back(CaseHeader(1, indent + 1));
    commands_.push_back(Break(indent + 2));
    commands_.push_back(BranchEnd(indent + 1));
    Block(indent + 1, depth - 1);
    --loopDepth_;
    commands_.push_back(LoopEnd(indent));
  }

  // Fills one nesting level with 1 to 6 random pieces. Nested pieces call back with depth - 1, and
  // at depth 0 only kinds 0 to 4 are drawn, which open no further block, so the recursion ends.
  void Block(int32_t indent, int32_t depth) {
    const int32_t length = Pick(1, 6);
    std::vector<std::string> labelsHere;
    for (int32_t i = 0; i < length; ++i) {
      const int32_t kind = depth > 0 ? Pick(0, 11) : Pick(0, 4);
      switch (kind) {
        case 0:
        case 1:
        case 2:
          VariableOperation(indent);
          break;
        case 3:
          for (int32_t run = Pick(1, 3); run > 0; --run) commands_.push_back(Comment("note", indent));
          break;
        case 4:
          // Outside a loop, or in the other 60 percent of draws, this kind falls back to a
          // variable operation.
          if (loopDepth_ > 0 && Chance(40)) {
            commands_.push_back(Chance(50) ? ContinueLoop(indent) : Break(indent));
          } else {
            VariableOperation(indent);
          }
          break;
        case 5:
        case 6:
        case 7:
          Condition(indent, depth);
          break;
        case 8:
        case 9:
          CountedLoop(indent, depth);
          break;
        case 10:
          EndlessLoop(indent, depth);
          break;
        default: {
          // A jump forward to the end of this block or of the whole program.
          const std::string label = "L" + std::to_string(labelCount_++);
          commands_.push_back(Jump(label, indent));
          if (Chance(50)) {
            labelsHere.push_back(label);
          } else {
            pendingLabels_.push_back(label);
          }
          break;
        }
      }
    }
    // Emitted after the last piece, so a jump from this block goes forward past its remaining
    // commands and can form no loop of its own.
    for (const std::string& label : labelsHere) commands_.push_back(Label(label, indent));
  }

  std::mt19937 random_;
  std::vector<EventCommand> commands_;
  std::vector<std::string> pendingLabels_;
  int32_t labelCount_ = 0;
  int32_t loopDepth_ = 0;
};

// What a run leaves for comparison. It holds copies, because the next run rebuilds the world they
// were taken from.
struct RunResult {
  std::vector<int32_t> normals;
  std::vector<int32_t> selfs;
  size_t errors = 0;
  bool ended = false;
};

// Runs the common event as a parallel runner would, from a fixed start state, until it ends.
RunResult RunProgram(const std::vector<EventCommand>& program, bool precompiled) {
  BuildInterpreterWorld(4);
  SetCommonEvent(kProgramEvent, program);
  // The start values run from -20 to 57 here and from 3 down to -1 in the self slots, so programs
  // meet negative, zero and positive operands from the first command.
  for (int32_t i = 0; i < kVariables; ++i) GameVariableStore.WriteIntVariable(Normal(i), i * 7 - 20);
  for (int32_t slot = 0; slot < kSelfSlots; ++slot) {
    GameVariableStore.WriteIntVariable(CommonSelfVariableId(kProgramEvent, slot), 3 - slot);
  }
  // Must follow SetCommonEvent, as it works on the stored command lists and not on the program
  // passed in.
  if (precompiled) PrecompileCommonEvents();
  EngineRandom(2, 4242);

  CommandInterpreter runner;
  runner.StartRun(CommandListRef::CommonEvent(kProgramEvent), -1, kProgramEvent);
  RunResult result;
  // An empty command reference marks the end of the run. The limit of ten frames keeps a program
  // that does not finish from hanging the test; it shows up as ended being false.
  for (int32_t frame = 0; frame < 10 && runner.commands; ++frame) RunFrames(runner, 1);
  result.ended = !runner.commands;
  // Takes the whole lists, not only the slots that programs draw from, so a stray store elsewhere
  // in them also counts as a difference.
  result.normals = GameVariableStore.numberedLists[0];
  result.selfs = GameVariableStore.commonSelfInts[kProgramEvent];
  result.errors = Errors().size();
  return result;
}

// Lists a failing program for the failure message, one command per line with its line number,
// indentation and arguments. The command number itself is not printed.
std::string DescribeProgram(const std::vector<EventCommand>& program) {
  std::string text;
  for (size_t line = 0; line < program.size(); ++line) {
    const EventCommand& command = program[line];
    text += std::to_string(line) + ": " + std::string(command.indent * 2, ' ');
    for (const int32_t arg : command.intArgs) text += std::to_string(arg) + " ";
    for (const std::string& s : command.stringArgs) text += "\"" + s + "\" ";
    text += "\n";
  }
  return text;
}

class DifferentialTest : public InterpreterTest {};

TEST_F(DifferentialTest, PrecompiledAndPlainProgramsLeaveTheSameVariables) {
  ProgramGenerator generator(20240611);
  int32_t mismatches = 0;
  int32_t precompiledCommands = 0;
  for (int32_t program = 0; program < 400; ++program) {
    const std::vector<EventCommand> commands = generator.Generate();
    const RunResult plain = RunProgram(commands, false);
    const RunResult fast = RunProgram(commands, true);
    // The precompiled run came last, so the stored event now holds the rewritten commands; with
    // the two runs swapped, this would count the plain ones.
    for (const EventCommand& command : CommonEventList[kProgramEvent].commands) {
      if (!command.jumpTargets.empty() || command.intArgs[0] >= 100000) ++precompiledCommands;
    }
    // A plain program that does not end stops the whole test, while a difference below is only
    // recorded and the remaining programs still run.
    ASSERT_TRUE(plain.ended) << DescribeProgram(commands);
    const bool same = plain.normals == fast.normals && plain.selfs == fast.selfs &&
                      plain.errors == fast.errors && plain.ended == fast.ended;
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "program " << program << " differs:\n" << DescribeProgram(commands);
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The programs exercised the fast forms, not only the plain ones.
  EXPECT_GT(precompiledCommands, 1000);
}

}  // namespace
