/*
 * Checks three helpers of the image code: Mersenne Twister seeding, a 64-by-32-bit remainder and
 * GUID inequality. The seeding test reads a reference text file into rows and compares both the
 * bare seed words and the generator's shared state with it, one seed at a time. The other tests
 * carry their expected values in the code and need no file.
 */
#include "media/image/shared_operations.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;

// One reference line: for a seed and a position from 0 to 623, the seed word there and the output
// generated from it.
struct MtRow {
  uint32_t seed, index, word, output;
};

// Rows of the reference made by tools/image/make_mt_fixture.py with Python's own MT19937.
std::vector<MtRow> ReadReference() {
  // A file that cannot be opened yields no rows, which the size check in the test reports as a
  // missing reference.
  std::ifstream file(TestSupport::SourceFolder() + "\\tests\\fixtures\\image\\mt19937.txt");
  std::vector<MtRow> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    MtRow row;
    // The seed and index columns are decimal, the word and output columns hexadecimal.
    fields >> std::dec >> row.seed >> row.index >> std::hex >> row.word >> row.output;
    rows.push_back(row);
  }
  return rows;
}

TEST(RandomSeed, MatchesPythonsMersenneTwister) {
  const std::vector<MtRow> rows = ReadReference();
  ASSERT_EQ(rows.size(), 2u * 624) << "reference missing: run tools/image/make_mt_fixture.py";
  for (uint32_t seed : {0u, 4357u}) {
    SCOPED_TRACE(seed);
    uint32_t words[624];
    Random_SeedWords(seed, words);
    // Random_SeedWords fills the caller's array, while this call seeds the state that Random_State
    // exposes, so it has to come before the checks on that state.
    Random_SeedMT(seed);
    const MersenneTwisterState& state = Random_State();
    EXPECT_EQ(state.outputIndex, 0);
    EXPECT_EQ(state.initialized, 1);
    EXPECT_EQ(state.words[624], state.words[0]) << "the copy of the new first word";
    // Differences are counted so that a wrong generator gives one failure per seed rather than up
    // to 624.
    int mismatches = 0;
    for (const MtRow& row : rows) {
      if (row.seed != seed) continue;
      if (words[row.index] != row.word || state.outputs[row.index] != row.output) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(RandomSeed, SeedWordsOfZero) {
  uint32_t words[624];
  Random_SeedWords(0, words);
  EXPECT_EQ(words[0], 0u) << "0 OR (1 >> 16)";
  // The second word starts from x = 69070: (69070 & 0xFFFF0000) | ((69069 x 69070 + 1) >> 16).
  EXPECT_EQ(words[1], (69070u & 0xFFFF0000u) | ((69069u * 69070u + 1u) >> 16));
}

TEST(SharedOperations, Remainder64By32) {
  struct Case {
    const char* name;
    uint64_t value;
    uint32_t divisor;
    uint32_t expected;
  };
  const Case cases[] = {
      {"2^32 + 5 by 10", (uint64_t{1} << 32) + 5, 10, 1},
      {"largest by largest", ~uint64_t{0}, 0xFFFFFFFF, 0},
      {"largest by 10", ~uint64_t{0}, 10, 5},
      {"below the divisor", 7, 9, 7},
      {"zero divisor gives 0", 123, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Base_URem64By32(&c.value, c.divisor), c.expected) << c.name;
}

TEST(SharedOperations, GuidInequality) {
  const GUID a = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  GUID lastByte = a;
  lastByte.Data4[7] = 9;
  GUID firstByte = a;
  // Changing the first and the last byte in separate copies shows that the comparison covers both
  // ends of the structure.
  firstByte.Data1 ^= 1;
  const GUID copy = a;
  EXPECT_TRUE(Guid_NotEqual(&a, &lastByte));
  EXPECT_TRUE(Guid_NotEqual(&a, &firstByte));
  EXPECT_FALSE(Guid_NotEqual(&a, &a));
  EXPECT_FALSE(Guid_NotEqual(&a, &copy));
}

}  // namespace
