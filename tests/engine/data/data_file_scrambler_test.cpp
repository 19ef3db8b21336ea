/*
 * Checks the XOR scrambling of data files and the byte sum that guards them. ScrambleRandom
 * supplies the numbers, and DescrambleDataFile applies up to three seeded passes to a range of the
 * image, then stores or verifies the sum according to its mode: -3 stores, 3 verifies and 0 does
 * neither. Scrambling and descrambling are the same operation, so the tests run it twice to get
 * back to the start. On a wrong sum the file is renamed, a box is shown and the exit function is
 * called; the fixture records that exit instead of ending the program.
 */
#include "engine/data/data_file_scrambler.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "tests/engine/data/data_test_support.h"
#include "tests/support/child_program.h"

namespace {

using namespace DataTest;

using SeedFunction = void(__cdecl*)(unsigned int);
using DrawFunction = int(__cdecl*)();

// The files were scrambled with the C runtime's generator, so ours must give the same numbers.
TEST(ScrambleRandom, MatchesTheCRuntimeGenerator) {
  HMODULE runtime = LoadLibraryW(L"msvcrt.dll");
  ASSERT_NE(runtime, nullptr);
  auto seed = reinterpret_cast<SeedFunction>(reinterpret_cast<void*>(GetProcAddress(runtime, "srand")));
  auto draw = reinterpret_cast<DrawFunction>(reinterpret_cast<void*>(GetProcAddress(runtime, "rand")));
  ASSERT_NE(seed, nullptr);
  ASSERT_NE(draw, nullptr);
  for (unsigned int seedValue : {0u, 1u, 255u, 12345u}) {
    seed(seedValue);
    ScrambleRandom ours(seedValue);
    // Mismatches are counted and checked once per seed, so a wrong generator gives one failure
    // rather than up to 100000.
    int mismatches = 0;
    for (int i = 0; i < 100000; ++i) {
      if (ours.Next() != draw()) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << "seed " << seedValue;
  }
  FreeLibrary(runtime);
}

// Neighbouring bytes differ, starting at 0x40, so a pass that hits the wrong index shows up in the
// comparison.
std::vector<uint8_t> Sequence(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0x40});
  return bytes;
}

// Gives these tests a suite name of their own on top of the shared set-up, which installs the
// recorders for exits and boxes.
class DescrambleDataFileTest : public DataTestBase {};

TEST_F(DescrambleDataFileTest, PassesXorTheGeneratorsThreeLowBitsWithTheirSteps) {
  const uint8_t seeds[3] = {17, 200, 3};
  std::vector<uint8_t> image = Sequence(40);
  const std::vector<uint8_t> original = image;
  uint8_t check = 0;
  ASSERT_TRUE(DescrambleDataFile(image, 4, 40, 3, seeds, 0, check, "x"));
  std::vector<uint8_t> expected = original;
  const int steps[3] = {1, 2, 5};
  for (int pass = 0; pass < 3; ++pass) {
    ScrambleRandom random(seeds[pass]);
    // Each pass starts its generator afresh and draws one number per byte it visits, not per byte
    // of the range. Numbers have 15 bits, so the shift by 12 leaves 0 to 7. Byte 4 is changed by
    // all three passes, byte 6 by the first two, byte 9 by the first and third, and bytes 0 to 3
    // lie before the range.
    for (int i = 4; i < 40; i += steps[pass]) expected[i] ^= static_cast<uint8_t>(random.Next() >> 12);
  }
  EXPECT_EQ(image, expected);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(image[i] & ~7, original[i] & ~7) << i;  // only the low bits change
  // The passes are their own inverse.
  ASSERT_TRUE(DescrambleDataFile(image, 4, 40, 3, seeds, 0, check, "x"));
  EXPECT_EQ(image, original);
}

TEST_F(DescrambleDataFileTest, StepFivePassOverFourBytesTouchesOnlyTheFirst) {
  const uint8_t seeds[3] = {0, 0, 9};  // not all zero: the third pass runs
  std::vector<uint8_t> image(4, 0);
  uint8_t check = 0;
  ASSERT_TRUE(DescrambleDataFile(image, 0, 4, 3, seeds, 0, check, "x"));
  ScrambleRandom random(9);
  // The first two passes are seeded with 0 and still run over their bytes.
  std::vector<uint8_t> expected(4, 0);
  ScrambleRandom zero(0);
  for (int i = 0; i < 4; ++i) expected[i] ^= static_cast<uint8_t>(zero.Next() >> 12);
  zero.Seed(0);
  for (int i = 0; i < 4; i += 2) expected[i] ^= static_cast<uint8_t>(zero.Next() >> 12);
  // A single draw: the next index of the third pass would be 5, past the four bytes.
  expected[0] ^= static_cast<uint8_t>(random.Next() >> 12);
  EXPECT_EQ(image, expected);
}

TEST_F(DescrambleDataFileTest, AllZeroSeedsDoNothingNotEvenTheSum) {
  const uint8_t seeds[3] = {0, 0, 0};
  std::vector<uint8_t> image = Sequence(16);
  const std::vector<uint8_t> original = image;
  // The sum of the 16 bytes is 1144, or 0x78 in its low byte, so 0x77 is wrong on purpose. Mode -3
  // must leave it alone, and mode 3 must return true without noticing the mismatch.
  uint8_t check = 0x77;
  EXPECT_TRUE(DescrambleDataFile(image, 0, 16, 3, seeds, -3, check, "x"));
  EXPECT_EQ(image, original);
  EXPECT_EQ(check, 0x77);
  EXPECT_TRUE(DescrambleDataFile(image, 0, 16, 3, seeds, 3, check, "x"));
  EXPECT_TRUE(RecordedExits().empty());
}

// The closing check passes no seeds: the sum must be tested all the same.
TEST_F(DescrambleDataFileTest, WritingStoresTheSumAndReadingVerifiesIt) {
  const uint8_t seeds[3] = {5, 6, 7};
  std::vector<uint8_t> image = Sequence(30);
  uint32_t plainSum = 0;
  for (int i = 2; i < 30; ++i) plainSum += image[i];
  uint8_t check = 0;
  // The sum is taken over the plain bytes, before the passes change them: 2226 here, stored as its
  // low byte 178. Reading therefore has to undo the passes first and verify afterwards, as the
  // next two calls do.
  ASSERT_TRUE(DescrambleDataFile(image, 2, 30, 3, seeds, -3, check, "x"));
  EXPECT_EQ(check, static_cast<uint8_t>(plainSum));
  ASSERT_TRUE(DescrambleDataFile(image, 2, 30, 3, seeds, 0, check, "x"));
  EXPECT_TRUE(DescrambleDataFile(image, 2, 30, 0, nullptr, 3, check, "x"));
  EXPECT_TRUE(RecordedExits().empty());
}

TEST_F(DescrambleDataFileTest, SumMismatchRenamesReportsAndExits) {
  TempFolder folder;
  const std::string file = folder.Text() + "Map.mps";
  WriteBytes(PathOf(file), {1, 2, 3});
  std::vector<uint8_t> image = {1, 2, 3};
  // The bytes add up to 6, so 7 cannot match.
  uint8_t wrongCheck = 7;
  EXPECT_FALSE(DescrambleDataFile(image, 0, 3, 0, nullptr, 3, wrongCheck, file));
  EXPECT_EQ(RecordedExits(), std::vector<int>{1});
  EXPECT_FALSE(fs::exists(PathOf(file)));
  EXPECT_TRUE(fs::exists(PathOf(file + ".broken")));
  // The error box is silent at start-up, so a system box reports it.
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(Utf8ToWide(file)), std::wstring::npos);
  EXPECT_TRUE(RecordedErrorBoxes().empty());
}

TEST_F(DescrambleDataFileTest, TakenBrokenNamesGetMoreLetters) {
  TempFolder folder;
  const std::string file = folder.Text() + "CommonEvent.dat";
  WriteBytes(PathOf(file), {9});
  // The first two names are taken, so the rename has to go on to ".brokenxx". The files hold
  // different bytes: finding 9 there proves that the damaged file was moved and no earlier one
  // overwritten.
  WriteBytes(PathOf(file + ".broken"), {0});
  WriteBytes(PathOf(file + ".brokenx"), {0});
  std::vector<uint8_t> image = {9};
  uint8_t wrongCheck = 0;
  GameRuntimeState.RunMode = 1;  // a running game: the on-screen box reports
  EXPECT_FALSE(DescrambleDataFile(image, 0, 1, 0, nullptr, 3, wrongCheck, file));
  EXPECT_TRUE(fs::exists(PathOf(file + ".brokenxx")));
  EXPECT_EQ(ReadBytes(PathOf(file + ".brokenxx")), std::vector<uint8_t>{9});
  ASSERT_EQ(RecordedErrorBoxes().size(), 1u);
  EXPECT_NE(RecordedErrorBoxes()[0].line1.find(file), std::string::npos);
  EXPECT_EQ(RecordedErrorBoxes()[0].line2, "");
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

// A file that cannot be renamed (inside an archive, or gone) must not keep the reaction looping.
TEST_F(DescrambleDataFileTest, RenameRetriesAreBounded) {
  TempFolder folder;
  std::vector<uint8_t> image = {1};
  uint8_t wrongCheck = 0;
  // The file does not exist, so every rename fails. The call must still come back, with one exit
  // and one box rather than one for each attempt.
  EXPECT_FALSE(DescrambleDataFile(image, 0, 1, 0, nullptr, 3, wrongCheck, folder.Text() + "missing.dat"));
  EXPECT_EQ(RecordedExits(), std::vector<int>{1});
  EXPECT_EQ(TestSupport::TakeRecordedMessageBoxes().size(), 1u);
}

// Uses TEST without the fixture, so no recorder is installed and the exit function ends the
// process. That is why the call runs in a child program, whose exit code is then compared.
TEST(DescrambleDataFileDeathTest, SumMismatchEndsTheProcessWithStatusOne) {
  const TestSupport::ChildEnd end = TestSupport::RunInChildProgram([] {
    std::vector<uint8_t> image = {1};
    uint8_t wrongCheck = 0;
    DescrambleDataFile(image, 0, 1, 0, nullptr, 3, wrongCheck, "no such file here.dat");
  });
  EXPECT_EQ(end.exitCode, 1) << end.output;
}

}  // namespace
