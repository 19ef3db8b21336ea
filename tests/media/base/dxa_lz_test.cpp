// The LZ decoder's wide copies against a plain byte-by-byte decoder of the same stream format:
// overlapping matches of every short distance at every alignment and distance from the end of
// the output, and random streams, whole and damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "media/base/dxa_format.h"

namespace {

using namespace DiVod;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char kEscape = 0xFF;
constexpr size_t kGuardBytes = 32;
constexpr unsigned char kGuard = 0xEE;

// The stream format decoded one byte at a time, as the format describes it; -1 for a damaged
// stream. Writes only inside out[0, decodedSize).
int64_t ReferenceDecode(const Bytes& stream, Bytes* out) {
  if (stream.size() < 9) return -1;
  uint32_t decodedSize, encodedSize;
  std::memcpy(&decodedSize, stream.data(), 4);
  std::memcpy(&encodedSize, stream.data() + 4, 4);
  const unsigned char escape = stream[8];
  if (encodedSize < 9 || encodedSize > stream.size()) return -1;
  out->assign(decodedSize, 0);
  size_t in = 9, at = 0;
  uint64_t previousField = 0;
  while (in < encodedSize) {
    const unsigned char byte = stream[in++];
    if (byte != escape) {
      if (at == decodedSize) return -1;
      (*out)[at++] = byte;
      continue;
    }
    if (in == encodedSize) return -1;
    const unsigned char next = stream[in++];
    if (next == escape) {
      if (at == decodedSize) return -1;
      (*out)[at++] = escape;
      continue;
    }
    const unsigned code = next > escape ? next - 1u : next;
    uint64_t length = code >> 3;
    if (code & 4) {
      if (in == encodedSize) return -1;
      length += static_cast<uint64_t>(stream[in++]) << 5;
    }
    length += 4;
    if ((code & 3) != 3) {
      const unsigned fieldBytes = (code & 3) + 1;
      if (encodedSize - in < fieldBytes) return -1;
      previousField = 0;
      for (unsigned i = 0; i < fieldBytes; ++i)
        previousField |= static_cast<uint64_t>(stream[in++]) << (8 * i);
    }
    const uint64_t distance = previousField + 1;
    if (distance > at || length > decodedSize - at) return -1;
    for (uint64_t i = 0; i < length; ++i, ++at) (*out)[at] = (*out)[at - distance];
  }
  return at == decodedSize ? static_cast<int64_t>(decodedSize) : -1;
}

// Writes streams of the format: literals, escaped escapes and matches.
class StreamWriter {
 public:
  void Literal(unsigned char byte) {
    body_.push_back(byte);
    if (byte == kEscape) body_.push_back(kEscape);
    ++decoded_;
  }
  // A distance of 0 writes code 3 (the previous match's distance).
  void Match(uint64_t distance, uint64_t length) {
    const uint64_t field = length - 4;
    const uint64_t distanceField = distance - 1;
    const unsigned fieldBytes = distance == 0             ? 0
                                : distanceField < 0x100   ? 1
                                : distanceField < 0x10000 ? 2
                                                          : 3;
    unsigned code = static_cast<unsigned>((field & 31) << 3) | (distance == 0 ? 3u : fieldBytes - 1);
    if (field >= 32) code |= 4;
    body_.push_back(kEscape);
    body_.push_back(static_cast<unsigned char>(code >= kEscape ? code + 1 : code));
    if (field >= 32) body_.push_back(static_cast<unsigned char>(field >> 5));
    for (unsigned i = 0; i < fieldBytes; ++i)
      body_.push_back(static_cast<unsigned char>(distanceField >> (8 * i)));
    decoded_ += length;
  }
  Bytes Stream() const {
    Bytes stream(9);
    const uint32_t decoded = static_cast<uint32_t>(decoded_);
    const uint32_t encoded = static_cast<uint32_t>(body_.size() + 9);
    std::memcpy(stream.data(), &decoded, 4);
    std::memcpy(stream.data() + 4, &encoded, 4);
    stream[8] = kEscape;
    stream.insert(stream.end(), body_.begin(), body_.end());
    return stream;
  }
  uint64_t decoded() const { return decoded_; }

 private:
  Bytes body_;
  uint64_t decoded_ = 0;
};

// Decodes into a buffer of exactly the decoded size followed by guard bytes and compares result,
// bytes and guards with the reference.
void ExpectSameAsReference(const Bytes& stream, uint64_t capacity) {
  Bytes expected;
  const int64_t expectedResult = ReferenceDecode(stream, &expected);
  Bytes out(capacity + kGuardBytes, kGuard);
  const int64_t result = Archive_LzDecodeChecked(stream.data(), stream.size(), out.data(), capacity);
  ASSERT_EQ(result, expectedResult);
  for (size_t i = capacity; i < out.size(); ++i)
    ASSERT_EQ(out[i], kGuard) << "byte " << i << " past the output";
  if (result >= 0) {
    out.resize(static_cast<size_t>(result));
    ASSERT_EQ(out, expected);
  }
}

TEST(DxaLzWide, OverlappingMatchesOfShortDistancesAgreeWithByteByByteCopies) {
  std::mt19937 random(7);
  std::vector<uint64_t> lengths;
  for (uint64_t length = 4; length <= 48; ++length) lengths.push_back(length);
  for (uint64_t length : {63, 64, 65, 100, 255, 300, 1000}) lengths.push_back(length);
  for (uint64_t distance = 1; distance <= 16; ++distance) {
    // Every start of the match modulo 16 and every count of bytes after it up to 17.
    for (uint64_t lead = distance; lead < distance + 16; ++lead) {
      for (uint64_t length : lengths) {
        for (uint64_t tail = 0; tail <= 17; ++tail) {
          SCOPED_TRACE(testing::Message() << "distance " << distance << ", lead " << lead << ", length "
                                          << length << ", tail " << tail);
          StreamWriter writer;
          for (uint64_t i = 0; i < lead; ++i) writer.Literal(static_cast<unsigned char>(random()));
          writer.Match(distance, length);
          for (uint64_t i = 0; i < tail; ++i) writer.Literal(static_cast<unsigned char>(random()));
          ExpectSameAsReference(writer.Stream(), writer.decoded());
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Streams mixing literal runs, escaped escapes, near and far matches and repeated distances.
Bytes RandomStream(std::mt19937& random) {
  StreamWriter writer;
  const int tokens = 1 + static_cast<int>(random() % 400);
  bool matched = false;
  for (int token = 0; token < tokens; ++token) {
    const unsigned kind = random() % 10;
    if (kind < 5 || writer.decoded() == 0) {
      const int run = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < run; ++i)
        writer.Literal(random() % 8 == 0 ? kEscape : static_cast<unsigned char>(random()));
      continue;
    }
    const uint64_t written = writer.decoded();
    const unsigned spread = random() % 4;
    uint64_t distance = spread == 0   ? 1 + random() % 16
                        : spread == 1 ? 1 + random() % 300
                                      : 1 + random() % written;
    if (distance > written) distance = written;
    const uint64_t length = random() % 4 == 0 ? 4 + random() % 8000 : 4 + random() % 40;
    writer.Match(matched && random() % 5 == 0 ? 0 : distance, length);
    matched = true;
  }
  return writer.Stream();
}

TEST(DxaLzWide, RandomStreamsAgreeWithAByteByByteDecoder) {
  std::mt19937 random(2024);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const Bytes stream = RandomStream(random);
    uint32_t decodedSize;
    std::memcpy(&decodedSize, stream.data(), 4);
    ExpectSameAsReference(stream, decodedSize);
    if (HasFatalFailure()) return;
  }
}

// Damage in the body or the sizes: both decoders refuse or agree byte for byte, and nothing past
// the output is written.
TEST(DxaLzWide, DamagedStreamsAgreeWithAByteByByteDecoder) {
  std::mt19937 random(99);
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    Bytes stream = RandomStream(random);
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      const size_t at = random() % 3 == 0 ? random() % 9 : 9 + random() % (stream.size() - 9);
      stream[at] = static_cast<unsigned char>(random());
    }
    uint32_t decodedSize;
    std::memcpy(&decodedSize, stream.data(), 4);
    if (decodedSize > (4u << 20)) continue;  // a damaged size asks for more than the test gives
    ExpectSameAsReference(stream, decodedSize);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
