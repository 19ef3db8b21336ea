/*
 * Applies or removes the XOR scrambling of a data file's byte range and can check the plain bytes
 * against a one-byte sum. Running the same seeds over the same range twice restores it, so one
 * function serves both directions, with the sign of the check mode telling which side the sum
 * belongs to. A failed check renames the file, tells the user and ends the process through a
 * replaceable exit function.
 */
#include "engine/data/data_file_scrambler.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/state/error_report.h"
#include "media/base/message_box.h"

namespace {

constexpr int32_t kPassSteps[3] = {1, 2, 5};

[[noreturn]] void EndProcess(int status) { std::exit(status); }

ProcessExitFunction tamperExit = nullptr;

// Keeps the sum modulo 256: bytes 200 and 100 add up to 300 and give 44.
uint8_t ByteSum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t byte : bytes) sum += byte;
  return static_cast<uint8_t>(sum);
}

// Renames without replacing: a name already taken fails like any other failure.
bool RenameFile(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = Utf8ToWide(from);
  const std::wstring wideTo = Utf8ToWide(to);
  return _wrename(wideFrom.c_str(), wideTo.c_str()) == 0;
}

void ReactToTampering(const std::string& fileName) {
  std::string newName = fileName + ".broken";
  // Each failed try lengthens the suffix, from ".broken" to ".brokenx" and on, so copies set aside
  // earlier are not overwritten.
  for (int32_t attempt = 0; attempt < kTamperRenameAttempts && !RenameFile(fileName, newName); ++attempt) {
    newName += "x";
  }
  const std::string message = FormatText(
      GetMessageText(
          L"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"),
      fileName.c_str());
  // The on-screen box is silent during start-up and a title restart, when most data files are
  // read; the game would vanish without a word, so a system box speaks then.
  if (ErrorBoxCanShow()) {
    ShowErrorBox(message, "", "");
  } else {
    const std::wstring wideMessage = Utf8ToWide(message);
    DiVod::ShowMessageBoxW(nullptr, wideMessage.c_str(), L"Error", kMessageBoxOk | kMessageBoxIconError);
  }
  // A replacement function may return; DescrambleDataFile then reports false to its caller.
  if (tamperExit != nullptr) {
    tamperExit(1);
  } else {
    EndProcess(1);
  }
}

}  // namespace

bool DescrambleDataFile(std::span<uint8_t> image, int32_t start, int32_t end, int32_t seedCount,
                        const uint8_t* seeds, int32_t checkMode, uint8_t& checkByte,
                        const std::string& fileName) {
  // Each pass has its own step in kPassSteps, which holds three.
  if (seedCount > 3) seedCount = 3;
  if (seedCount < 0 || (seedCount > 0 && seeds == nullptr)) seedCount = 0;
  if (seedCount >= 1) {
    bool allZero = true;
    for (int32_t k = 0; k < seedCount; ++k) allZero = allZero && seeds[k] == 0;
    if (allZero) return true;
  }
  if (start < 0) start = 0;
  if (end > static_cast<int64_t>(image.size())) end = static_cast<int32_t>(image.size());
  if (end < start) end = start;
  std::span<uint8_t> range = image.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));

  // A negative mode sums the range before the passes, while it is still plain; a positive mode
  // compares after them, when it is plain again.
  if (checkMode < 0) checkByte = ByteSum(range);
  ScrambleRandom random;
  for (int32_t pass = 0; pass < seedCount; ++pass) {
    random.Seed(seeds[pass]);
    // Positions count from start, so both directions need the same start. The third pass touches
    // offsets 0, 5, 10 and so on, and the generator advances only for bytes touched.
    for (size_t i = 0; i < range.size(); i += static_cast<size_t>(kPassSteps[pass])) {
      range[i] ^= static_cast<uint8_t>(random.Next() >> 12);
    }
  }
  if (checkMode > 0 && ByteSum(range) != checkByte) {
    ReactToTampering(fileName);
    return false;
  }
  return true;
}

// Returns the former function so that a caller can put it back; null selects the normal process
// exit.
ProcessExitFunction SetTamperExitFunction(ProcessExitFunction exitFunction) {
  ProcessExitFunction previous = tamperExit;
  tamperExit = exitFunction;
  return previous;
}
