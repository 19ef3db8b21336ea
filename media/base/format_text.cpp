/*
 * Turns printf-style formats into text in a chosen character code and reads values back out of
 * text with scanf-style formats. Both directions first decode the format (scanning also decodes
 * the source) to 32-bit code points, so that parsing does not depend on the code. Formatting walks
 * those points, parses each specification into a FormatSpec and sends characters through one
 * bounded Output, which remembers when the buffer is full. Scanning keeps a shared position in the
 * source while it walks the pattern. In both, the helpers take arguments through a pointer to one
 * va_list, so arguments must be consumed strictly in format order.
 */
#include "media/base/format_text.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "media/base/code_conversion.h"
#include "media/image/shared_operations.h"

namespace DiVod {

namespace {

// The first two sizes decide when work memory is needed instead of the stack. CharCode_VScan keeps
// two decoded texts alive at once, so raising kLocalDecodeBytes costs stack twice there.
constexpr int kLocalDecodeBytes = 4096;
constexpr int kLocalStringBytes = 512;
// Precisions below this use the stack buffer in WriteFloat. RunSpecification also stops adding
// width digits after this many.
constexpr int kMaxNumberDigits = 1024;
// Width and precision are kept below this so that no size arithmetic can overflow.
constexpr int kMaxFieldSize = 0x3FFFFFFF;

// Decoded text as 32-bit values: a local buffer for the common case, a work block for long text.
class DecodedText {
 public:
  // The first call only measures, and the second one fills. With the 64 spare bytes, text that
  // needs up to 4032 bytes stays in the local buffer. When work memory cannot be had, points() is
  // null, and callers must test for that before reading.
  DecodedText(const void* text, CharCode code) {
    const int bytes = CharCode_ToCodePoints(text, code, nullptr);
    if (bytes + 64 > kLocalDecodeBytes) {
      block_ = static_cast<uint32_t*>(CharCode_AllocWork(static_cast<size_t>(bytes) + 64));
      points_ = block_;
    }
    if (points_ != nullptr) CharCode_ToCodePoints(text, code, points_);
  }
  ~DecodedText() { CharCode_FreeWork(block_); }
  // A copy would point into the local buffer of the other object, or free the same block a second
  // time.
  DecodedText(const DecodedText&) = delete;
  DecodedText& operator=(const DecodedText&) = delete;
  const uint32_t* points() const { return points_; }

 private:
  uint32_t local_[kLocalDecodeBytes / 4];
  uint32_t* block_ = nullptr;
  uint32_t* points_ = local_;
};

// The output buffer: every write is bounded so that the terminator always fits; once a character
// does not fit nothing more is written.
class Output {
 public:
  // capacity and terminator are in bytes, while the public functions take their size in code
  // units. The capacity must hold at least the terminator, because Terminate writes without a
  // check.
  Output(uint8_t* dest, int64_t capacity, CharCode code, int terminator)
      : dest_(dest), capacity_(capacity), code_(code), terminator_(terminator) {}

  bool stopped() const { return stopped_; }
  int64_t written() const { return written_; }

  // Encodes into a scratch buffer first, so the size is known before the bounds check in PutBytes.
  // A character that cannot be encoded is dropped and does not stop the output.
  void Put(uint32_t value) {
    if (stopped_) return;
    uint8_t encoded[8];
    const int size = CharCode_PutChar(value, code_, encoded);
    if (size == 0) return;  // not encodable in this code
    PutBytes(encoded, size);
  }

  // The test of stopped_ ends a huge fill as soon as the buffer is full, so a width near
  // kMaxFieldSize costs no more steps than the buffer has room for.
  void PutRepeated(uint32_t value, int64_t count) {
    for (int64_t i = 0; i < count && !stopped_; ++i) Put(value);
  }

  void PutAscii(const char* text, int64_t length) {
    for (int64_t i = 0; i < length && !stopped_; ++i) Put(static_cast<uint8_t>(text[i]));
  }

  // Copies code units of the output code as they are, cut only between whole characters.
  void PutUnits(const uint8_t* text, int64_t units, int unit) {
    // position and units count code units, not bytes. The character length is raised to at least
    // one unit so that the loop advances, and cut to the units that are left so that it does not
    // read past the given text.
    int64_t position = 0;
    while (position < units && !stopped_) {
      int64_t charUnits = CharCode_GetCharBytes(text + position * unit, code_) / unit;
      if (charUnits <= 0) charUnits = 1;
      if (charUnits > units - position) charUnits = units - position;
      PutBytes(text + position * unit, static_cast<int>(charUnits * unit));
      position += charUnits;
    }
  }

  // Does not advance written_, so it can be called early and again at the end. PutBytes keeps
  // terminator_ bytes free for it.
  void Terminate() { CharCode_PutChar(0, code_, dest_ + written_); }

 private:
  // A character is written whole or not at all. With a capacity of 4 bytes and a 1-byte
  // terminator, "abc" fits and the output then counts as stopped, which also ends the main loop of
  // CharCode_VFormat without trying a fourth character.
  void PutBytes(const uint8_t* bytes, int size) {
    if (written_ + size + terminator_ > capacity_) {
      stopped_ = true;
      return;
    }
    std::memcpy(dest_ + written_, bytes, static_cast<size_t>(size));
    written_ += size;
    if (capacity_ - written_ <= terminator_) stopped_ = true;
  }

  uint8_t* dest_;
  int64_t capacity_;
  CharCode code_;
  int terminator_;
  int64_t written_ = 0;
  bool stopped_ = false;
};

// The prefix selects which type is taken from the argument list. The integer writers handle kL, kW
// and kI32 in their default case, as an int. In scanning, kL makes a float conversion store a
// double.
enum class SizePrefix { kNone, kH, kL, kLL, kW, kI, kI32, kI64 };

// -1 in width or precision means not given. This differs from 0 for the precision: an absent one
// becomes 6 for floats and 1 for integers, and an explicit one switches off zero filling of
// integers.
struct FormatSpec {
  bool minus = false;
  bool plus = false;
  bool space = false;
  bool hash = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  SizePrefix prefix = SizePrefix::kNone;
};

// args is a pointer so that a va_arg in any helper moves the same list on. Passed by value, the
// list would be unusable in the caller after a helper had read from it.
struct FormatContext {
  Output* out;
  CharCode formatCode;
  int wideFlag;
  CharCode narrowCode;
  CharCode wideCode;
  va_list* args;
};

// The code of a '%s'/'%c' argument (lower case letter) or '%S'/'%C' (upper case).
CharCode ArgumentCode(const FormatContext& context, bool upperCase) {
  // An upper case letter flips the side that wideFlag selects: with wideFlag 0, '%s' is narrow and
  // '%S' wide; with a nonzero flag it is the other way round.
  const bool wideSide = (context.wideFlag != 0) != upperCase;
  return wideSide ? context.wideCode : context.narrowCode;
}

// Writes fill, sign, prefix, precision zeros and body in the order the flags ask for.
void WriteField(Output* out, const FormatSpec& spec, bool zeroFill, char sign, const char* prefix,
                int64_t precisionZeros, const char* body, int64_t bodyLength) {
  // The fill is what the width leaves after the other parts, and an absent width of -1 gives none.
  // Example: width 8 with zero fill, a '-' and the body "42" leaves 8 - 3 = 5, which prints
  // "-0000042". The zeros come after the sign and the prefix, while blanks go before them.
  const int64_t signLength = sign != 0 ? 1 : 0;
  const int64_t prefixLength = static_cast<int64_t>(std::strlen(prefix));
  int64_t fill = spec.width - (precisionZeros + signLength + prefixLength + bodyLength);
  if (fill < 0) fill = 0;
  if (!spec.minus && !zeroFill) out->PutRepeated(' ', fill);
  if (sign != 0) out->Put(static_cast<uint8_t>(sign));
  out->PutAscii(prefix, prefixLength);
  if (!spec.minus && zeroFill) out->PutRepeated('0', fill);
  out->PutRepeated('0', precisionZeros);
  out->PutAscii(body, bodyLength);
  if (spec.minus) out->PutRepeated(' ', fill);
}

void WriteInteger(Output* out, FormatSpec spec, uint64_t magnitude, bool negative, bool isSigned, int base,
                  bool capitals) {
  const char* digitSet = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
  // An explicit precision overrides the '0' flag, since the precision itself already sets the
  // number of leading zeros.
  const int precision = spec.precision < 0 ? 1 : spec.precision;
  const bool zeroFill = spec.zero && !spec.minus && spec.precision < 0;
  char sign = 0;
  // Only signed decimal output carries a sign. magnitude is already without it, so the caller has
  // to pass negative separately.
  if (isSigned && base == 10) sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
  if (isSigned) spec.hash = false;
  // 32 is enough for the smallest base in use: a 64-bit value has at most 22 octal digits.
  char digits[32];
  int count = 0;
  // A zero has no digits of its own. With a precision of 1 or more it is made of the precision
  // zeros below, and with precision 0 the single '0' is added here, so a zero prints at least one
  // digit either way.
  if (magnitude == 0) {
    if (precision == 0) digits[count++] = '0';
  } else {
    char reversed[32];
    int n = 0;
    // Digits come out lowest first and are turned round afterwards.
    for (; magnitude != 0; magnitude /= static_cast<uint64_t>(base))
      reversed[n++] = digitSet[Base_URem64By32(&magnitude, static_cast<uint32_t>(base))];
    while (n > 0) digits[count++] = reversed[--n];
  }
  const int64_t precisionZeros = precision > count ? precision - count : 0;
  const char* prefix = "";
  if (spec.hash && base == 8) prefix = "0";
  if (spec.hash && base == 16) prefix = capitals ? "0X" : "0x";
  WriteField(out, spec, zeroFill, sign, prefix, precisionZeros, digits, count);
}

// ---- Float digit text ----

// Digits are produced in extended precision, so that the truncating recipe rarely loses a unit
// to rounding noise in the last place of a double.
using Real = long double;

// The loops stop once the result is infinite or zero, because further steps would not change it. A
// large precision therefore does not cost that many steps here.
Real Pow10(int exponent) {
  Real result = 1.0L;
  if (exponent >= 0) {
    for (int i = 0; i < exponent && std::isfinite(result); ++i) result *= 10.0;
  } else {
    for (int i = 0; i < -exponent && result != 0.0; ++i) result /= 10.0;
  }
  return result;
}

// Scales a positive value into [1, 10) by repeated multiplication or division by 10.
int ScaleDecimal(Real value, Real* scaled) {
  // value must be finite and not negative, otherwise the loops below do not end; WriteFloat
  // removes the sign and sends NaN and infinity elsewhere. Example: 1234 becomes 1.234 with
  // exponent 3.
  int exponent = 0;
  // Zero never reaches 1 by multiplication, so it needs its own exit.
  if (value == 0.0) {
    *scaled = 0.0;
    return 0;
  }
  while (value >= 10.0) value /= 10.0, ++exponent;
  while (value < 1.0) value *= 10.0, --exponent;
  *scaled = value;
  return exponent;
}

// Produces count digits of a value in [0, base) by repeated multiplication with truncation;
// returns the remainder beyond the last digit as a fraction of one unit of its place.
Real ProduceDigits(Real value, int count, int base, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  // The first digit is the integer part as it stands; each later one needs a multiplication first.
  // Example: 1.234 with 3 digits in base 10 gives "123" and returns 0.4, which is four tenths of a
  // unit in the last place. No terminator is written.
  Real remainder = value;
  for (int i = 0; i < count; ++i) {
    if (i > 0) remainder *= base;
    int digit = static_cast<int>(remainder);
    // The clamps keep the index inside the digit table when rounding noise pushes the remainder
    // slightly out of range.
    if (digit < 0) digit = 0;
    if (digit > base - 1) digit = base - 1;
    out[i] = kDigits[digit];
    remainder -= digit;
  }
  return remainder;
}

// Significant digits of a finite positive value in e-style: count digits from the leading one,
// rounded (a remainder of exactly one half stays). Returns the decimal exponent.
int ScientificDigits(Real value, int count, char* out) {
  // Rounding adds one unit of the last place to the scaled value and produces the digits again, so
  // carries need no text handling. Example: 9.996 with 3 digits leaves 0.6, becomes 10.006, is
  // scaled back to 1.0006 and yields "100" with an exponent one higher.
  Real scaled = 0.0L;
  int exponent = ScaleDecimal(value, &scaled);
  const Real remainder = ProduceDigits(scaled, count, 10, out);
  if (remainder * 10.0 > 5.0) {
    scaled += Pow10(-(count - 1));
    if (scaled >= 10.0) scaled /= 10.0, ++exponent;
    ProduceDigits(scaled, count, 10, out);
  }
  return exponent;
}

// Digits of the fixed form: the integer digits then precision digits; returns how many are
// integer digits. value is finite and not negative.
int FixedDigits(Real value, int precision, char* out, bool round) {
  // Below 1 the integer digit is a fixed '0' and the fraction is produced straight from the value.
  // Scaling would lose the leading zeros of the fraction.
  if (value < 1.0) {
    out[0] = '0';
    Real remainder = value;
    for (int i = 0; i < precision; ++i) {
      remainder *= 10.0;
      int digit = static_cast<int>(remainder);
      if (digit > 9) digit = 9;
      out[1 + i] = static_cast<char>('0' + digit);
      remainder -= digit;
    }
    // The sum may reach 1 and then takes the other branch: 0.96 with precision 1 becomes 1.06 and
    // gives "10", shown as 1.0. Passing false matters, because rounding 1.06 once more would give
    // 1.1.
    if (round && remainder * 10.0 > 5.0) return FixedDigits(value + Pow10(-precision), precision, out, false);
    return 1;
  }
  Real scaled = 0.0L;
  int exponent = ScaleDecimal(value, &scaled);
  const Real remainder = ProduceDigits(scaled, exponent + 1 + precision, 10, out);
  // A carry can add an integer digit, so the count is computed again from the new exponent.
  // Example: 99.96 with precision 1 gives "999" and remainder 0.6, becomes 1.0006 with exponent 2,
  // and then four digits "1000" with 3 of them before the point.
  if (round && remainder * 10.0 > 5.0) {
    scaled += Pow10(-(exponent + precision));
    if (scaled >= 10.0) scaled /= 10.0, ++exponent;
    ProduceDigits(scaled, exponent + 1 + precision, 10, out);
  }
  return exponent + 1;
}

// Pads the exponent with zeros to minimumDigits, so 5 with a minimum of 3 gives "e+005". The loop
// body runs at least once, which gives exponent 0 its digit. Returns the number of characters
// added.
int AppendExponent(char* out, char letter, int exponent, int minimumDigits) {
  int length = 0;
  out[length++] = letter;
  out[length++] = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  char reversed[12];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || n < minimumDigits);
  while (n > 0) out[length++] = reversed[--n];
  return length;
}

// Text of a NaN or an infinity, shortened to the precision like a rounded number.
int SpecialText(bool isNan, int keptPrecision, bool hash, char* out) {
  // Row n is the text with n characters after the point. Where it is cut, the last character kept
  // is raised by one, as a rounded digit would be: "1.#INF" cut to two becomes "1.#J". Higher
  // precisions use the full text in the last row.
  static const char* const kNanRows[] = {"1", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInfRows[] = {"1", "1.$", "1.#J", "1.#IO", "1.#INF"};
  const char* text;
  if (keptPrecision == 0) {
    text = hash ? "1." : "1";
  } else if (isNan) {
    text = kNanRows[keptPrecision < 5 ? keptPrecision : 5];
  } else {
    text = kInfRows[keptPrecision < 4 ? keptPrecision : 4];
  }
  const int length = static_cast<int>(std::strlen(text));
  std::memcpy(out, text, static_cast<size_t>(length));
  return length;
}

// Builds what the matching number routine would give for a NaN or an infinity, with the same
// length and exponent part. It needs the precision as written, -1 included, because the general
// form treats an absent one differently. An infinity in '%f' comes out as "1.#INF00".
int SpecialValueText(uint32_t letter, bool isNan, int precision, bool hash, char* out) {
  const bool absent = precision < 0;
  const int p = absent ? 6 : precision;
  int length = 0;
  const bool aStyle = letter == 'a' || letter == 'A';
  if (aStyle) out[length++] = '0', out[length++] = 'x';
  // In the general form the precision counts significant digits, the leading '1' among them, so
  // one less remains after the point. No zeros are added here.
  if (letter == 'g' || letter == 'G') {
    return SpecialText(isNan, absent ? 5 : p == 0 ? 0 : p - 1, hash, out);
  }
  const int textLength = SpecialText(isNan, p, hash, out + length);
  const bool hasPoint = p > 0 || hash;
  // Filled with zeros to the length of a number of that precision.
  const int fullLength = p + (hasPoint ? 2 : 1);
  for (int i = textLength; i < fullLength; ++i) out[length + i] = '0';
  length += textLength > fullLength ? textLength : fullLength;
  if (letter == 'e' || letter == 'E') {
    std::memcpy(out + length, letter == 'e' ? "e+000" : "E+000", 5);
    length += 5;
  } else if (aStyle) {
    out[length++] = letter == 'a' ? 'p' : 'P';
    out[length++] = '+';
    out[length++] = '0';
  }
  return length;
}

// Produces precision + 1 digits two places into out, then moves the leading digit to the front and
// the fraction one place down to make room for the point. Example: 1234.5 with precision 2 gives
// the digits "123" and the text "1.23e+003".
int ScientificText(double value, int precision, bool hash, char letter, char* out) {
  char* digits = out + 2;  // room for the leading digit and the point
  const int exponent = ScientificDigits(value, precision + 1, digits);
  int length = 0;
  out[length++] = digits[0];
  if (precision >= 1 || hash) {
    // Source and target overlap by all but one character, so this has to be memmove.
    std::memmove(out + 2, digits + 1, static_cast<size_t>(precision));
    out[1] = '.';
    length = 2 + precision;
  }
  return length + AppendExponent(out + length, letter, exponent, 3);
}

// The digits are written without a point, and the fraction is then shifted by one to open a place
// for it. Example: 3.14159 with precision 2 gives "314" with one integer digit, then "3.14".
int FixedText(double value, int precision, bool hash, char* out) {
  const int integerDigits = FixedDigits(value, precision, out, true);
  int length = integerDigits;
  if (precision >= 1 || hash) {
    std::memmove(out + integerDigits + 1, out + integerDigits, static_cast<size_t>(precision));
    out[integerDigits] = '.';
    length += 1 + precision;
  }
  return length;
}

// Digits go to work and the text to out, so the two must not overlap; WriteFloat passes the two
// halves of one buffer. The precision counts significant digits here: absent means 6, and 0 counts
// as 1.
int GeneralText(double value, int precision, bool hash, bool capitals, char* out, char* work) {
  const int significant = precision < 0 ? 6 : precision == 0 ? 1 : precision;
  const int exponent = ScientificDigits(value, significant, work);
  int lastNonZero = 0;
  for (int i = 0; i < significant; ++i)
    if (work[i] != '0') lastNonZero = i;
  int length = 0;
  // The choice uses the exponent after rounding. Example: 1234567 with 6 significant digits gives
  // "123457" and exponent 6, which is not below 6, so it prints as 1.23457e+006.
  if (exponent < -4 || exponent >= significant) {
    out[length++] = work[0];
    const int fraction = hash ? significant - 1 : lastNonZero;
    if (fraction > 0 || hash) out[length++] = '.';
    std::memcpy(out + length, work + 1, static_cast<size_t>(fraction > 0 ? fraction : 0));
    length += fraction > 0 ? fraction : 0;
    return length + AppendExponent(out + length, capitals ? 'E' : 'e', exponent, 3);
  }
  // Fixed form: the significant digits placed around the point.
  int fraction = significant - exponent - 1;
  // Without '#', trailing zeros are dropped by ending at the last nonzero digit. Example: 0.00012
  // has the digits "120000" and exponent -4, so the last nonzero index 1 gives a reach of 5
  // places: "0.00012".
  if (!hash) {
    const int reach = lastNonZero - exponent;  // digits after the point up to the last nonzero one
    fraction = reach > 0 ? reach : 0;
  }
  auto digitAt = [&](int place) {  // place 0 = the units digit, 1 = the first after the point
    // Places outside the produced digits read as '0'. This supplies the zeros between the point
    // and the first digit of a small number.
    const int index = exponent + place;
    return index >= 0 && index < significant ? work[index] : '0';
  };
  if (exponent >= 0) {
    for (int place = -exponent; place <= 0; ++place) out[length++] = digitAt(place);
  } else {
    out[length++] = '0';
  }
  if (fraction > 0 || hash) out[length++] = '.';
  for (int place = 1; place <= fraction; ++place) out[length++] = digitAt(place);
  return length;
}

// Scales by 2 rather than 10, so the leading digit is 1 for any nonzero value and the exponent is
// a power of two. Example: 10.5 is 1.3125 times 2 to the power 3, and with precision 6 gives
// "0x1.500000p+3".
int HexText(double value, int precision, bool hash, bool capitals, char* out) {
  int length = 0;
  out[length++] = '0';
  out[length++] = 'x';
  int exponent = 0;
  Real scaled = value;
  if (scaled != 0.0) {
    while (scaled >= 2.0) scaled /= 2.0, ++exponent;
    while (scaled < 1.0) scaled *= 2.0, --exponent;
  }
  // The digits start one place late. Once the leading digit is copied forward, its old place takes
  // the point, and the fraction is already where it belongs.
  char* digits = out + length + 1;
  const Real remainder = ProduceDigits(scaled, precision + 1, 16, digits);
  if (remainder * 16.0L > 8.0L) {
    // One unit of the last hexadecimal place, 16 to the power -precision. A carry up to 2 is
    // halved again to keep the leading digit at 1.
    scaled += std::ldexp(1.0L, -4 * precision);
    if (scaled >= 2.0) scaled /= 2.0, ++exponent;
    ProduceDigits(scaled, precision + 1, 16, digits);
  }
  out[length++] = digits[0];
  if (precision >= 1 || hash) {
    out[length] = '.';  // the leading digit's old place; the fraction digits follow it
    length += 1 + precision;
  }
  if (capitals) {
    for (int i = 2; i < length; ++i)
      if (out[i] >= 'a' && out[i] <= 'f') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return length + AppendExponent(out + length, capitals ? 'P' : 'p', exponent, 1);
}

// Splits off the sign, chooses a buffer, lets the routine for the letter build the complete text,
// and leaves width and sign to WriteField. The digit routines rely on getting a finite value that
// is not negative.
void WriteFloat(Output* out, FormatSpec spec, uint32_t letter, double value) {
  bool negative = false;
  const bool isNan = std::isnan(value);
  const bool isInf = std::isinf(value);
  // The sign is taken by comparison with zero, so neither a NaN nor a negative zero gets a '-'.
  if (isInf) negative = value < 0;
  if (!isNan && !isInf && value < 0) negative = true, value = -value;
  const bool zeroFill = spec.zero && !spec.minus;
  const char sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;

  // Room for the integer digits of the largest double, the point and the exponent; the second
  // half of the buffer holds the significant digits of the general form.
  constexpr int kFixedRoom = 400;
  // Two halves of 1424 bytes each. The fixed form of the largest double needs 309 integer digits,
  // the point and up to 1024 fraction digits, which fits into one half.
  char local[2 * (kMaxNumberDigits + kFixedRoom)];
  char* block = nullptr;
  int64_t half = kMaxNumberDigits + kFixedRoom;
  if (spec.precision >= kMaxNumberDigits) {
    half = static_cast<int64_t>(spec.precision) + kFixedRoom;
    block = static_cast<char*>(CharCode_AllocWork(static_cast<size_t>(2 * half)));
    // Without work memory the precision is cut to 1024, the most that the local halves are sized
    // for, and the number is still printed.
    if (block == nullptr) spec.precision = kMaxNumberDigits, half = kMaxNumberDigits + kFixedRoom;
  }
  char* text = block != nullptr ? block : local;
  char* work = text + half;

  int length;
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  if (isNan || isInf) {
    length = SpecialValueText(letter, isNan, spec.precision, spec.hash, text);
  } else {
    switch (letter) {
      case 'e':
      case 'E':
        length = ScientificText(value, precision, spec.hash, static_cast<char>(letter), text);
        break;
      case 'f':
        length = FixedText(value, precision, spec.hash, text);
        break;
      case 'g':
      case 'G':
        // Gets the precision as written, not the defaulted one, because GeneralText gives absent
        // and zero their own meanings.
        length = GeneralText(value, spec.precision, spec.hash, letter == 'G', text, work);
        break;
      default:
        length = HexText(value, precision, spec.hash, letter == 'A', text);
        break;
    }
  }
  WriteField(out, spec, zeroFill, sign, "", 0, text, length);
  CharCode_FreeWork(block);
}

// Width and precision count code units of the format code, not characters. A null argument prints
// nothing, not even the fill, but it has still been taken from the list, so the arguments after it
// stay in step.
void WriteString(const FormatContext& context, const FormatSpec& spec, bool upperCase) {
  Output* out = context.out;
  const CharCode argumentCode = ArgumentCode(context, upperCase);
  const void* argument = va_arg(*context.args, const void*);
  if (argument == nullptr) return;
  const int unit = CharCode_GetUnitSize(context.formatCode);
  const uint8_t* text = static_cast<const uint8_t*>(argument);
  uint8_t local[kLocalStringBytes];
  void* block = nullptr;
  int64_t units = 0;
  if (argumentCode == context.formatCode) {
    // Never read past the precision: the text need not be terminated there.
    const int64_t limit = spec.precision >= 0 ? spec.precision : INT64_MAX;
    while (units < limit) {
      bool zero = true;
      // A unit ends the text only if its bytes are all zero. In a 2-byte code, one zero byte is
      // part of many ordinary characters.
      for (int i = 0; i < unit; ++i) zero = zero && text[units * unit + i] == 0;
      if (zero) break;
      ++units;
    }
  } else {
    // A text in another code is measured and converted whole, so unlike the case above it must be
    // terminated even when a precision is given. The precision is applied to the converted units
    // afterwards.
    const int64_t sourceUnits = CharCode_StrLength(argumentCode, argument);
    // Allows eight target units for each source unit and for the terminator. Example: 10 source
    // units into a 2-byte code need 11 * 2 * 8 = 176 bytes, which fits the local buffer.
    const int64_t bufferBytes = (sourceUnits + 1) * unit * 8;
    uint8_t* buffer = local;
    if (bufferBytes > kLocalStringBytes) {
      // The conversion takes its buffer size as an int, so a larger text is left out.
      if (bufferBytes > INT_MAX) return;
      block = CharCode_AllocWork(static_cast<size_t>(bufferBytes));
      if (block == nullptr) return;
      buffer = static_cast<uint8_t*>(block);
    }
    CharCode_ConvertString(argument, -1, argumentCode, buffer, static_cast<int>(bufferBytes), context.formatCode);
    text = buffer;
    units = CharCode_StrLength(context.formatCode, buffer);
    if (spec.precision >= 0 && units > spec.precision) units = spec.precision;
  }
  int64_t fill = spec.width - units;
  if (fill < 0) fill = 0;
  const uint32_t fillChar = spec.zero && !spec.minus ? '0' : ' ';
  if (!spec.minus) out->PutRepeated(fillChar, fill);
  out->PutUnits(text, units, unit);
  if (spec.minus) out->PutRepeated(' ', fill);
  CharCode_FreeWork(block);
}

// The character arrives as an int and may be sign-extended; the masks cut it back to one unit, so
// -28 becomes 0xE4 in a 1-byte code. A character of 0 is not written, but the fill for the rest of
// the width still is.
void WriteChar(const FormatContext& context, const FormatSpec& spec, bool upperCase) {
  const CharCode argumentCode = ArgumentCode(context, upperCase);
  uint32_t value = static_cast<uint32_t>(va_arg(*context.args, int));
  const int unit = CharCode_GetUnitSize(argumentCode);
  if (unit == 1) value &= 0xFF;
  if (unit == 2) value &= 0xFFFF;
  if (argumentCode != context.formatCode) value = CharCode_ConvertChar(value, argumentCode, context.formatCode);
  const int64_t fill = spec.width > 1 ? spec.width - 1 : 0;
  if (!spec.minus) context.out->PutRepeated(spec.zero ? '0' : ' ', fill);
  if (value != 0) context.out->Put(value);
  if (spec.minus) context.out->PutRepeated(' ', fill);
}

// The prefix must agree with the type the caller passed, since va_arg with another type would also
// spoil the arguments after it. With 'h' the int is cut to 16 bits, so 65535 prints as -1.
void WriteSignedInteger(const FormatContext& context, const FormatSpec& spec) {
  int64_t value;
  switch (spec.prefix) {
    case SizePrefix::kH:
      value = static_cast<int16_t>(va_arg(*context.args, int));
      break;
    case SizePrefix::kLL:
    case SizePrefix::kI64:
      value = va_arg(*context.args, long long);
      break;
    case SizePrefix::kI:
      value = va_arg(*context.args, intptr_t);
      break;
    default:
      value = va_arg(*context.args, int);
      break;
  }
  const bool negative = value < 0;
  // Negating as unsigned also works for the smallest 64-bit value, whose positive counterpart does
  // not fit in int64_t.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  WriteInteger(context.out, spec, magnitude, negative, true, 10, false);
}

// Counterpart of WriteSignedInteger for the bases 8, 10 and 16. With 'h' just the low 16 bits
// count, so 65537 prints as 1.
void WriteUnsignedInteger(const FormatContext& context, const FormatSpec& spec, int base, bool capitals) {
  uint64_t value;
  switch (spec.prefix) {
    case SizePrefix::kH:
      value = static_cast<uint16_t>(va_arg(*context.args, unsigned int));
      break;
    case SizePrefix::kLL:
    case SizePrefix::kI64:
      value = va_arg(*context.args, unsigned long long);
      break;
    case SizePrefix::kI:
      value = va_arg(*context.args, uintptr_t);
      break;
    default:
      value = va_arg(*context.args, unsigned int);
      break;
  }
  WriteInteger(context.out, spec, value, false, false, base, capitals);
}

// Takes the spec by value because '%p' changes it. The letters handled here must also be listed in
// IsConversionLetter, or RunSpecification ends early on them.
void Convert(const FormatContext& context, FormatSpec spec, uint32_t letter) {
  switch (letter) {
    case 'c':
    case 'C':
      WriteChar(context, spec, letter == 'C');
      break;
    case 'd':
    case 'i':
      WriteSignedInteger(context, spec);
      break;
    case 'o':
      WriteUnsignedInteger(context, spec, 8, false);
      break;
    case 'u':
      WriteUnsignedInteger(context, spec, 10, false);
      break;
    case 'x':
    case 'X':
      WriteUnsignedInteger(context, spec, 16, letter == 'X');
      break;
    case 'p': {
      // A full address of this build, in capitals.
      const uintptr_t address = reinterpret_cast<uintptr_t>(va_arg(*context.args, void*));
      // A precision of two digits per byte pads the address with zeros to full length, 16 digits
      // for 8-byte pointers, whatever flags were given.
      spec.precision = static_cast<int>(sizeof(void*) * 2);
      WriteInteger(context.out, spec, address, false, false, 16, true);
      break;
    }
    case 's':
    case 'S':
      WriteString(context, spec, letter == 'S');
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      WriteFloat(context.out, spec, letter, va_arg(*context.args, double));
      break;
    default:  // 'n' and 'Z' print nothing and take no argument
      break;
  }
}

bool IsConversionLetter(uint32_t c) {
  switch (c) {
    case 'c': case 'C': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'e': case 'E':
    case 'f': case 'g': case 'G': case 'a': case 'A': case 'n': case 'p': case 's': case 'S': case 'Z':
      return true;
    default:
      return false;
  }
}

// Adds one decimal digit in 64 bits and sticks at kMaxFieldSize, so a long run of digits cannot
// overflow. value must start from 0, not from the -1 that marks an absent number.
int AddDigit(int value, uint32_t digit) {
  const int64_t next = static_cast<int64_t>(value) * 10 + (digit - '0');
  return next > kMaxFieldSize ? kMaxFieldSize : static_cast<int>(next);
}

// When early is set, next is the character that did not fit, and CharCode_VFormat prints it
// literally. That character may also be the terminator, which must not be skipped.
struct SpecificationEnd {
  size_t next;  // the next format character, or the one that ended the conversion early
  bool early;
};

// Parses one specification after a '%' and runs it; one that ends early prints nothing.
SpecificationEnd RunSpecification(const FormatContext& context, const uint32_t* format, size_t index) {
  // Flags are accepted only before a width, point or prefix. Example: "%5+d" ends at the '+',
  // takes no argument, and the main loop then prints "+d" as plain text.
  FormatSpec spec;
  bool numberStarted = false;  // width, '.', precision or size prefix seen
  bool inPrecision = false;
  bool prefixSeen = false;
  int widthDigits = 0;
  for (;;) {
    const uint32_t c = format[index];
    if (c == ' ' || c == '#' || c == '+' || c == '-') {
      if (numberStarted) return {index, true};
      if (c == ' ') spec.space = true;
      if (c == '#') spec.hash = true;
      if (c == '+') spec.plus = true;
      if (c == '-') spec.minus = true;
      ++index;
    } else if (c >= '0' && c <= '9') {
      if (prefixSeen) return {index, true};
      if (inPrecision) {
        spec.precision = AddDigit(spec.precision, c);
      } else if (c == '0' && widthDigits == 0) {
        spec.zero = true;
      } else {
        // Replaces the -1 for absent, so that AddDigit starts from 0.
        if (widthDigits == 0) spec.width = 0;
        if (widthDigits < kMaxNumberDigits) spec.width = AddDigit(spec.width, c);
        ++widthDigits;
        numberStarted = true;
      }
      ++index;
    } else if (c == '*') {
      if (prefixSeen) return {index, true};
      // The int is taken at this point, ahead of the value to convert. A negative one counts as
      // not given.
      int value = va_arg(*context.args, int);
      if (value > kMaxFieldSize) value = kMaxFieldSize;
      if (inPrecision) spec.precision = value < 0 ? -1 : value;
      else spec.width = value < 0 ? -1 : value, widthDigits = 1;
      numberStarted = true;
      ++index;
    } else if (c == '.') {
      if (inPrecision) return {index, true};  // a precision may still follow a size prefix
      inPrecision = numberStarted = true;
      spec.precision = 0;
      ++index;
    } else if (c == 'h' || c == 'l' || c == 'w' || c == 'I') {
      prefixSeen = numberStarted = true;
      ++index;
      if (c == 'h') spec.prefix = SizePrefix::kH;
      if (c == 'w') spec.prefix = SizePrefix::kW;
      if (c == 'l') {
        spec.prefix = SizePrefix::kL;
        if (format[index] == 'l') spec.prefix = SizePrefix::kLL, ++index;
      }
      if (c == 'I') {
        spec.prefix = SizePrefix::kI;
        // The second character is looked at only if the first one matched, so the check does not
        // read beyond the terminator.
        if (format[index] == '3' && format[index + 1] == '2') spec.prefix = SizePrefix::kI32, index += 2;
        else if (format[index] == '6' && format[index + 1] == '4') spec.prefix = SizePrefix::kI64, index += 2;
      }
    } else if (IsConversionLetter(c)) {
      Convert(context, spec, c);
      return {index + 1, false};
    } else {
      return {index, true};  // any other character (or the end) ends the conversion
    }
  }
}


// ---- Scanning ----

bool IsScanSpace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// 99 is above each base in use, so a test against the base rejects other characters and the
// terminator as well.
int DigitValue(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return 99;
}

// The set limit fixes the size of an array on the stack in ScanSet, at 8 bytes an entry.
constexpr int kMaxScanDigits = 255;
constexpr int kMaxScanSetEntries = 1024;

// position moves on through successive conversions and is not set back when one fails. source ends
// in a zero, which is what stops the scanning loops.
struct ScanState {
  const uint32_t* source;
  size_t position;
  CharCode code;
  CharCode narrowCode;
  CharCode wideCode;
  int wideFlag;
  va_list* args;
};

// kEnd stops the whole scan, not just one conversion. kStored is also returned for a suppressed
// conversion, and CharCode_VScan leaves that out of its count.
enum class ScanResult { kStored, kEnd };

void SkipScanSpace(ScanState* state) {
  while (IsScanSpace(state->source[state->position])) ++state->position;
}

// The start of a number: white space, then an optional '-' counted against the width. False when
// the source has ended.
bool BeginNumber(ScanState* state, int width, int64_t* left, bool* negative) {
  SkipScanSpace(state);
  if (state->source[state->position] == 0) return false;
  *left = width < 0 ? INT64_MAX : width;
  *negative = false;
  if (state->source[state->position] == '-' && *left > 0) *negative = true, ++state->position, --*left;
  return true;
}

// The target pointer is taken from the list only after digits were found, so a failed conversion
// leaves the argument unread. Digits beyond 64 bits wrap round.
ScanResult ScanInteger(ScanState* state, uint32_t letter, SizePrefix prefix, int width, bool suppress) {
  int64_t left = 0;
  bool negative = false;
  if (!BeginNumber(state, width, &left, &negative)) return ScanResult::kEnd;
  const uint32_t* source = state->source;
  size_t& at = state->position;
  int base = 10;
  if (letter == 'o' || letter == 'O') base = 8;
  if (letter == 'x' || letter == 'X') base = 16;
  if ((letter == 'i' || letter == 'I') && source[at] == '0' && left > 0) {
    // "0x" starts hexadecimal digits, any other leading '0' octal digits after it.
    if (source[at + 1] == 'x' && left > 1) base = 16, at += 2, left -= 2;
    else base = 8, ++at, --left;
  }
  uint64_t value = 0;
  int digits = 0;
  while (left > 0 && digits < kMaxScanDigits && DigitValue(source[at]) < base) {
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(source[at]));
    ++at, --left, ++digits;
  }
  if (digits == 0) return ScanResult::kEnd;
  // Unsigned negation gives the two's complement pattern, and cutting it to the target size keeps
  // the value: -5 stored in 16 bits is 0xFFFB.
  if (negative) value = 0 - value;
  if (!suppress) {
    void* target = va_arg(*state->args, void*);
    // The prefix alone decides how many bytes are written: 8 for I64, 2 for h, otherwise 4. The
    // caller's variable must have that size.
    if (prefix == SizePrefix::kI64) {
      std::memcpy(target, &value, sizeof(uint64_t));
    } else if (prefix == SizePrefix::kH) {
      const uint16_t narrow = static_cast<uint16_t>(value);
      std::memcpy(target, &narrow, sizeof(narrow));
    } else {
      const uint32_t narrow = static_cast<uint32_t>(value);
      std::memcpy(target, &narrow, sizeof(narrow));
    }
  }
  return ScanResult::kStored;
}

// Collects the integer part, fraction and exponent separately and joins them at the end: "2.5e3"
// is 2 + 0.5, times 1000. Stores a double with the 'l' prefix and a float otherwise.
ScanResult ScanFloat(ScanState* state, SizePrefix prefix, int width, bool suppress) {
  int64_t left = 0;
  bool negative = false;
  if (!BeginNumber(state, width, &left, &negative)) return ScanResult::kEnd;
  const uint32_t* source = state->source;
  size_t& at = state->position;
  double integerPart = 0.0;
  int integerDigits = 0;
  while (left > 0 && integerDigits < kMaxScanDigits && DigitValue(source[at]) < 10) {
    integerPart = integerPart * 10.0 + DigitValue(source[at]);
    ++at, --left, ++integerDigits;
  }
  double fraction = 0.0;
  int fractionDigits = 0;
  if (left > 0 && source[at] == '.') {
    ++at, --left;
    double place = 1.0;
    while (left > 0 && fractionDigits < kMaxScanDigits && DigitValue(source[at]) < 10) {
      place /= 10.0;
      fraction += DigitValue(source[at]) * place;
      ++at, --left, ++fractionDigits;
    }
  }
  // Digits on one side of the point are enough, so "5." and ".5" are both accepted, but a lone
  // sign or point is not.
  if (integerDigits == 0 && fractionDigits == 0) return ScanResult::kEnd;
  int exponent = 0;
  if (left > 0 && (source[at] == 'e' || source[at] == 'E')) {
    ++at, --left;
    bool negativeExponent = false;
    if (left > 0 && (source[at] == '-' || source[at] == '+')) negativeExponent = source[at] == '-', ++at, --left;
    int exponentDigits = 0;
    while (left > 0 && exponentDigits < kMaxScanDigits && DigitValue(source[at]) < 10) {
      // Further digits are read but ignored once the exponent reaches 100000, which prevents
      // overflow. A double has long become infinite or zero by then.
      if (exponent < 100000) exponent = exponent * 10 + DigitValue(source[at]);
      ++at, --left, ++exponentDigits;
    }
    if (negativeExponent) exponent = -exponent;
  }
  // The power of ten is built first and applied once; a zero stays zero whatever the power.
  double power = 1.0;
  for (int i = 0; i < exponent && std::isfinite(power); ++i) power *= 10.0;
  for (int i = 0; i > exponent && power != 0.0; --i) power /= 10.0;
  double value = integerPart + fraction;
  if (value != 0.0) value *= power;
  if (negative) value = -value;
  if (!suppress) {
    if (prefix == SizePrefix::kL) {
      *va_arg(*state->args, double*) = value;
    } else {
      *va_arg(*state->args, float*) = static_cast<float>(value);
    }
  }
  return ScanResult::kStored;
}

// '%s' (whole word) and '%c' (exactly width characters, white space included, no terminator).
ScanResult ScanText(ScanState* state, uint32_t letter, int width, bool suppress) {
  const bool word = letter == 's' || letter == 'S';
  const bool upperCase = letter == 'S' || letter == 'C';
  const CharCode target = ((state->wideFlag != 0) != upperCase) ? state->wideCode : state->narrowCode;
  if (word) SkipScanSpace(state);
  const uint32_t* source = state->source;
  size_t& at = state->position;
  // Tested before the pointer is taken, so nothing is written to the target at the end of the
  // source.
  if (source[at] == 0) return ScanResult::kEnd;
  uint8_t* out = suppress ? nullptr : static_cast<uint8_t*>(va_arg(*state->args, void*));
  const int unit = CharCode_GetUnitSize(target);
  // The width means different things: for a word it limits the code units written, for '%c' it is
  // the number of characters, 1 if absent. The terminator of a word comes on top, so its buffer
  // needs width + 1 units. Without a width, nothing limits what is written.
  int64_t unitsLeft = word && width >= 0 ? width : INT64_MAX;
  int64_t charsLeft = word ? INT64_MAX : (width < 0 ? 1 : width);
  while (source[at] != 0 && charsLeft > 0 && !(word && IsScanSpace(source[at]))) {
    const uint32_t value = state->code == target ? source[at] : CharCode_ConvertChar(source[at], state->code, target);
    // Measures the character before writing it, so one that would exceed the width is left in the
    // source instead of being split. A character that converts to 0 is used up without output.
    const int bytes = value != 0 ? CharCode_PutChar(value, target, nullptr) : 0;
    if (unit > 0 && bytes / unit > unitsLeft) break;
    if (out != nullptr && bytes != 0) out += CharCode_PutChar(value, target, out);
    if (unit > 0) unitsLeft -= bytes / unit;
    --charsLeft;
    ++at;
  }
  if (word && out != nullptr) CharCode_PutChar(0, target, out);
  return ScanResult::kStored;
}

// A single character is stored with low equal to high, so matching needs only one kind of test.
struct ScanSetEntry {
  uint32_t low;
  uint32_t high;
};

// '%[...]': the set is read from the format at index (after the '['); returns the format index
// after the closing ']'.
size_t ScanSet(ScanState* state, const uint32_t* format, size_t index, int width, bool suppress,
               ScanResult* result) {
  // Reads the set, then copies source characters while they match. The text is stored in the code
  // of the scan itself, with no narrow or wide choice. If the first character does not match, an
  // empty string is stored and the conversion still counts.
  ScanSetEntry entries[kMaxScanSetEntries];
  int count = 0;
  const bool invert = format[index] == '^';
  if (invert) ++index;
  while (format[index] != 0 && format[index] != ']') {
    ScanSetEntry entry{format[index], format[index]};
    // A '-' makes a range only between two characters; directly before the ']' or at the end of
    // the format it stands for itself.
    if (format[index + 1] == '-' && format[index + 2] != 0 && format[index + 2] != ']') {
      // A range, by the low 8 bits of its two ends.
      entry = {format[index] & 0xFF, format[index + 2] & 0xFF};
      index += 2;
    }
    // Entries beyond the limit are dropped, but the format is still read up to the ']' so that the
    // returned index is right.
    if (count < kMaxScanSetEntries) entries[count++] = entry;
    ++index;
  }
  if (format[index] == ']') ++index;
  SkipScanSpace(state);
  const uint32_t* source = state->source;
  size_t& at = state->position;
  if (source[at] == 0) {
    *result = ScanResult::kEnd;
    return index;
  }
  uint8_t* out = suppress ? nullptr : static_cast<uint8_t*>(va_arg(*state->args, void*));
  const int unit = CharCode_GetUnitSize(state->code);
  int64_t unitsLeft = width < 0 ? INT64_MAX : width;
  while (source[at] != 0) {
    bool inSet = false;
    for (int i = 0; i < count && !inSet; ++i) inSet = source[at] >= entries[i].low && source[at] <= entries[i].high;
    // With '^' the meaning is reversed: "[^,]" on "ab,c" stores "ab" and leaves the ',' for the
    // next part of the format.
    if (inSet == invert) break;
    const int bytes = CharCode_PutChar(source[at], state->code, nullptr);
    if (unit > 0 && bytes / unit > unitsLeft) break;
    if (out != nullptr) out += CharCode_PutChar(source[at], state->code, out);
    if (unit > 0) unitsLeft -= bytes / unit;
    ++at;
  }
  if (out != nullptr) CharCode_PutChar(0, state->code, out);
  *result = ScanResult::kStored;
  return index;
}

}  // namespace

// size counts code units, terminator included. Returns the units written without the terminator,
// also when the text was cut short; 0 for an unknown code or a target without room; and -1 when
// the format could not be decoded for lack of memory.
int CharCode_VFormat(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode, void* dest,
                     int size, const void* format, va_list args) {
  const int unit = CharCode_GetUnitSize(formatCode);
  if (unit < 0) return 0;
  DecodedText decoded(format, formatCode);
  const uint32_t* points = decoded.points();
  if (points == nullptr) return -1;
  const int64_t capacity = size > 0 ? static_cast<int64_t>(size) * unit : 0;
  if (dest == nullptr || capacity < unit) return 0;
  Output out(static_cast<uint8_t*>(dest), capacity, formatCode, unit);
  // dest holds an empty string from here on. The format has been decoded before this first write.
  out.Terminate();
  va_list arguments;
  // The copy leaves the caller's list where it was. Its address can also be taken safely, whereas
  // a va_list parameter may have decayed to a pointer on platforms where the type is an array.
  va_copy(arguments, args);
  const FormatContext context{&out, formatCode, wideFlag, narrowCode, wideCode, &arguments};
  size_t index = 0;
  // Once the output is full, the remaining specifications are not run and their arguments are not
  // read.
  while (points[index] != 0 && !out.stopped()) {
    if (points[index] != '%') {
      out.Put(points[index++]);
    } else if (points[index + 1] == '%') {
      out.Put('%');
      index += 2;
    } else if (points[index + 1] == 0) {
      // A lone '%' at the end of the format prints nothing.
      break;
    } else {
      const SpecificationEnd end = RunSpecification(context, points, index + 1);
      index = end.next;
      // The character that ended a specification early is printed as it is.
      if (end.early && points[index] != 0) out.Put(points[index++]);
    }
  }
  va_end(arguments);
  out.Terminate();
  return static_cast<int>(out.written() / unit);
}

int CharCode_FormatN(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode, void* dest,
                     int size, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = CharCode_VFormat(formatCode, wideFlag, narrowCode, wideCode, dest, size, format, args);
  va_end(args);
  return result;
}

// Passes the largest int as the size, so nothing protects dest: the caller must know that the
// result fits. The capacity in bytes is computed in 64 bits and does not overflow for wide codes.
int CharCode_VFormatUnbounded(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode,
                              void* dest, const void* format, va_list args) {
  return CharCode_VFormat(formatCode, wideFlag, narrowCode, wideCode, dest, 0x7FFFFFFF, format, args);
}

int CharCode_Format(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode, void* dest,
                    const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = CharCode_VFormatUnbounded(formatCode, wideFlag, narrowCode, wideCode, dest, format, args);
  va_end(args);
  return result;
}

// Returns how many conversions succeeded without being suppressed, and 0 also when the input is
// unusable or memory is short. Targets filled before the scan stopped keep their values.
int CharCode_VScan(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode, const void* source,
                   const void* format, va_list args) {
  if (CharCode_GetUnitSize(code) < 0 || source == nullptr || format == nullptr) return 0;
  DecodedText decodedSource(source, code);
  DecodedText decodedFormat(format, code);
  const uint32_t* text = decodedSource.points();
  const uint32_t* pattern = decodedFormat.points();
  if (text == nullptr || pattern == nullptr) return 0;
  va_list arguments;
  // Works on a copy for the same reasons as CharCode_VFormat.
  va_copy(arguments, args);
  ScanState state{text, 0, code, narrowCode, wideCode, wideFlag, &arguments};
  int stored = 0;
  size_t index = 0;
  for (;;) {
    const uint32_t c = pattern[index];
    if (c == 0) break;
    if (IsScanSpace(c)) {
      while (IsScanSpace(pattern[index])) ++index;
      SkipScanSpace(&state);
      // With the source used up, the rest of the format is not looked at.
      if (text[state.position] == 0) break;
      continue;
    }
    if (c != '%' || pattern[index + 1] == '%') {
      // A literal '%%' matches one '%'; other characters up to white space or '%' match themselves.
      if (c == '%') ++index;
      // A mismatch does not end the scan. The differing source character is used up, the rest of
      // the run is skipped in the format, and the next conversion goes on from there: "ab%d" on
      // "ax7" still reads 7. The loop tests at its end because the run may start with the second
      // '%' of "%%", which would otherwise stop it at once.
      bool matching = true;
      do {
        if (matching && text[state.position] != 0) matching = text[state.position++] == pattern[index];
        else matching = false;
        ++index;
      } while (pattern[index] != 0 && !IsScanSpace(pattern[index]) && pattern[index] != '%');
      continue;
    }
    ++index;
    const bool suppress = pattern[index] == '*';
    if (suppress) ++index;
    int width = -1;
    if (DigitValue(pattern[index]) < 10) {
      width = 0;
      while (DigitValue(pattern[index]) < 10) width = AddDigit(width, pattern[index++]);
      // An explicit width of 0 ends the scan, so the conversions see either a positive width or -1
      // for no limit.
      if (width == 0) break;
    }
    SizePrefix prefix = SizePrefix::kNone;
    const uint32_t p = pattern[index];
    // 'I' is a prefix only as "I64". Alone it stays in place and is handled below as a conversion
    // letter.
    if (p == 'h' || p == 'H') prefix = SizePrefix::kH, ++index;
    else if (p == 'l' || p == 'L') prefix = SizePrefix::kL, ++index;
    else if (p == 'I' && pattern[index + 1] == '6' && pattern[index + 2] == '4') prefix = SizePrefix::kI64, index += 3;
    const uint32_t letter = pattern[index];
    if (letter == 0) break;
    ScanResult result = ScanResult::kStored;
    switch (letter) {
      case 'd': case 'D': case 'u': case 'U': case 'i': case 'I': case 'o': case 'O': case 'x': case 'X':
        result = ScanInteger(&state, letter, prefix, width, suppress);
        ++index;
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        result = ScanFloat(&state, prefix, width, suppress);
        ++index;
        break;
      case 's': case 'S': case 'c': case 'C':
        result = ScanText(&state, letter, width, suppress);
        ++index;
        break;
      case '[':
        // A set takes no size prefix; one given here ends the scan.
        if (prefix != SizePrefix::kNone) result = ScanResult::kEnd;
        else index = ScanSet(&state, pattern, index + 1, width, suppress, &result);
        break;
      default:
        break;  // counts, takes nothing, and the letter starts the next literal run
    }
    if (result == ScanResult::kEnd) break;
    if (!suppress) ++stored;
  }
  va_end(arguments);
  return stored;
}

int CharCode_Scan(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode, const void* source,
                  const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = CharCode_VScan(code, wideFlag, narrowCode, wideCode, source, format, args);
  va_end(args);
  return result;
}

}  // namespace DiVod
