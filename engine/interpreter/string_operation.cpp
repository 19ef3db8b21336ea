/*
 * Builds a string from a source text S and, for some operations, the destination's present text D,
 * then stores D followed by S in a variable. ExecuteStringOperation decodes the flag word into a
 * StringWork, loads both texts and lets RunOperation change them in place; an operation shapes the
 * result by which of the two it leaves empty. Cuts also write the left-over text back to the
 * source variable, and do so before the main result is stored, so the main result wins when both
 * are the same variable. Keyboard input hands its target and prefix to the interpreter and goes on
 * with both texts empty.
 */
#include "engine/interpreter/string_operation.h"

#include <algorithm>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/key_input_evaluation.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_operation.h"
#include "engine/interpreter/variable_store.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/error_report.h"
#include "media/base/base_functions.h"
#include "media/base/char_code.h"

namespace {

// Flag word (integer argument 2).
constexpr int32_t kIndirectDestination = 1 << 4;
constexpr int32_t kInputMayCancel = 1 << 12;
constexpr int32_t kInputStartsWithCurrent = 1 << 13;
// Changes what two operations do: set also strips text codes, and append becomes cutting off the
// last character.
constexpr int32_t kExtendedForm = 1 << 18;

// The low four bits of the flag word. A value of 4 or more loads nothing and leaves S empty.
enum SourceKind : int32_t {
  kLiteralSource = 0,
  kVariableSource = 1,
  kIndirectSource = 2,
  kKeyboardSource = 3
};

// Bits 8 to 11 of the flag word. The unnamed values 12 and 13 run as a set that ignores the
// extended form.
enum Operation : int32_t {
  kSet = 0,
  kAppend = 1,
  kFirstLine = 2,
  kCutFirstLine = 3,
  kCutFirstCharacter = 4,
  kReadFile = 5,
  kWriteFile = 6,
  kListFolder = 7,
  kDelete = 8,
  kReplace = 9,
  kBefore = 10,
  kAfter = 11,
  kReadBase64 = 14,
  kAppendToo = 15,
};

constexpr char kNotFound[] = "<<NotFound>>";

// Input box lengths in bytes.
constexpr int32_t kShortestInput = 4;
constexpr int32_t kLongestInput = 5000;
// Games made before this data version, or without UTF-8 texts, count lengths in code-page bytes.
constexpr int32_t kFirstUtf8LengthVersion = 230;

bool GameTextsAreUtf8() { return GameBasicDataRecord.utf8Flag == 1; }

// Where this is false, D stays empty and the result is S alone. The extended form needs that: its
// append must yield just the cut character, not the old text plus it.
bool LoadsDestination(int32_t operation, bool extended) {
  if (extended) return false;
  switch (operation) {
    case kAppend:
    case kWriteFile:
    case kDelete:
    case kReplace:
    case kBefore:
    case kAfter:
    case kAppendToo:
      return true;
    default:
      return false;
  }
}

std::string RemoveCarriageReturns(const std::string& text) { return ReplaceAll(text, "\r", ""); }

// Bytes of the character at position: a text-code run counts whole; -1 for a byte no UTF-8
// character starts with.
int32_t CharacterBytes(const std::string& text, size_t position) {
  if (text[position] == kRunStart) {
    // The byte after the start byte holds the run's length without the start byte: 5 means 6 bytes
    // in total. A start byte at the very end counts as 1.
    return position + 1 < text.size() ? static_cast<uint8_t>(text[position + 1]) + 1 : 1;
  }
  return DiVod::GetCharByteCount(DiVod::kCharCodeUtf8, text.c_str() + position);
}

// The working state of one execution.
struct StringWork {
  StringWork(CommandInterpreter& interpreter, const EventCommand& command)
      : interpreter(interpreter), command(command) {}

  // References: the work lives no longer than the execution that made it.
  CommandInterpreter& interpreter;
  const EventCommand& command;
  int32_t flags = 0;
  int32_t sourceKind = 0;
  int32_t operation = 0;
  bool extended = false;
  VariableCallId destination = 0;
  std::string source;           // S
  std::string destinationText;  // D

  std::string Convert(const std::string& text) const {
    return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId,
                            kTextCodesPlain);
  }
};

// Sources 1 and 2: the variable the source (and the rest of a cut) lives in.
VariableCallId SourceVariable(StringWork& work) {
  const VariableCallId named = CommandArg(work.command, 3);
  // Kind 2 goes through the named variable only when that holds a number; a string variable is
  // read directly.
  if (work.sourceKind == kIndirectSource && GameVariableStore.IsIntegerVariable(named)) {
    return work.interpreter.ResolveIntArgument(named);
  }
  return named;
}

// Where the rest of a cut goes for source kind 2: the cut of the first line follows an integer
// variable to the string it names; the character cuts do so when the argument reads as no string.
VariableCallId RestVariable(StringWork& work) {
  const VariableCallId named = CommandArg(work.command, 3);
  if (work.sourceKind != kIndirectSource) return named;
  // Cutting the last character arrives here as kAppend, so it takes the second test like the
  // first-character cut.
  const bool followsNumber = work.operation == kCutFirstLine
                                 ? GameVariableStore.IsIntegerVariable(named)
                                 : work.interpreter.ResolveStringArgument(named) == "<<ERROR>>";
  return followsNumber ? work.interpreter.ResolveIntArgument(named) : named;
}

void StoreRest(StringWork& work, const std::string& rest) {
  // A literal or typed source has no variable to take the rest, so it is dropped.
  if (work.sourceKind != kVariableSource && work.sourceKind != kIndirectSource) return;
  work.interpreter.StoreStringResult(RestVariable(work), rest);
}

// Keyboard input: opens the input box; false when another one is open.
bool StartKeyboardInput(StringWork& work) {
  // The flag admits one input at a time; on false the command stays and asks again next frame.
  if (StringInputOpen != 0) return false;
  StringInputOpen = 1;
  StringInputResult = 1;
  CommandInterpreter& interpreter = work.interpreter;
  PrepareInputBoxFont();
  ImeSetEnabled(true);
  int32_t length = interpreter.ResolveIntArgument(CommandArg(work.command, 3));
  if (GameBasicDataRecord.Number(kBasicNumberDataVersion) < kFirstUtf8LengthVersion || !GameTextsAreUtf8()) {
    // A kana of two code-page bytes takes three in UTF-8, hence the factor. A length of 10 becomes
    // 15; 2 becomes 3, which the clamp below raises to 4.
    length = static_cast<int32_t>(length * 1.5);
  }
  length = std::clamp(length, kShortestInput, kLongestInput);
  const int32_t handle = KeyInputMake(length, (work.flags & kInputMayCancel) != 0);
  KeyInputActivate(handle);
  interpreter.stringInputHandle = handle;
  interpreter.stringInputNoCancel = (work.flags & kInputMayCancel) == 0 ? 1 : 0;
  // The box shows a plain backslash where the stored text holds the engine's run for one.
  if ((work.flags & kInputStartsWithCurrent) != 0) {
    KeyInputSetString(handle,
                      ReplaceAll(interpreter.ResolveStringArgument(work.destination), kBackslashRun, "\\"));
  }
  interpreter.stringInputTarget = work.destination;
  // D must be handed over before it is cleared. With both texts empty, the rest of the command has
  // nothing old to store.
  interpreter.stringInputPrefix = work.destinationText;
  work.source.clear();
  work.destinationText.clear();
  return true;
}

// Leaves the first character in S and sends the rest to the source variable: "abc" gives "a" and
// "bc". Empty text gives two empty parts.
void CutFirstCharacter(StringWork& work) {
  std::string& text = work.source;
  int32_t bytes = text.empty() ? 0 : CharacterBytes(text, 0);
  if (bytes < 0) {
    ShowErrorBox(GetMessageText(L"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能"
                                L"性があります(内部処理はUTF-8)"),
                 text, ProcessLocationText());
    // Taking one byte anyway lets a loop that cuts character by character get past the bad byte.
    bytes = text.empty() ? 0 : 1;
  }
  // A character or run broken off at the end may claim more bytes than are left, and substr would
  // throw beyond the end.
  bytes = std::min(bytes, static_cast<int32_t>(text.size()));
  const std::string rest = text.substr(static_cast<size_t>(bytes));
  text.resize(static_cast<size_t>(bytes));
  StoreRest(work, rest);
}

// Walks from the front, because run lengths can only be read forwards; last ends at the start of
// the final character. "abc" leaves S as "c" and the rest as "ab".
void CutLastCharacter(StringWork& work) {
  std::string& text = work.source;
  size_t last = 0;
  for (size_t position = 0; position < text.size();) {
    last = position;
    // At least one byte per step, or a byte that starts no character would stall or reverse the
    // walk.
    position += static_cast<size_t>(std::max(CharacterBytes(text, position), 1));
  }
  const std::string rest = text.substr(0, last);
  text.erase(0, last);
  StoreRest(work, rest);
}

void FirstLine(StringWork& work, bool cut) {
  const std::string text = RemoveCarriageReturns(work.source);
  const size_t lineEnd = text.find('\n');
  // With no line break lineEnd is npos and the whole text is taken. "a\r\nb\nc" gives "a" with
  // "b\nc" as the rest; a last line leaves an empty rest, so repeated cuts run out.
  work.source = text.substr(0, lineEnd);
  if (cut) StoreRest(work, lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1));
}

// Here S is the pattern and D the text searched. For "key=value" and "=", found is 3: before keeps
// "key", after erases 4 bytes and keeps "value". S is emptied so the pattern is not appended to
// the result.
void BeforeOrAfter(StringWork& work, bool after) {
  const std::string pattern = RemoveCarriageReturns(work.source);
  const int32_t found = FindInCodedText(work.destinationText, pattern, 0);
  if (found < 0) {
    work.destinationText = kNotFound;
  } else if (after) {
    work.destinationText.erase(0, static_cast<size_t>(found) + pattern.size());
  } else {
    work.destinationText.resize(static_cast<size_t>(found));
  }
  work.source.clear();
}

// Runs the operation on S and D; false when it ended early and nothing is stored.
bool RunOperation(StringWork& work) {
  const int32_t encoding = CommandArg(work.command, 4);
  // An encoding of 0 counts as not given, and the reader then judges by the file's bytes.
  const bool encodingGiven = work.command.intArgs.size() >= 5 && encoding != 0;
  switch (work.operation) {
    case kSet:
    case 12:
    case 13:
      if (work.extended && work.operation == kSet) work.source = StripTextCodes(work.source);
      return true;
    case kAppend:
      if (work.extended) CutLastCharacter(work);
      return true;
    case kAppendToo:
      return true;
    case kFirstLine:
    case kCutFirstLine:
      FirstLine(work, work.operation == kCutFirstLine);
      return true;
    case kCutFirstCharacter:
      CutFirstCharacter(work);
      return true;
    case kReadFile:
      return ReadTextFileOrQuery(work.interpreter, work.source, encoding, encodingGiven);
    case kWriteFile:
      // S is the file name and D the content. Returning false keeps the destination variable as it
      // was.
      WriteTextFileInsideGame(work.source, work.destinationText, encoding);
      return false;
    case kListFolder:
      return ListFolder(work.source);
    case kDelete:
      work.destinationText = RemoveEveryMatch(work.destinationText, work.source);
      work.source.clear();
      return true;
    case kReplace:
      work.destinationText = ReplaceEveryMatch(
          work.destinationText, work.source,
          work.Convert(work.command.stringArgs.size() > 1 ? work.command.stringArgs[1] : std::string()));
      work.source.clear();
      return true;
    case kBefore:
    case kAfter:
      BeforeOrAfter(work, work.operation == kAfter);
      return true;
    case kReadBase64:
      return ReadFileAsBase64(work.source);
    default:
      return true;
  }
}

// Removal for patterns whose matches never cover part of a run: a stack of the text so far, each
// byte marked whether a match may start there. A match is found as soon as its last byte is
// pushed; since every match has the pattern's length, the first to end is the leftmost one, which
// is the one a search from the start finds.
std::string RemoveWithStack(std::string_view text, std::string_view pattern, bool skipRuns) {
  // Pattern "ab" in "aabbc": a, a, b ends a match and leaves "a"; the next b joins with it into
  // another match; c remains.
  std::string kept;
  std::vector<bool> mayStart;
  kept.reserve(text.size());
  mayStart.reserve(text.size());
  const size_t length = pattern.size();
  size_t position = 0;
  while (position < text.size()) {
    size_t unit = 1;
    if (skipRuns && text[position] == kRunStart) {
      unit = position + 1 < text.size() ? static_cast<uint8_t>(text[position + 1]) + size_t{1} : 1;
      // A run cut off by the end of the text must not read past it.
      unit = std::min(unit, text.size() - position);
    }
    for (size_t k = 0; k < unit; ++k) {
      kept.push_back(text[position + k]);
      // Bytes of a longer run are marked so that no match starts among them.
      mayStart.push_back(unit == 1);
      if (kept.size() >= length && mayStart[kept.size() - length] &&
          std::string_view(kept).substr(kept.size() - length) == pattern) {
        // Both stacks shrink together, so the index test above stays valid.
        kept.resize(kept.size() - length);
        mayStart.resize(kept.size());
      }
    }
    position += unit;
  }
  return kept;
}

}  // namespace

std::string RemoveEveryMatch(std::string_view text, std::string_view pattern) {
  // The stack search needs a length of at least 1; with 0 it would index past the marks.
  if (pattern.empty()) return std::string(text);
  // Long patterns and run patterns are searched as plain bytes.
  const bool plain = pattern.size() > 3 || pattern[0] == kRunStart;
  if (plain) return RemoveWithStack(text, pattern, false);
  // A short pattern holding a run's first byte later on could match into a run: search plainly.
  if (pattern.find(kRunStart) != std::string_view::npos) {
    std::string result(text);
    // Each pass shortens the text by the pattern's length, so the loop ends.
    for (int32_t found = FindInCodedText(result, pattern, 0); found >= 0;
         found = FindInCodedText(result, pattern, 0)) {
      result.erase(static_cast<size_t>(found), pattern.size());
    }
    return result;
  }
  return RemoveWithStack(text, pattern, true);
}

// The search runs over the unchanged text, with copied marking the first byte not yet passed on.
// Inserted text is therefore not searched: replacing "a" by "aa" in "aaa" gives six letters.
std::string ReplaceEveryMatch(std::string_view text, std::string_view pattern, std::string_view replacement) {
  std::string result;
  result.reserve(text.size());
  size_t copied = 0;
  for (int32_t found = FindInCodedText(text, pattern, 0); found >= 0;
       found = FindInCodedText(text, pattern, static_cast<int32_t>(copied))) {
    result.append(text.substr(copied, static_cast<size_t>(found) - copied));
    result.append(replacement);
    copied = static_cast<size_t>(found) + pattern.size();
  }
  result.append(text.substr(copied));
  return result;
}

bool ExecuteStringOperation(CommandInterpreter& interpreter) {
  StringWork work{interpreter, *interpreter.currentCommand};
  const EventCommand& command = work.command;
  work.flags = CommandArg(command, 2);
  // Flags 0x0A01 give source kind 1 and operation 10: the part of D before the text in a variable.
  work.sourceKind = work.flags & 15;
  work.operation = (work.flags >> 8) & 15;
  work.extended = (work.flags & kExtendedForm) != 0;
  work.destination = CommandArg(command, 1);
  if ((work.flags & kIndirectDestination) != 0)
    work.destination = interpreter.ResolveIntArgument(work.destination);

  // D is read before the source because the keyboard branch passes it on as the prefix.
  if (LoadsDestination(work.operation, work.extended)) {
    work.destinationText = interpreter.ResolveStringArgument(work.destination);
  }
  switch (work.sourceKind) {
    case kLiteralSource:
      work.source = work.Convert(command.stringArgs.empty() ? std::string() : command.stringArgs[0]);
      break;
    case kVariableSource:
    case kIndirectSource:
      work.source = interpreter.ResolveStringArgument(SourceVariable(work));
      break;
    case kKeyboardSource:
      if (!StartKeyboardInput(work)) return false;
      break;
    default:
      break;
  }
  // Nothing to store, yet the command is complete, so it does not run again.
  if (!RunOperation(work)) return true;

  const std::string result = work.destinationText + work.Convert(work.source);
  // An integer destination takes the number its text reads as.
  if (GameVariableStore.IsIntegerVariable(work.destination)) {
    interpreter.StoreIntResult(work.destination, DecimalValueOfText(result));
  } else {
    interpreter.StoreStringResult(work.destination, result);
  }
  return true;
}
