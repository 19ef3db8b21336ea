/*
 * Checks the DXA primitives from the smallest up: CRC and key derivation, the XOR layer, LZ,
 * Huffman, the stages combined for a stored file, Base64 and the header check. Small streams are
 * written by hand, with LzStream adding the header, while larger ones come from fixture blocks
 * through BlockBytes and are compared with GenBytes output. The decoders report a size, or -1 for
 * bad input; Archive_DecodeStoredData reports 0 on success. Refusal tests feed cut or inconsistent
 * input and expect -1.
 */
#include "media/base/dxa_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/media/base/dxa_fixtures.h"

namespace {

using namespace DiVod;
using DxaFixtures::Bytes;

// Upper-case digits, to match the spelling of the expected keys.
std::string Hex(const unsigned char* bytes, size_t size) {
  std::string text;
  char part[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(part, sizeof(part), "%02X", bytes[i]);
    text += part;
  }
  return text;
}

// Builds the nine-byte LZ header: decoded size, encoded size, escape byte. The encoded size
// includes the header, so a body of 3 bytes gives 12. Sizes are copied in the machine's own byte
// order, little-endian on Windows.
Bytes LzStream(uint32_t decodedSize, unsigned char escape, const Bytes& body) {
  Bytes stream(9);
  const uint32_t encoded = static_cast<uint32_t>(body.size() + 9);
  std::memcpy(stream.data(), &decodedSize, 4);
  std::memcpy(stream.data() + 4, &encoded, 4);
  stream[8] = escape;
  stream.insert(stream.end(), body.begin(), body.end());
  return stream;
}

TEST(DxaKey, Crc32MatchesZlib) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  // 0xCBF43926 is the usual check value of CRC-32 for these nine digits.
  EXPECT_EQ(Archive_Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Archive_Crc32("", 0), 0u);
  EXPECT_EQ(Archive_Crc32(all.data(), all.size()), 0x29058C73u);
}

// Expected keys computed once with Python: crc32 of the even and odd bytes (zlib.crc32).
TEST(DxaKey, KeysOfKnownStringsMatchTheZlibReference) {
  struct Case {
    std::string keyString;
    size_t length;  // 0: measured
    const char* key;
  };
  const Case cases[] = {
      {"QMTWPKSE", 0, "AD6C99711844F2"},
      {"", 0, "AD6C99711844F2"},     // nothing given: the default key string
      {"abc", 0, "C5EB4EB981600D"},  // below 4 bytes: the default key string is appended
      {"abcd", 0, "FB7884E99BBECD"},
      {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE9\x8D\xB5", 0, "A3A7532222F2AE"},
      {std::string(63, 'K'), 0, "56A47A3404DA17"},
      // A per-file key string of UTF-16 names may hold zero bytes: the length is given.
      {std::string("A\0", 2), 2, "55356CF3196C94"},
      {"QMTWPKSEMAP001.MPSDATA", 0, "F06D82977BDE53"},
  };
  for (const Case& c : cases) {
    unsigned char key[kDxaKeySize];
    // With length 0 the string is measured up to its terminator, which would make "A\0" one byte
    // long; that case passes 2 instead.
    Archive_MakeKey(c.keyString.data(), c.length, key);
    EXPECT_EQ(Hex(key, kDxaKeySize), c.key) << "key string of " << c.keyString.size() << " bytes";
  }
}

TEST(DxaKey, XorUsesThePositionModuloSeven) {
  // Each key byte has a single, different bit, so using the wrong key index changes the result.
  const unsigned char key[kDxaKeySize] = {1, 2, 4, 8, 16, 32, 64};
  // Positions start at the first, a middle and the last key byte, then past one full turn. 1000003
  // % 7 is 4, so that run starts with key byte 16.
  for (int64_t position : {0, 3, 6, 7, 1000003}) {
    // 56 is 7 * 8, a whole number of keys and of 8-byte words; 55 and 57 fall just to either side.
    for (size_t length : {1u, 7u, 55u, 56u, 57u, 200u}) {
      Bytes data = DxaFixtures::GenBytes(9, length);
      Bytes xored = data;
      Archive_XorKey(xored.data(), static_cast<int64_t>(length), position, key);
      for (size_t j = 0; j < length; ++j)
        ASSERT_EQ(xored[j], data[j] ^ key[(position + static_cast<int64_t>(j)) % 7]) << position << " " << j;
      // Applying the key again from the same position must restore the data.
      Archive_XorKey(xored.data(), static_cast<int64_t>(length), position, key);
      EXPECT_EQ(xored, data);
    }
  }
}

TEST(DxaLz, DecodesLiteralsEscapesAndMatches) {
  struct Case {
    const char* name;
    unsigned char escape;
    Bytes body;
    std::string expected;
  };
  // After an escape byte comes a code: bits 3 to 7 hold the length less 4, bit 2 announces a
  // further length byte, and bits 0 and 1 choose a distance of one, two or three bytes or the
  // previous one. Distances are stored less 1. In "repeated distance", code 0 with byte 2 copies 4
  // bytes from 3 back, giving "abcabca"; after the "-", code 3 again goes 3 back and copies
  // "ca-c", the last byte coming from the copy itself.
  const Case cases[] = {
      {"literals", 0xFF, {'a', 'b', 'c'}, "abc"},
      {"escaped escape", 'x', {'a', 'x', 'x', 'b'}, "axb"},
      // code 48: length (48 >> 3) + 4 = 10, one distance byte 0: distance 1.
      {"distance 1 repeats the last byte", 0xFF, {'z', 0xFF, 48, 0}, std::string(11, 'z')},
      // c above the escape counts one less: c = 9 with escape 2 is code 8, length 5.
      {"code above the escape",
       2,
       {'a', 'b', 2, 9, 1},
       "ababab"
       "a"},
      // code 1 below the escape: length 4, a two-byte distance field of 2.
      {"two-byte distance", 0xFF, {'a', 'b', 'c', 0xFF, 1, 2, 0}, "abcabca"},
      // code 2: three-byte distance field 0 (distance 1).
      {"three-byte distance", 0xFF, {'q', 0xFF, 2, 0, 0, 0}, "qqqqq"},
      // code 12 (bit 2): one more byte, shifted left by 5: length 1 + 32 + 4 = 37.
      {"extra length byte", 0xFF, {'r', 0xFF, 12, 1, 0}, std::string(38, 'r')},
      // code 3 reuses the previous match's distance (3 here), or 1 when there was none.
      {"repeated distance", 0xFF, {'a', 'b', 'c', 0xFF, 0, 2, '-', 0xFF, 3}, "abcabca-ca-c"},
      {"repeated distance without a match", 0xFF, {'k', 0xFF, 3}, "kkkkk"},
  };
  for (const Case& c : cases) {
    Bytes stream = LzStream(static_cast<uint32_t>(c.expected.size()), c.escape, c.body);
    // A null output only asks for the decoded size, which lets a caller allocate before the second
    // call.
    EXPECT_EQ(Archive_LzDecode(stream.data(), nullptr), static_cast<int64_t>(c.expected.size())) << c.name;
    std::string out(c.expected.size(), '\0');
    EXPECT_EQ(Archive_LzDecode(stream.data(), out.data()), static_cast<int64_t>(c.expected.size())) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(DxaLz, RefusesDamagedStreamsWithoutTouchingOutsideTheOutput) {
  struct Case {
    const char* name;
    uint32_t decodedSize;
    Bytes body;
  };
  // LzStream writes a correct encoded size, so each fault lies in the body or the decoded size. In
  // the first case the match has length 4 and the decoded size 5 fits, but its distance of 6
  // reaches before the only byte written. In the second, a match of 10 meets room for 4.
  const Case cases[] = {
      {"distance before the start", 5, {'a', 0xFF, 0, 5}},
      {"match longer than the output", 5, {'a', 0xFF, 48, 0}},
      {"more literals than the decoded size", 2, {'a', 'b', 'c'}},
      {"fewer bytes than the decoded size", 4, {'a', 'b'}},
      {"escape at the end", 2, {'a', 0xFF}},
      {"distance field cut off", 9, {'a', 0xFF, 2, 0}},
      {"extra length byte cut off", 40, {'a', 0xFF, 12}},
  };
  for (const Case& c : cases) {
    Bytes stream = LzStream(c.decodedSize, 0xFF, c.body);
    // Sixteen guard bytes follow the output. Only these must stay 0xEE: the output proper may be
    // partly written when decoding fails.
    Bytes out(c.decodedSize + 16, 0xEE);
    EXPECT_EQ(Archive_LzDecodeChecked(stream.data(), stream.size(), out.data(), c.decodedSize), -1) << c.name;
    for (size_t i = c.decodedSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.name;
  }
  // This stream is valid and 12 bytes long, so each refusal below is due to the sizes passed in:
  // 11 input bytes, room for 2 of 3 output bytes, and 8 bytes where the header needs 9.
  Bytes good = LzStream(3, 0xFF, {'a', 'b', 'c'});
  Bytes out(3);
  EXPECT_EQ(Archive_LzDecodeChecked(good.data(), good.size() - 1, out.data(), 3), -1) << "input cut short";
  EXPECT_EQ(Archive_LzDecodeChecked(good.data(), good.size(), out.data(), 2), -1) << "output too small";
  EXPECT_EQ(Archive_LzDecodeChecked(good.data(), 8, out.data(), 3), -1) << "no whole header";
}

// Reads a block file on first use and keeps it for later tests. Loading a new name may move the
// cached entries, so finish with one returned reference before asking for another block.
const Bytes& BlockBytes(const std::string& name) {
  static std::vector<std::pair<std::string, Bytes>> cache;
  for (auto& entry : cache)
    if (entry.first == name) return entry.second;
  cache.emplace_back(
      name, DxaFixtures::ReadFileBytes(DxaFixtures::FixtureFolder() + L"\\" + DxaFixtures::Widen(name)));
  return cache.back().second;
}

// LZ streams and Huffman blocks made by the independent writer decode to their data.
TEST(DxaDecoders, DecodeTheWritersBlocks) {
  int decoded = 0;
  for (const DxaFixtures::FixtureBlock& block : DxaFixtures::LoadManifest().blocks) {
    // A "stage" block mixes Huffman data with raw bytes and cannot be decoded without a file
    // entry; DxaStages covers it.
    if (block.kind == "stage") continue;
    const Bytes& stream = BlockBytes(block.name);
    ASSERT_FALSE(stream.empty()) << block.name;
    const Bytes expected = DxaFixtures::GenBytes(block.seed, block.size);
    // The spare byte keeps data() non-null for an empty block, as a null output would mean a size
    // query.
    Bytes out(block.size + 1);
    int64_t size;
    if (block.kind == "lz") {
      EXPECT_EQ(Archive_LzDecode(stream.data(), nullptr), static_cast<int64_t>(block.size)) << block.name;
      size = Archive_LzDecodeChecked(stream.data(), stream.size(), out.data(), block.size);
    } else {
      EXPECT_EQ(Archive_HuffmanDecode(stream.data(), nullptr), static_cast<int64_t>(block.size))
          << block.name;
      size = Archive_HuffmanDecodeChecked(stream.data(), stream.size(), out.data(), block.size);
      // The unchecked form gets its own buffer, so its result cannot be hidden by bytes the
      // checked form left behind.
      Bytes unchecked(block.size + 1);
      EXPECT_EQ(Archive_HuffmanDecode(stream.data(), unchecked.data()), static_cast<int64_t>(block.size))
          << block.name;
      unchecked.resize(block.size);
      EXPECT_EQ(unchecked, expected) << block.name;
    }
    ASSERT_EQ(size, static_cast<int64_t>(block.size)) << block.name;
    out.resize(block.size);
    EXPECT_EQ(out, expected) << block.name;
    ++decoded;
  }
  // Without this the test would pass with no blocks at all, for example when the manifest cannot
  // be read.
  EXPECT_GT(decoded, 10);
}

// Other parts decode a buffer onto itself: the output may be the input.
TEST(DxaDecoders, DecodeInPlace) {
  for (const DxaFixtures::FixtureBlock& block : DxaFixtures::LoadManifest().blocks) {
    if (block.kind == "stage") continue;
    const Bytes& stream = BlockBytes(block.name);
    // Large enough for the encoded input and the decoded output, whichever is longer, since both
    // start at the same address. Output can overtake input that is still unread, so a decoder must
    // guard against overwriting it.
    Bytes buffer(std::max<size_t>(stream.size(), block.size) + 1);
    std::memcpy(buffer.data(), stream.data(), stream.size());
    int64_t size =
        block.kind == "lz"
            ? Archive_LzDecodeChecked(buffer.data(), stream.size(), buffer.data(), buffer.size())
            : Archive_HuffmanDecodeChecked(buffer.data(), stream.size(), buffer.data(), buffer.size());
    ASSERT_EQ(size, static_cast<int64_t>(block.size)) << block.name;
    buffer.resize(block.size);
    EXPECT_EQ(buffer, DxaFixtures::GenBytes(block.seed, block.size)) << block.name;
  }
}

TEST(DxaHuffman, EmptyBlockDecodesToNothingWithoutCodeBits) {
  const Bytes& stream = BlockBytes("block-huffman-empty.bin");
  // The sevens show whether anything was written: with an output size of 0 the first byte must
  // remain.
  unsigned char out[4] = {7, 7, 7, 7};
  EXPECT_EQ(Archive_HuffmanDecodeChecked(stream.data(), stream.size(), out, 0), 0);
  EXPECT_EQ(out[0], 7);
}

// The last output bytes are read bit by bit: a block cut anywhere fails cleanly, never reads on.
TEST(DxaHuffman, RefusesTruncatedAndDamagedBlocks) {
  const Bytes& stream = BlockBytes("block-huffman-text.bin");
  // The size goes with this fixture: the last check passes 19999 and expects a refusal, so the
  // block must decode to more than that.
  Bytes out(20000);
  // Cuts range from no input at all, through the first bytes and the middle, to a block that lacks
  // only its last byte.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{40}, stream.size() / 2, stream.size() - 1}) {
    Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Archive_HuffmanDecodeChecked(part.data(), part.size(), out.data(), out.size()), -1) << cut;
  }
  EXPECT_EQ(Archive_HuffmanDecodeChecked(stream.data(), stream.size(), out.data(), out.size() - 1), -1)
      << "output too small";
}

TEST(DxaStages, PartialHuffmanPlacesHeadMiddleAndTail) {
  // Huffman KB 1 and a 5000-byte target: 1024 head bytes, 1024 tail bytes, 2952 raw middle bytes.
  const DxaFixtures::FixtureBlock* stage = nullptr;
  // Keeps the last "stage" block of the manifest. The pointer stays valid because the manifest is
  // a static.
  for (const auto& block : DxaFixtures::LoadManifest().blocks)
    if (block.kind == "stage") stage = &block;
  ASSERT_NE(stage, nullptr);
  const Bytes& stored = BlockBytes(stage->name);
  // The stored form is the Huffman block followed by the raw middle: 5000 - 2 * 1024 = 2952 bytes.
  ASSERT_EQ(stored.size(), stage->huffmanSize + 2952);
  DxaFileEntry entry{};
  entry.dataSize = 5000;
  // No LZ stage, so the Huffman stage works on the 5000 data bytes directly.
  entry.lzSize = kDxaNone;
  entry.huffmanSize = stage->huffmanSize;
  EXPECT_EQ(Archive_GetStoredSize(entry, 1), static_cast<int64_t>(stored.size()));
  Bytes out(5000);
  ASSERT_EQ(Archive_DecodeStoredData(stored.data(), stored.size(), entry, 1, out.data(), out.size()), 0);
  EXPECT_EQ(out, DxaFixtures::GenBytes(stage->seed, 5000));
  // One stored byte too few must be refused, although the missing byte belongs to the raw middle
  // and not to the Huffman block.
  EXPECT_EQ(Archive_DecodeStoredData(stored.data(), stored.size() - 1, entry, 1, out.data(), out.size()), -1);
  // With Huffman KB 255 the same entry counts as one whole block, which these bytes are not.
  EXPECT_EQ(Archive_DecodeStoredData(stored.data(), stored.size(), entry, 255, out.data(), out.size()), -1);
}

TEST(DxaStages, StoredSizeFollowsTheStages) {
  struct Case {
    uint64_t dataSize, lzSize, huffmanSize;
    int kb;
    int64_t stored;
  };
  // With KB 1, up to 2048 bytes are coded whole; beyond that the middle is stored raw, so 2049
  // gives 700 + 1. If there is an LZ size, it is the one split: 3000 - 2048 = 952 raw bytes. KB
  // 255 codes everything, KB 0 leaves all 10 bytes raw beside the 9 coded ones, and a file of size
  // 0 stores nothing whatever its other sizes say.
  const Case cases[] = {
      {100, kDxaNone, kDxaNone, 1, 100}, {100, 40, kDxaNone, 1, 40},           {0, 40, 30, 1, 0},
      {5000, kDxaNone, 700, 255, 700},   {5000, kDxaNone, 700, 1, 700 + 2952}, {2048, kDxaNone, 700, 1, 700},
      {2049, kDxaNone, 700, 1, 701},     {9000, 3000, 500, 1, 500 + 952},      {10, kDxaNone, 9, 0, 9 + 10},
  };
  for (const Case& c : cases) {
    DxaFileEntry entry{};
    entry.dataSize = c.dataSize;
    entry.lzSize = c.lzSize;
    entry.huffmanSize = c.huffmanSize;
    EXPECT_EQ(Archive_GetStoredSize(entry, c.kb), c.stored) << c.dataSize << " " << c.kb;
  }
}

TEST(DxaBase64, DecodesTheWritersTextToTheArchive) {
  const Bytes text = DxaFixtures::ReadFileBytes(DxaFixtures::FixtureFolder() + L"\\combo-base64.txt");
  const Bytes archive = DxaFixtures::ReadFileBytes(DxaFixtures::ArchivePath("key3.dxa"));
  ASSERT_FALSE(archive.empty());
  std::string terminated(text.begin(), text.end());
  // Line ends are dropped so that the length less one, used in the last check, cuts off a real
  // Base64 character.
  while (!terminated.empty() && (terminated.back() == '\n' || terminated.back() == '\r'))
    terminated.pop_back();
  EXPECT_EQ(Archive_Base64Decode(terminated.c_str(), nullptr), static_cast<int64_t>(archive.size()));
  Bytes out(archive.size());
  ASSERT_EQ(Archive_Base64Decode(terminated.c_str(), out.data()), static_cast<int64_t>(archive.size()));
  EXPECT_EQ(out, archive);
  EXPECT_EQ(Archive_Base64DecodeChecked(terminated.c_str(), terminated.size() - 1, out.data(), out.size()),
            -1)
      << "text cut short";
}

TEST(DxaBase64, SizePrefixAndRemainders) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // Size prefix: "AwAA" gives 03 00 00, "AA" the top byte 0.
  const Case cases[] = {
      {"AwAAAAYWJj", "abc"},
      {"BAAAAAYWJjZA", "abcd"},    // one byte left: two characters
      {"BQAAAAYWJjZGU", "abcde"},  // two bytes left: three characters
      {"AAAAAA", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Archive_Base64Decode(c.text, nullptr), static_cast<int64_t>(c.bytes.size())) << c.text;
    std::string out(c.bytes.size() + 1, '\0');
    EXPECT_EQ(Archive_Base64Decode(c.text, out.data()), static_cast<int64_t>(c.bytes.size())) << c.text;
    out.resize(c.bytes.size());
    EXPECT_EQ(out, c.bytes) << c.text;
  }
  // The prefix announces 3 bytes, one more than fits.
  char small[2];
  EXPECT_EQ(Archive_Base64DecodeChecked("AwAAAAYWJj", 10, small, sizeof(small)), -1);
  EXPECT_EQ(Archive_Base64Decode("AwAA", small), -1) << "no whole size prefix";
}

TEST(DxaHeader, RefusesOtherVersionsAndMagic) {
  for (int version : {7, 8, 9}) {
    // All other header fields are zero, so the outcome depends on the version byte alone.
    unsigned char bytes[64] = {'D', 'X', static_cast<unsigned char>(version), 0};
    DxaHeader header;
    EXPECT_EQ(Archive_ReadHeader(bytes, &header), version == 8 ? 0 : -1) << version;
  }
  // Version 8 is the accepted one, which leaves the swapped letters as the only reason to refuse.
  unsigned char bytes[64] = {'X', 'D', 8, 0};
  DxaHeader header;
  EXPECT_EQ(Archive_ReadHeader(bytes, &header), -1);
}

}  // namespace
