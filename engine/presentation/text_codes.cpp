/*
 * Converts text codes into values and drawing runs, and turns runs back into readable text.
 * ScanTextCodes lists the codes from front to back; a CodePass then handles that list from the
 * last code to the first through a CodeRewriter, so a code inside another's brackets is already a
 * value when the outer number is read. Values come from GameVariableStore, the databases and the
 * picture lookup. ConvertTextCodes takes the "@" header, wraps the text, then runs one pass, or
 * two when database text was inserted. The installed converter and picture lookup are process-wide
 * state.
 */
#include "engine/presentation/text_codes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_store.h"
#include "engine/presentation/picture_source_text.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/system_state.h"
#include "media/base/base_functions.h"

namespace {

// Null means the built-in conversion. Only the five-argument ConvertTextCodes consults it; the
// nine-argument overload goes straight to the passes.
TextCodeConverter installedConverter = nullptr;

// Called without a null check, so SetPictureSourceTextFunction must keep it non-null.
PictureSourceTextFunction pictureSourceText = &GetPictureSourceText;

// DatabaseText compares a cell's string with this text to decide that the cell has to be read as a
// number instead.
constexpr char kErrorCellText[] = "<<ERROR>>";

// Scan kinds below 100 are substitutions, 100 and above leave runs (1 and 2 are backslashes).
enum ScanKind : int32_t {
  kKindBackslashPair = 1,
  kKindLoneBackslash = 2,
  // The list number is the kind minus this value, which Replacement uses to work out the variable
  // id.
  kKindVariable = 10,  // 11 to 19: the numbered lists 1 to 9
  kKindString = 20,
  kKindSelf = 30,
  kKindCommonSelf = 31,
  kKindSystem = 40,
  kKindSystemString = 41,
  kKindUserDatabase = 50,
  kKindChangeableDatabase = 51,
  kKindSystemDatabase = 52,
  kKindCarriageReturn = 100,
  kKindColor = 101,
  kKindFont = 102,
  kKindFontSize = 103,
  kKindLineHeight = 104,
  kKindE = 105,
  kKindN = 106,
  kKindLetterSpacing = 107,
  kKindRuby = 108,
  kKindRight = 112,
  kKindLeft = 113,
  kKindSpeed = 114,
  kKindWaitShort = 116,
  kKindWaitKey = 117,
  kKindNoWait = 120,
  kKindLineSpacing = 122,
  kKindAlignLeft = 123,
  kKindAlignCenter = 124,
  kKindAlignRight = 125,
  kKindIcon = 126,
  kKindImage = 127,
  kKindMoveX = 130,
  kKindMoveY = 131,
  kKindAntialiasOn = 132,
  kKindAntialiasOff = 133,
  kKindAbsoluteX = 135,
  kKindAbsoluteY = 136,
  kKindIconSystem = 137,
  kKindEdgeColor = 141,
  kKindImageSystem = 142,
  kKindEdgeWidth = 143,
  kKindShadowColor = 144,
  kKindIconSize = 145,
  kKindBoxX = 146,
  kKindFontPlus = 147,
  kKindShadowOn = 148,
  kKindShadowOff = 149,
  kKindPicture = 150,
};

// Kinds 1 and 2 fall outside the range, so a pass for substitutions alone leaves backslashes as
// they were typed.
bool IsSubstitution(int32_t kind) { return kind >= kKindVariable && kind < kKindCarriageReturn; }

// Every code that starts with a backslash, written without it.
struct CodeLiteral {
  std::string_view text;
  int32_t kind;
};

// The scanner takes the first entry that matches. No text here is the start of another, so the
// order is free; an entry that broke this would have to stand after the longer one. A new entry
// also needs its first character in kCodeFirstCharacters, or the scanner records a lone backslash
// before it looks here.
constexpr CodeLiteral kBackslashCodes[] = {
    {"cself[", kKindCommonSelf},
    {"c[", kKindColor},
    {"cE[", kKindEdgeColor},
    {"cS[", kKindShadowColor},
    {"cdb[", kKindChangeableDatabase},
    {"f[", kKindFontSize},
    {"font[", kKindFont},
    {"f+[", kKindFontPlus},
    {"i[", kKindIcon},
    {"img[", kKindImage},
    {"iS[", kKindIconSystem},
    {"imgS[", kKindImageSystem},
    {"isize[", kKindIconSize},
    {"m[", kKindLineHeight},
    {"mx[", kKindMoveX},
    {"my[", kKindMoveY},
    {"v[", kKindVariable},
    {"v1[", 11},
    {"v2[", 12},
    {"v3[", 13},
    {"v4[", 14},
    {"v5[", 15},
    {"v6[", 16},
    {"v7[", 17},
    {"v8[", 18},
    {"v9[", 19},
    {"s[", kKindString},
    {"self[", kKindSelf},
    {"sys[", kKindSystem},
    {"sysS[", kKindSystemString},
    {"sdb[", kKindSystemDatabase},
    {"sp[", kKindSpeed},
    {"space[", kKindLineSpacing},
    {"sh+", kKindShadowOn},
    {"sh-", kKindShadowOff},
    {"udb[", kKindUserDatabase},
    {"E", kKindE},
    {"N", kKindN},
    {"-[", kKindLetterSpacing},
    {"r[", kKindRuby},
    {">", kKindRight},
    {"<", kKindLeft},
    {".", kKindWaitShort},
    {"!", kKindWaitKey},
    {"^", kKindNoWait},
    {"A+", kKindAntialiasOn},
    {"A-", kKindAntialiasOff},
    {"ax[", kKindAbsoluteX},
    {"ay[", kKindAbsoluteY},
    {"wE[", kKindEdgeWidth},
    {"bx[", kKindBoxX},
    {"pic[", kKindPicture},
};

// The characters after a backslash with which some code begins; any other makes a lone backslash.
constexpr std::string_view kCodeFirstCharacters = "!-.<>AEN\\^abcfimprsuvw";

// The designer text of a scan kind (after the backslash), for the opener's length.
std::string_view LiteralOf(int32_t kind) {
  for (const CodeLiteral& code : kBackslashCodes) {
    if (code.kind == kind) return code.text;
  }
  // Backslashes, carriage returns and alignment tags have no entry; HandleCode deals with them
  // before it asks for a literal.
  return std::string_view();
}

// Bytes of the character at p, never past the end and never 0.
size_t CharacterBytes(const std::string& text, size_t p) {
  // The caller keeps p below the text's size; at the end the clamp's upper bound would fall below
  // its lower one.
  const int bytes = DiVod::GetCharByteCount(DiVod::kCharCodeUtf8, text.c_str() + p);
  return std::clamp<size_t>(bytes > 0 ? static_cast<size_t>(bytes) : 1, 1, text.size() - p);
}

// The run that starts at p, whole: its length byte says L bytes follow the start byte. A length
// of 0 or a start byte at the very end still moves on.
size_t RunBytes(const std::string& text, size_t p) {
  if (p + 1 >= text.size()) return text.size() - p;
  // The cast to unsigned keeps a length byte of 128 or more from turning negative. The run 01 02
  // 01 gives 2 + 1 = 3 bytes; a length of 0 gives 1.
  const size_t bytes = static_cast<size_t>(static_cast<uint8_t>(text[p + 1])) + 1;
  return std::min(bytes, text.size() - p);
}

// A text held as the part not yet handled (a prefix of the original) followed by a handled tail.
// Codes are handled from the last to the first, so every change falls at the front of the tail;
// the tail is kept reversed, which makes that change cost only its own bytes.
class CodeRewriter {
 public:
  // Keeps a reference to the text, which must outlive the rewriter. At first everything is
  // untouched and the tail is empty.
  explicit CodeRewriter(const std::string& text)
      : original_(text), untouched_(text.size()), nextClose_(text.size() + 1, kNone) {
    // Filled from the back so that each entry can take over its right neighbour's answer; the
    // extra last entry stays kNone. "a]b" gives 1, 1, kNone, kNone.
    for (size_t i = text.size(); i-- > 0;) nextClose_[i] = text[i] == ']' ? i : nextClose_[i + 1];
  }

  // The byte at offset bytes after p, or -1 past the end; p is the code being handled.
  int32_t ByteAt(size_t p, size_t offset) const {
    // The index counts through the untouched prefix and on into the tail as if they were one text.
    // The tail's first byte is the last one in reversedTail_.
    const size_t index = p + offset;
    if (index < untouched_) return static_cast<uint8_t>(original_[index]);
    const size_t tailIndex = index - untouched_;
    if (tailIndex >= reversedTail_.size()) return -1;
    return static_cast<uint8_t>(reversedTail_[reversedTail_.size() - 1 - tailIndex]);
  }

  // The offset from p of the first "]" at or after p, or kNone.
  size_t FindClose(size_t p) const {
    // A "]" found in the untouched part is still valid and is nearer than those in the tail.
    // Otherwise the front-most "]" of the tail counts, which may come from an inserted value.
    // kNone is larger than any index and so fails this test too.
    if (nextClose_[p] < untouched_) return nextClose_[p] - p;
    if (closeIndexes_.empty()) return kNone;
    return (untouched_ - p) + (reversedTail_.size() - 1 - closeIndexes_.back());
  }

  // The count bytes from p replaced by the replacement.
  void Replace(size_t p, size_t count, std::string_view replacement) {
    while (untouched_ > p) PushFront(original_[--untouched_]);
    // The untouched bytes from p onwards have just moved into the tail, so the bytes to drop are
    // at its front. This needs p to be no greater than untouched_, which handling the codes from
    // last to first ensures. The limit covers a count that reaches past the end of the text.
    count = std::min(count, reversedTail_.size());
    for (size_t i = 0; i < count; ++i) PopFront();
    // Pushed last byte first, so that the replacement reads forwards. This pass does not scan it
    // for codes, but an outer code will read it as part of its argument.
    for (size_t i = replacement.size(); i-- > 0;) PushFront(replacement[i]);
  }

  // The prefix that no code touched is copied as it stands, and the tail is turned round again.
  std::string Finish() const {
    std::string text = original_.substr(0, untouched_);
    text.append(reversedTail_.rbegin(), reversedTail_.rend());
    return text;
  }

  // The largest size_t, so that the comparison in FindClose treats it as lying beyond every
  // position.
  static constexpr size_t kNone = static_cast<size_t>(-1);

 private:
  // The index is noted before the byte is added, because the size at that moment is the byte's own
  // index.
  void PushFront(char byte) {
    if (byte == ']') closeIndexes_.push_back(reversedTail_.size());
    reversedTail_.push_back(byte);
  }
  // After the removal the size equals the removed byte's index, so a match with the last noted
  // index means that a "]" has gone. The tail must not be empty; Replace limits its count for that
  // reason.
  void PopFront() {
    reversedTail_.pop_back();
    if (!closeIndexes_.empty() && closeIndexes_.back() == reversedTail_.size()) closeIndexes_.pop_back();
  }

  const std::string& original_;
  // Length of the unhandled prefix. It only shrinks, and original_ below it is still exact.
  size_t untouched_;
  std::string reversedTail_;
  std::vector<size_t> closeIndexes_;  // indexes of "]" in reversedTail_, ascending
  std::vector<size_t> nextClose_;     // per original position, the first "]" at or after it
};

// The signed decimal number at offset (blanks, tabs and a sign allowed before its digits).
int32_t ReadNumberAt(const CodeRewriter& text, size_t p, size_t offset) {
  // Read through the rewriter because the digits may lie in the prefix, in the tail or across
  // both, for example when an inner code supplied them. The -1 past the end can't be taken for a
  // digit.
  return ReadLeadingDecimal([&](size_t i) { return text.ByteAt(p, offset + i); }, kBlanksSpaceTab);
}

int32_t ReadNumber(std::string_view text) { return ReadLeadingDecimal(text, kBlanksSpaceTab); }

// Base-64 digits stored as value + 14, highest first.
void AppendTwoDigits(std::string& run, int32_t value) {
  // The added 14 keeps argument bytes clear of 0, the run start 1, the line feed 10 and the
  // carriage return 13. 1000 is 15 * 64 + 40 and gives bytes 29 and 54. The high digit is not
  // reduced modulo 64: 10000 gives 156 and 16, stored as 170 and 30. Values must not be negative.
  run += static_cast<char>(value / 64 + 14);
  run += static_cast<char>(value % 64 + 14);
}

// 9999 is 2 * 4096 + 28 * 64 + 15 and gives bytes 16, 42 and 29.
void AppendThreeDigits(std::string& run, int32_t value) {
  run += static_cast<char>(value / 4096 + 14);
  run += static_cast<char>((value / 64) % 64 + 14);
  run += static_cast<char>(value % 64 + 14);
}

// The length counts itself, the code and the arguments, but not the start byte. A caller must
// therefore append exactly length - 2 bytes, or the scanner will step to the wrong place.
std::string RunPrefix(int32_t length, int32_t code) {
  std::string run(1, kRunStart);
  run += static_cast<char>(length);
  run += static_cast<char>(code);
  return run;
}

std::string PlainRun(int32_t code) { return RunPrefix(2, code); }

// A closed run ends with one more run start byte, which its length includes, so that the scanner
// skips it and does not take it for the start of another run. Closed, the run has 6 bytes and
// length 5.
std::string TwoDigitRun(int32_t code, int32_t value, bool closed) {
  std::string run = RunPrefix(closed ? 5 : 4, code);
  AppendTwoDigits(run, value);
  if (closed) run += kRunStart;
  return run;
}

// One digit longer than TwoDigitRun: 7 bytes with length 6 when closed, 6 bytes with length 5 when
// open.
std::string ThreeDigitRun(int32_t code, int32_t value, bool closed) {
  std::string run = RunPrefix(closed ? 6 : 5, code);
  AppendThreeDigits(run, value);
  if (closed) run += kRunStart;
  return run;
}

// The message shown when a bracket code has no "]".
const wchar_t* MissingCloseMessage(int32_t kind) {
  // Used for the bracket codes that carry one number; HandleDatabase reports its own message.
  switch (kind) {
    case kKindVariable:
      return L"エラー：\\v[の「]」が見つかりません";
    case kKindString:
      return L"エラー：\\sの「]」が見つかりません";
    case kKindSelf:
      return L"エラー：\\selfの「]」が見つかりません";
    case kKindCommonSelf:
      return L"エラー：\\cselfの「]」が見つかりません";
    case kKindSystem:
      return L"エラー：\\sysの「]」が見つかりません";
    case kKindSystemString:
      return L"エラー：\\sysSの「]」が見つかりません";
    case kKindColor:
      return L"エラー：\\cの「]」が見つかりません";
    case kKindFont:
      return L"エラー：\\fontの「]」が見つかりません";
    case kKindFontSize:
      return L"エラー：\\fの「]」が見つかりません";
    case kKindLineHeight:
      return L"エラー：\\mの「]」が見つかりません";
    case kKindLetterSpacing:
      return L"エラー：\\-の「]」が見つかりません";
    case kKindSpeed:
      return L"エラー：\\spの「]」が見つかりません";
    case kKindLineSpacing:
      return L"エラー：\\spaceの「]」が見つかりません";
    case kKindIcon:
    case kKindIconSystem:
      return L"エラー：\\iの「]」が見つかりません";
    case kKindMoveX:
      return L"エラー：\\mxの「]」が見つかりません";
    case kKindMoveY:
      return L"エラー：\\myの「]」が見つかりません";
    case kKindAbsoluteX:
      return L"エラー：\\axの「]」が見つかりません";
    case kKindAbsoluteY:
      return L"エラー：\\ayの「]」が見つかりません";
    case kKindEdgeWidth:
      return L"エラー：\\wE[の「]」が見つかりません";
    case kKindEdgeColor:
      return L"エラー：\\cE[の「]」が見つかりません";
    case kKindShadowColor:
      return L"エラー：\\cS[の「]」が見つかりません";
    case kKindIconSize:
      return L"エラー：\\isize[の「]」が見つかりません";
    case kKindBoxX:
      return L"エラー：\\bx[の「]」が見つかりません";
    case kKindFontPlus:
      return L"エラー：\\f+[の「]」が見つかりません";
    case kKindPicture:
      return L"エラー：\\pic[の「]」が見つかりません";
    default:
      return L"エラー：\\v?の「]」が見つかりません";  // the numbered lists
  }
}

// One conversion pass over its text: the variable context and whether a second pass is asked.
class CodePass {
 public:
  CodePass(int32_t eventNumber, int32_t commonEventNumber, int32_t mapNumber)
      : eventNumber_(eventNumber), commonEventNumber_(commonEventNumber), mapNumber_(mapNumber) {}

  // The scan finishes before any change is made, so the positions refer to the original text.
  std::string Run(const std::string& text, bool substitutionsOnly) {
    std::vector<int32_t> positions;
    std::vector<int32_t> kinds;
    ScanTextCodes(text, positions, kinds, substitutionsOnly);
    CodeRewriter rewriter(text);
    // From last to first, because a change then moves only bytes behind the codes still to come,
    // and inner codes resolve before outer ones. In "\v[\v[3]]" the inner code at 3 is replaced
    // first; if variable 3 holds 12, the outer code at 0 reads "\v[12]".
    for (size_t i = positions.size(); i-- > 0;) {
      HandleCode(rewriter, static_cast<size_t>(positions[i]), kinds[i]);
    }
    return rewriter.Finish();
  }

  // Set when a database string or data name was inserted, since that text may hold codes which
  // this pass has not scanned.
  bool secondPassWanted = false;

 private:
  void HandleCode(CodeRewriter& text, size_t p, int32_t kind) {
    switch (kind) {
      // Literal backslashes become runs so that a second pass skips them and does not read a new
      // code from them.
      case kKindBackslashPair:
        text.Replace(p, 2, kBackslashRun);
        return;
      case kKindLoneBackslash:
        text.Replace(p, 1, kBackslashRun);
        return;
      case kKindCarriageReturn:
        text.Replace(p, 1, "");
        return;
      case kKindAlignLeft:
        text.Replace(p, 3, PlainRun(19));
        return;
      case kKindAlignCenter:
        text.Replace(p, 3, PlainRun(20));
        return;
      case kKindAlignRight:
        text.Replace(p, 3, PlainRun(21));
        return;
      case kKindUserDatabase:
        HandleDatabase(text, p, kind, UserDatabase);
        return;
      case kKindChangeableDatabase:
        HandleDatabase(text, p, kind, ChangeableDatabase);
        return;
      case kKindSystemDatabase:
        HandleDatabase(text, p, kind, SystemDatabase);
        return;
      default:
        break;
    }
    // The literal lacks its backslash, hence the + 1 in the byte counts below.
    const std::string_view literal = LiteralOf(kind);
    const int32_t plainCode = PlainCodeOf(kind);
    if (plainCode != 0) {
      // For the ruby and image codes only the opener goes; the text behind it and its "]" stay
      // where they are.
      text.Replace(p, literal.size() + 1, PlainRun(plainCode));
      return;
    }
    HandleBracketCode(text, p, kind, literal.size() + 1);
  }

  // The codes without a number, and the openers whose text stays behind the run.
  static int32_t PlainCodeOf(int32_t kind) {
    // 0 marks a kind that needs its number read. Each other value has a row in kPlainRunTexts, and
    // the two must stay in step for RevertTextCodes to restore the code.
    switch (kind) {
      case kKindE:
        return 5;
      case kKindN:
        return 6;
      case kKindRuby:
        return 9;
      case kKindLeft:
        return 11;
      case kKindWaitShort:
        return 14;
      case kKindWaitKey:
        return 15;
      case kKindNoWait:
        return 16;
      case kKindImage:
        return 23;
      case kKindAntialiasOn:
        return 26;
      case kKindAntialiasOff:
        return 27;
      case kKindRight:
        return 32;
      case kKindImageSystem:
        return 34;
      case kKindShadowOn:
        return 40;
      case kKindShadowOff:
        return 41;
      default:
        return 0;
    }
  }

  void HandleBracketCode(CodeRewriter& text, size_t p, int32_t kind, size_t openerBytes) {
    const size_t close = text.FindClose(p);
    size_t codeBytes = close + 1;
    if (close == CodeRewriter::kNone) {
      ShowErrorBox(GetMessageText(MissingCloseMessage(kind)), ProcessLocationText(), "");
      // Without a "]" only the backslash and the next byte are replaced, and the number is still
      // read: "\v[3" becomes the value followed by "[3".
      codeBytes = 2;
    }
    // The number has to be read before Replace removes its digits. Whatever else stands before the
    // "]" is dropped with the code.
    const int32_t n = ReadNumberAt(text, p, openerBytes);
    text.Replace(p, codeBytes, Replacement(kind, n));
  }

  std::string Replacement(int32_t kind, int32_t n) {
    if (kind > kKindVariable && kind < kKindString) {
      // "\v3[25]" has kind 13 and reads id 2000000 + 3 * 100000 + 25 = 2300025. The sum is 64 bits
      // wide, so a huge number in the brackets can't overflow it.
      return IntToText(ReadInt(2000000 + int64_t{kind - kKindVariable} * 100000 + n));
    }
    switch (kind) {
      case kKindVariable:
        return IntToText(ReadInt(2000000 + int64_t{n}));
      case kKindString:
        return ReadString(3000000 + int64_t{n});
      case kKindSelf:
        // The id holds the event and the slot but not the map, so the map is handed to the store
        // before the read. Event 12, slot 3 gives 1000123.
        GameVariableStore.accessMapId = mapNumber_;
        return IntToText(ReadInt(1000000 + int64_t{eventNumber_} * 10 + n));
      case kKindCommonSelf: {
        const int64_t id = 15000000 + int64_t{commonEventNumber_} * 100 + n;
        // Slots 5 to 9 of a common event are read as strings, the others as numbers. Common event
        // 7, slot 12 gives id 15000712.
        return n >= 5 && n <= 9 ? ReadString(id) : std::string(IntToText(ReadInt(id)));
      }
      case kKindSystem:
        return IntToText(ReadInt(9000000 + int64_t{n}));
      case kKindSystemString:
        return ReadString(9900000 + int64_t{n});
      case kKindPicture:
        return pictureSourceText(n);
      default:
        return RunFor(kind, n);
    }
  }

  static std::string RunFor(int32_t kind, int32_t n) {
    switch (kind) {
      // Each value is limited before it is encoded, because the digit writers check nothing and a
      // negative value would produce bytes below 14.
      case kKindColor:
        return ColorRun(n);
      case kKindFont:
        return FontRun(n);
      case kKindFontSize:
        return TwoDigitRun(3, std::clamp(n, 2, 999), true);
      case kKindLineHeight:
        // The inner max keeps the upper limit from falling below 1, which std::clamp does not
        // allow.
        return TwoDigitRun(4, std::clamp(n, 1, std::max(1, ScreenWidthForCodes())), true);
      case kKindLetterSpacing:
        return LetterSpacingRun(n);
      case kKindSpeed:
        // 65535 stands for zero and negative input. Real values stop at 60000, so the two can't be
        // confused, and both fit in three digits.
        return ThreeDigitRun(12, n <= 0 ? 65535 : std::min(n, 60000), true);
      case kKindLineSpacing:
        // Stored with 1000 added so that negative spacing can be encoded: -5 becomes 995. The
        // 64-bit sum can't overflow for numbers near the int32 limit.
        return TwoDigitRun(18, std::clamp<int64_t>(int64_t{n} + 1000, 0, 2000), false);
      case kKindIcon:
        return ThreeDigitRun(22, std::clamp(n, 0, 9999), false);
      case kKindIconSystem:
        return ThreeDigitRun(31, std::clamp(n, 0, 9999), false);
      case kKindMoveX:
        return OffsetRun(24, n);
      case kKindMoveY:
        return OffsetRun(25, n);
      case kKindAbsoluteX:
        return OffsetRun(29, n);
      case kKindAbsoluteY:
        return OffsetRun(30, n);
      case kKindBoxX:
        return OffsetRun(38, n);
      case kKindFontPlus:
        return OffsetRun(39, n);
      case kKindEdgeColor:
        // Shifted by one so that -1 is stored as 0; the largest stored value is 10000.
        return ThreeDigitRun(33, std::clamp(n, -1, 9999) + 1, false);
      case kKindShadowColor:
        return ThreeDigitRun(36, std::clamp(n, -1, 9999) + 1, false);
      case kKindEdgeWidth:
        return TwoDigitRun(35, std::clamp(n, 1, 5), true);
      case kKindIconSize:
        return ThreeDigitRun(37, std::clamp(n, 0, 999), false);
      default:
        return std::string();
    }
  }

  // The max guards against division by a scale of 0.
  static int32_t ScreenWidthForCodes() { return ScreenWidth / std::max(1, ScreenScale); }

  static std::string OffsetRun(int32_t code, int32_t n) {
    // Covers -5000 to 5000, stored as 0 to 10000. -20 becomes 4980, or 77 * 64 + 52, and gives
    // bytes 91 and 66.
    return TwoDigitRun(code, static_cast<int32_t>(std::clamp<int64_t>(int64_t{n} + 5000, 0, 10000)), true);
  }

  static std::string ColorRun(int32_t n) {
    // A number that is too large is reported and then drawn as 9999; a negative one becomes 0
    // without a message.
    if (n > 9999) {
      ShowErrorBox(GetMessageText(L"エラー：\\cの[]内は9999以下までしか受け付けません"),
                   FormatText(GetMessageText(L"指定色 > %d"), n), ProcessLocationText());
    }
    return ThreeDigitRun(2, std::clamp(n, 0, 9999), true);
  }

  // The slot is kept to 0..3 so that no argument byte can read as a string end or a run start.
  static std::string FontRun(int32_t n) {
    // The message does not stop the conversion; the run is still written with the nearest slot.
    if (n < 0 || n > 3)
      ShowErrorBox(GetMessageText(L"エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
    std::string run = RunPrefix(4, 17);
    run += static_cast<char>(std::clamp(n, 0, 3) + 14);
    run += kRunStart;
    return run;
  }

  static std::string LetterSpacingRun(int32_t n) {
    // Reported only in test play, but limited in either case.
    if ((n < -100 || n > 100) && TestPlayFlag != 0) {
      ShowErrorBox(GetMessageText(L"エラー：\\-の数値が-100～100の範囲を超えています"), IntToText(n),
                   ProcessLocationText());
    }
    std::string run = RunPrefix(3, 7);
    // One byte is enough here: -100 is stored as 20 and 100 as 220.
    run += static_cast<char>(std::clamp(n, -100, 100) + 120);
    return run;
  }

  // "\udb[t:d:f]": a cell; "[t:d]": a data name; "[t]": a type name.
  void HandleDatabase(CodeRewriter& text, size_t p, int32_t kind, const Database& database) {
    const size_t openerBytes = LiteralOf(kind).size() + 1;
    const size_t close = text.FindClose(p);
    if (close == CodeRewriter::kNone) {
      ShowErrorBox(GetMessageText(L"エラー：\\?dbの「]」が見つかりません"), ProcessLocationText(), "");
      // The text stays as it is, unlike in HandleBracketCode, which still inserts a value.
      return;
    }
    std::vector<int32_t> numbers;
    std::string part;
    for (size_t offset = openerBytes; offset <= close; ++offset) {
      const int32_t byte = text.ByteAt(p, offset);
      if (byte == ':' || offset == close) {
        numbers.push_back(ReadNumber(part));
        part.clear();
      } else {
        part += static_cast<char>(byte);
      }
    }
    text.Replace(p, close + 1, DatabaseText(kind, database, numbers));
  }

  std::string DatabaseText(int32_t kind, const Database& database, const std::vector<int32_t>& numbers) {
    // A type name does not ask for a second pass, so codes in it stay as text.
    if (numbers.size() == 1) return database.GetDatabaseTypeName(numbers[0]);
    if (numbers.size() == 2) {
      secondPassWanted = true;
      return database.GetDatabaseDataName(numbers[0], numbers[1], 0);
    }
    const int32_t base = kind == kKindUserDatabase ? 1000 : kind == kKindChangeableDatabase ? 1100 : 1300;
    // Type 3, data 12, field 4 of the user database gives (1000 + 3) * 1000000 + 12 * 100 + 4 =
    // 1003001204. Numbers after the third are ignored.
    const int64_t id = (int64_t{base} + numbers[0]) * 1000000 + int64_t{numbers[1]} * 100 + numbers[2];
    // The string is tried first, and the number is read only when the error text comes back.
    std::string cell = ReadString(id);
    if (cell != kErrorCellText) {
      secondPassWanted = true;
      return cell;
    }
    return IntToText(ReadInt(id));
  }

  // Ids are worked out in 64 bits and narrowed in these two functions, so every variable read of
  // the pass goes through one of them.
  static int32_t ReadInt(int64_t id) { return GameVariableStore.ReadIntVariable(SaturateToInt32(id)); }
  static std::string ReadString(int64_t id) { return GameVariableStore.ReadStringVariable(SaturateToInt32(id)); }

  // The first and third serve "\self", the second "\cself".
  int32_t eventNumber_;
  int32_t commonEventNumber_;
  int32_t mapNumber_;
};

// "@number" and a line feed at the start: the number goes to system variable 0, the line away.
void TakeNumberHeader(std::string& text) {
  // The caller has checked that the text starts with "@", so a line feed is found at 1 or later
  // and lineFeed - 1 can't wrap round.
  const size_t lineFeed = text.find('\n');
  if (lineFeed == std::string::npos) {
    // Without a line feed the whole text counts as the header; nothing remains and the variable is
    // not written.
    text.clear();
    return;
  }
  int32_t number = 0;
  // Nine characters hold at most 999999999, which fits in int32. A longer header is reported, and
  // 0 is written.
  if (lineFeed - 1 > 9) {
    ShowErrorBox(GetMessageText(L"＠後に数字だけでなく、文字が入っている可能性があります"),
                 ProcessLocationText(), "");
  } else {
    // In "@12" followed by a line feed and "Hello", the line feed is at 3, so two characters from
    // index 1 are read, and "Hello" remains after the erase.
    number = ReadNumber(std::string_view(text).substr(1, lineFeed - 1));
  }
  // This is the id that "\sys[0]" reads, so a message can show the number from its own header.
  GameVariableStore.WriteIntVariable(9000000, number);
  text.erase(0, lineFeed + 1);
}

// Runs of the old layout and their current prefixes.
struct OldRun {
  // The code followed the run start directly in the old layout. The fourth byte of newPrefix only
  // holds the literal's terminator.
  uint8_t oldCode;
  char newPrefix[4];
};

// The middle byte also tells RemapOldTextCodes how many old argument bytes to copy: the length
// minus 2. Old code 0x1F becomes a backslash run, as 0x01 does.
constexpr OldRun kOldRuns[] = {
    {0x01, "\x01\x02\x01"}, {0x02, "\x01\x06\x02"}, {0x11, "\x01\x04\x11"}, {0x03, "\x01\x05\x03"},
    {0x04, "\x01\x05\x04"}, {0x05, "\x01\x02\x05"}, {0x06, "\x01\x02\x06"}, {0x07, "\x01\x03\x07"},
    {0x09, "\x01\x02\x09"}, {0x20, "\x01\x02\x20"}, {0x0B, "\x01\x02\x0B"}, {0x0C, "\x01\x06\x0C"},
    {0x0E, "\x01\x02\x0E"}, {0x0F, "\x01\x02\x0F"}, {0x10, "\x01\x02\x10"}, {0x12, "\x01\x04\x12"},
    {0x13, "\x01\x02\x13"}, {0x14, "\x01\x02\x14"}, {0x15, "\x01\x02\x15"}, {0x16, "\x01\x05\x16"},
    {0x17, "\x01\x02\x17"}, {0x18, "\x01\x05\x18"}, {0x19, "\x01\x05\x19"}, {0x1A, "\x01\x02\x1A"},
    {0x1B, "\x01\x02\x1B"}, {0x1D, "\x01\x05\x1D"}, {0x1E, "\x01\x05\x1E"}, {0x1F, "\x01\x02\x01"},
};

// Designer texts of the 3-byte runs.
struct PlainRunText {
  uint8_t code;
  std::string_view text;
};

constexpr PlainRunText kPlainRunTexts[] = {
    {1, "\\"},    {5, "\\E"},   {6, "\\N"},  {9, "\\r["},     {11, "\\<"},   {14, "\\."},
    {15, "\\!"},  {16, "\\^"},  {19, "<L>"}, {20, "<C>"},     {21, "<R>"},   {23, "\\img["},
    {26, "\\A+"}, {27, "\\A-"}, {32, "\\>"}, {34, "\\imgS["}, {40, "\\sh+"}, {41, "\\sh-"},
};

// Each of these codes is written with length 5, either as two digits and a closing byte or as
// three digits. RevertTextCodes relies on that, so a code with another length does not belong
// here.
constexpr uint8_t kSizedRunCodes[] = {3, 4, 22, 24, 25, 29, 30, 31, 33, 35, 36, 37, 38, 39};

}  // namespace

std::string CollapseBackslashRuns(std::string text) {
  auto replaceUntilGone = [&text](const std::string& search, const std::string& replacement) {
    // Searches from the front again after each change, because a replacement can form a new match
    // with its neighbour: four backslashes become three, then two, then one. Each change shortens
    // the text, so the loop ends.
    for (size_t at = text.find(search); at != std::string::npos; at = text.find(search)) {
      text.replace(at, search.size(), replacement);
    }
  };
  // Runs go first, since two adjacent runs leave a doubled backslash for the second step to merge.
  replaceUntilGone(kBackslashRun, "\\");
  replaceUntilGone("\\\\", "\\");
  return text;
}

std::string ConvertTextCodes(const std::string& text, int32_t commonEventId, int32_t mapId,
                             int32_t mapEventId, int32_t mode) {
  if (installedConverter != nullptr) return installedConverter(text, commonEventId, mapId, mapEventId, mode);
  // A message is wrapped in the texts the game added before and after every message (system
  // strings 26 and 27), after its "@" header is taken and before its codes are converted.
  const bool message = mode == kTextCodesMessage;
  // The overloads order the ids differently: here the map event comes first, then the common event
  // and the map.
  return ConvertTextCodes(text, mapEventId, commonEventId, mapId, mode == kTextCodesName, message,
                          &GameSystemState.messagePrefixText, &GameSystemState.messageSuffixText, message);
}

TextCodeConverter SetTextCodeConverter(TextCodeConverter converter) {
  const TextCodeConverter previous = installedConverter;
  installedConverter = converter;
  return previous;
}

std::string ConvertTextCodes(std::string text, int32_t eventNumber, int32_t commonEventNumber,
                             int32_t mapNumber, bool substitutionsOnly, bool wrap, const std::string* prefix,
                             const std::string* suffix, bool numberHeader) {
  // Has to come before the wrapping, since a prefix would push the "@" away from the front.
  if (numberHeader && !text.empty() && text[0] == '@') TakeNumberHeader(text);
  // Wrapped before the pass, so codes in the prefix and suffix are converted too.
  if (wrap) text = (prefix != nullptr ? *prefix : std::string()) + text + (suffix != nullptr ? *suffix : "");
  CodePass pass(eventNumber, commonEventNumber, mapNumber);
  text = pass.Run(text, substitutionsOnly);
  // The second pass skips runs written by the first and converts codes that came in with database
  // text. Its own flag is not looked at, so a cell that names itself can't loop.
  if (pass.secondPassWanted) {
    CodePass second(eventNumber, commonEventNumber, mapNumber);
    text = second.Run(text, substitutionsOnly);
  }
  return text;
}

void ScanTextCodes(const std::string& text, std::vector<int32_t>& positions, std::vector<int32_t>& kinds,
                   bool substitutionsOnly) {
  // A filtered code is left out of the lists, but the scan still steps over it, so both modes
  // split the text in the same way.
  const auto record = [&](size_t p, int32_t kind) {
    if (substitutionsOnly && !IsSubstitution(kind)) return;
    positions.push_back(static_cast<int32_t>(p));
    kinds.push_back(kind);
  };
  const std::string_view view(text);
  size_t p = 0;
  while (p < text.size()) {
    const char byte = text[p];
    if (byte == kRunStart) {
      // Argument bytes may look like codes: a move of -8 is stored as 4992, whose first byte is 78
      // + 14 = 92, a backslash. The run is therefore stepped over whole.
      p += RunBytes(text, p);
    } else if (byte == '\r') {
      record(p, kKindCarriageReturn);
      ++p;
    } else if (byte == '<' && p + 2 < text.size() && text[p + 2] == '>' &&
               (text[p + 1] == 'L' || text[p + 1] == 'C' || text[p + 1] == 'R')) {
      record(p, text[p + 1] == 'L'   ? kKindAlignLeft
                : text[p + 1] == 'C' ? kKindAlignCenter
                                     : kKindAlignRight);
      p += 3;
    } else if (byte == '\\' && p + 1 < text.size()) {
      const std::string_view rest = view.substr(p + 1);
      if (rest[0] == '\\') {
        // Both bytes are consumed together, so the second backslash can't open a code: in "\\v[1]"
        // the "v[1]" is plain text.
        record(p, kKindBackslashPair);
        p += 2;
        continue;
      }
      if (kCodeFirstCharacters.find(rest[0]) == std::string_view::npos) {
        record(p, kKindLoneBackslash);
        ++p;
        continue;
      }
      // Stays 0 when the first character fits but no code does, as in "\abc"; nothing is recorded,
      // and the scan moves on past the backslash.
      size_t matched = 0;
      for (const CodeLiteral& code : kBackslashCodes) {
        if (rest.substr(0, code.text.size()) == code.text) {
          record(p, code.kind);
          matched = code.text.size();
          break;
        }
      }
      // Only the opener is stepped over, so codes inside its brackets are recorded as well.
      p += 1 + matched;
    } else {
      // A backslash that is the text's last byte also comes here and stays unchanged.
      p += CharacterBytes(text, p);
    }
  }
}

std::string RevertTextCodes(const std::string& text) {
  std::string result = text;
  // A change can bring bytes together that form another run, so rounds repeat until one changes
  // nothing. Each change removes at least one run start and inserts none, so this ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (const PlainRunText& run : kPlainRunTexts) {
      const std::string bytes = PlainRun(run.code);
      for (size_t at = result.find(bytes); at != std::string::npos;
           at = result.find(bytes, at + run.text.size())) {
        result.replace(at, bytes.size(), run.text);
        changed = true;
      }
    }
    for (const uint8_t code : kSizedRunCodes) {
      const std::string head = RunPrefix(5, code);
      for (size_t at = result.find(head); at != std::string::npos; at = result.find(head, at)) {
        // Length 5 means 6 bytes; a run cut off by the text's end is removed as far as it goes.
        result.erase(at, std::min<size_t>(6, result.size() - at));
        changed = true;
      }
    }
  }
  return result;
}

// Two neighbouring runs stay two backslashes here, unlike in CollapseBackslashRuns.
std::string RestoreBackslashes(const std::string& text) { return ReplaceAll(text, kBackslashRun, "\\"); }

// Meant for old texts alone: in the current layout the byte after the run start is a length, and
// it would be looked up here as a code.
std::string RemapOldTextCodes(const std::string& text) {
  if (text.find(kRunStart) == std::string::npos) return text;
  std::string result;
  // A run gains one length byte and had at least two bytes, so the result grows by no more than
  // half.
  result.reserve(text.size() + text.size() / 2);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == kRunStart && i + 1 < text.size()) {
      const uint8_t oldCode = static_cast<uint8_t>(text[i + 1]);
      const OldRun* found = nullptr;
      for (const OldRun& run : kOldRuns) {
        if (run.oldCode == oldCode) {
          found = &run;
          break;
        }
      }
      if (found != nullptr) {
        // The prefix, then the old arguments up to the new length, copied as they were.
        result.append(found->newPrefix, 3);
        // Old bytes 01 07 xx get the prefix 01 03 07; 3 - 2 = 1 argument byte follows, giving 01
        // 03 07 xx.
        const size_t argumentBytes = static_cast<uint8_t>(found->newPrefix[1]) - 2u;
        const size_t from = i + 2;
        // A run cut off by the text's end keeps its new length byte but gets fewer arguments.
        const size_t copied = std::min(argumentBytes, text.size() - from);
        result.append(text, from, copied);
        i = from + copied;
        continue;
      }
    }
    // A run start with an unlisted code, or at the very end, is copied as an ordinary byte.
    result += text[i];
    ++i;
  }
  return result;
}

PictureSourceTextFunction SetPictureSourceTextFunction(PictureSourceTextFunction function) {
  const PictureSourceTextFunction previous = pictureSourceText;
  pictureSourceText = function != nullptr ? function : &GetPictureSourceText;
  // The built-in lookup is reported as null, and passing null back restores it, so a caller can
  // hand the result back unchanged.
  return previous == &GetPictureSourceText ? nullptr : previous;
}
