#pragma once

// The scrambling of the editor's data files and of save files: up to three seeded XOR passes
// and a one-byte sum that detects edited or damaged files.

#include <cstdint>
#include <span>
#include <string>

// The C runtime's linear congruential generator, reproduced bit for bit, because the files were
// scrambled with it: state := state x 214013 + 2531011, output bits 16 to 30 of the new state.
class ScrambleRandom {
 public:
  explicit ScrambleRandom(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  // 0 to 32767.
  int32_t Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// Scrambles or descrambles image[start, end) in place (the XOR passes are their own inverse)
// and computes or verifies the sum:
// - seedCount 1 to 3 with all of those seeds 0: nothing at all happens;
// - checkMode below 0: checkByte := sum of the bytes before the passes (writing);
// - checkMode above 0: the sum after the passes must equal checkByte (reading), else the tamper
//   reaction: the file is renamed to fileName + ".broken" (one more "x" per failed attempt, a
//   bounded number of times), the report is shown, and the process ends with status 1.
// Returns true, or false when the tamper reaction ran and the exit seam returned.
bool DescrambleDataFile(std::span<uint8_t> image, int32_t start, int32_t end, int32_t seedCount,
                        const uint8_t* seeds, int32_t checkMode, uint8_t& checkByte,
                        const std::string& fileName);

// Attempts of the tamper reaction's rename before it gives up (a file inside an archive cannot
// be renamed at all).
inline constexpr int32_t kTamperRenameAttempts = 16;

// Seam for the end of the process after a tamper report; tests install one that returns.
using ProcessExitFunction = void (*)(int status);
ProcessExitFunction SetTamperExitFunction(ProcessExitFunction exitFunction);
