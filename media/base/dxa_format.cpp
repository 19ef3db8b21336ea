#include "media/base/dxa_format.h"

#include <array>
#include <cstring>

#include "media/base/memory.h"

namespace DiVod {

namespace {

constexpr int kHuffmanLeafCount = 256;
constexpr int kHuffmanNodeCount = 511;
constexpr int kHuffmanRoot = kHuffmanNodeCount - 1;
constexpr int kLookupBits = 9;

uint32_t ReadU32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// CRC-32 of every second byte from first on (first 0: even positions, 1: odd positions).
uint32_t Crc32Strided(const unsigned char* data, size_t length, size_t first) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = first; i < length; i += 2) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool Overlaps(const void* a, uint64_t aSize, const void* b, uint64_t bSize) {
  auto aStart = reinterpret_cast<uintptr_t>(a);
  auto bStart = reinterpret_cast<uintptr_t>(b);
  return aStart < bStart + bSize && bStart < aStart + aSize;
}

// A private copy of an input that the output would overwrite while it is still read.
class InputCopy {
 public:
  InputCopy(const void* src, uint64_t srcSize, const void* dest, uint64_t destSize) : data_(src) {
    if (dest == nullptr || !Overlaps(src, srcSize, dest, destSize)) return;
    copy_ = DV_ALLOC(static_cast<size_t>(srcSize) + 1);
    if (copy_ != nullptr) std::memcpy(copy_, src, static_cast<size_t>(srcSize));
    data_ = copy_;
  }
  ~InputCopy() {
    if (copy_ != nullptr) DV_FREE(copy_);
  }
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;
  // Null when the copy could not be made.
  const unsigned char* get() const { return static_cast<const unsigned char*>(data_); }

 private:
  const void* data_;
  void* copy_ = nullptr;
};

// ---- LZ ----

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kEveryTopBit = 0x8080808080808080ull;

// Bit 7 of the first byte of word equal to the byte that kEveryByte * byte spreads, and maybe of
// later bytes; 0 when no byte is equal. Only the lowest set bit is exact.
inline uint64_t FirstEqualByteFlag(uint64_t word, uint64_t spreadByte) {
  const uint64_t difference = word ^ spreadByte;
  return (difference - kEveryByte) & ~difference & kEveryTopBit;
}

// Copies length bytes (at least 1) in pieces of Piece bytes, the last one whole, from a source
// at least a piece behind.
template <int Piece>
inline void CopyInPieces(unsigned char* out, const unsigned char* from, uint64_t length) {
  uint64_t done = 0;
  do {
    std::memcpy(out + done, from + done, Piece);
    done += Piece;
  } while (done < length);
}

// Copies a match of length bytes from distance bytes back; out + length stays within outEnd.
// Wide pieces only where the output has room for the whole last piece and the source lies at
// least a piece behind; short distances first repeat their pattern byte by byte up to at least 8
// bytes, so that later pieces read whole periods that far back. Near the end, byte by byte.
inline void CopyMatch(unsigned char* out, const unsigned char* outEnd, uint64_t distance, uint64_t length) {
  const unsigned char* from = out - distance;
  const uint64_t room = static_cast<uint64_t>(outEnd - out);
  if (room >= length + 15) {
    if (distance >= 16) return CopyInPieces<16>(out, from, length);
    if (distance >= 8) return CopyInPieces<8>(out, from, length);
    const uint64_t step = distance * ((8 + distance - 1) / distance);
    uint64_t done = 0;
    for (; done < step && done < length; ++done) out[done] = from[done];
    for (; done < length; done += 8) std::memcpy(out + done, out + done - step, 8);
    return;
  }
  for (uint64_t i = 0; i < length; ++i) out[i] = from[i];
}

int64_t LzDecodeCore(const unsigned char* src, uint64_t srcSize, unsigned char* dest, uint64_t destCapacity) {
  const uint32_t decodedSize = ReadU32(src);
  const uint32_t encodedSize = ReadU32(src + 4);
  const unsigned char escape = src[8];
  if (encodedSize < kDxaLzHeaderSize || encodedSize > srcSize || decodedSize > destCapacity) return -1;

  const unsigned char* in = src + kDxaLzHeaderSize;
  const unsigned char* const inEnd = src + encodedSize;
  unsigned char* out = dest;
  unsigned char* const outEnd = dest + decodedSize;
  const uint64_t spreadEscape = kEveryByte * escape;
  uint32_t distanceField = 0;  // code 3 repeats the previous match's field
  while (in < inEnd) {
    if (*in != escape) {
      // Runs of literals 8 bytes at a time while both sides have 8 bytes left; the bytes stored
      // past the first escape lie inside the output and are overwritten by what follows.
      if (inEnd - in >= 8 && outEnd - out >= 8) {
        uint64_t word;
        std::memcpy(&word, in, 8);
        std::memcpy(out, &word, 8);
        const uint64_t flag = FirstEqualByteFlag(word, spreadEscape);
        const int literals = flag == 0 ? 8 : __builtin_ctzll(flag) >> 3;
        in += literals;
        out += literals;
        continue;
      }
      if (out == outEnd) return -1;
      *out++ = *in++;
      continue;
    }
    uint64_t length;
    if (inEnd - in >= 8) {
      // The whole token lies inside the input: its distance field is read without branches.
      const unsigned char next = in[1];
      if (next == escape) {
        if (out == outEnd) return -1;
        *out++ = escape;
        in += 2;
        continue;
      }
      const uint32_t code = next - (next > escape ? 1u : 0u);
      in += 2;
      length = code >> 3;
      if (code & 4) length += static_cast<uint64_t>(*in++) << 5;
      length += 4;
      const uint32_t fieldBytes = ((code & 3) + 1) & 3;  // 1, 2, 3, or 0 for the previous field
      const uint32_t field = ReadU32(in) & ((1u << (8 * fieldBytes)) - 1);
      distanceField = fieldBytes != 0 ? field : distanceField;
      in += fieldBytes;
    } else {
      ++in;
      if (in == inEnd) return -1;
      const unsigned char next = *in++;
      if (next == escape) {
        if (out == outEnd) return -1;
        *out++ = escape;
        continue;
      }
      const uint32_t code = next > escape ? next - 1u : next;
      length = code >> 3;
      if (code & 4) {
        if (in == inEnd) return -1;
        length += static_cast<uint64_t>(*in++) << 5;
      }
      length += 4;
      const uint32_t fieldBytes = code & 3;
      if (fieldBytes != 3) {
        if (static_cast<uint64_t>(inEnd - in) < fieldBytes + 1) return -1;
        distanceField = in[0];
        if (fieldBytes >= 1) distanceField |= static_cast<uint32_t>(in[1]) << 8;
        if (fieldBytes >= 2) distanceField |= static_cast<uint32_t>(in[2]) << 16;
        in += fieldBytes + 1;
      }
    }
    const uint64_t distance = static_cast<uint64_t>(distanceField) + 1;
    if (distance > static_cast<uint64_t>(out - dest) || length > static_cast<uint64_t>(outEnd - out))
      return -1;
    CopyMatch(out, outEnd, distance, length);
    out += length;
  }
  return out == outEnd ? static_cast<int64_t>(decodedSize) : -1;
}

// ---- Huffman ----

struct HuffmanTree {
  int16_t child[2][kHuffmanNodeCount - kHuffmanLeafCount];
  // Each 9-bit window (first bit in bit 0) mapped to the node it reaches and the bits used.
  uint16_t lookupNode[1 << kLookupBits];
  uint8_t lookupBits[1 << kLookupBits];
};

struct HuffmanBlockHeader {
  uint64_t decodedSize;
  uint64_t encodedSize;
  uint64_t codeStart;  // byte offset of the code bits
  uint16_t weights[kHuffmanLeafCount];
};

// 0, or -1 when the header runs past the input.
int ReadHuffmanHeader(const unsigned char* src, uint64_t srcSize, HuffmanBlockHeader* header) {
  DxaBitReader reader{src, srcSize, 0, 0};
  const int sizeBits = static_cast<int>(Archive_ReadBits(&reader, 6)) + 1;
  header->decodedSize = Archive_ReadBits(&reader, sizeBits);
  const int encodedBits = static_cast<int>(Archive_ReadBits(&reader, 6)) + 1;
  header->encodedSize = Archive_ReadBits(&reader, encodedBits);
  uint16_t weight = 0;
  for (int i = 0; i < kHuffmanLeafCount; ++i) {
    const int width = static_cast<int>(Archive_ReadBits(&reader, 3)) * 2 + 2;
    const uint64_t negative = Archive_ReadBits(&reader, 1);
    const auto field = static_cast<uint16_t>(Archive_ReadBits(&reader, width));
    if (i == 0) {
      weight = field;
    } else {
      weight = negative ? static_cast<uint16_t>(weight - field) : static_cast<uint16_t>(weight + field);
    }
    header->weights[i] = weight;
  }
  header->codeStart = (reader.bitPosition + 7) / 8;
  return reader.overrun ? -1 : 0;
}

// A min-heap of (weight, index) keys: the parentless node with the smallest weight, the earliest
// index on a tie, comes out first, as a scan over all nodes would pick it.
class NodeHeap {
 public:
  void Push(uint32_t weight, int index) {
    int at = size_++;
    const uint64_t key = static_cast<uint64_t>(weight) << 10 | static_cast<uint64_t>(index);
    while (at > 0 && keys_[(at - 1) / 2] > key) {
      keys_[at] = keys_[(at - 1) / 2];
      at = (at - 1) / 2;
    }
    keys_[at] = key;
  }
  int Pop() {
    const uint64_t top = keys_[0];
    const uint64_t last = keys_[--size_];
    int at = 0;
    for (;;) {
      int child = 2 * at + 1;
      if (child >= size_) break;
      if (child + 1 < size_ && keys_[child + 1] < keys_[child]) ++child;
      if (keys_[child] >= last) break;
      keys_[at] = keys_[child];
      at = child;
    }
    keys_[at] = last;
    return static_cast<int>(top & 1023);
  }

 private:
  uint64_t keys_[kHuffmanNodeCount];
  int size_ = 0;
};

void BuildHuffmanTree(const uint16_t* leafWeights, HuffmanTree* tree) {
  uint32_t weight[kHuffmanNodeCount];
  NodeHeap heap;
  for (int i = 0; i < kHuffmanLeafCount; ++i) {
    weight[i] = leafWeights[i];
    heap.Push(weight[i], i);
  }
  for (int made = kHuffmanLeafCount; made < kHuffmanNodeCount; ++made) {
    const int first = heap.Pop();
    const int second = heap.Pop();
    weight[made] = weight[first] + weight[second];
    tree->child[0][made - kHuffmanLeafCount] = static_cast<int16_t>(first);
    tree->child[1][made - kHuffmanLeafCount] = static_cast<int16_t>(second);
    heap.Push(weight[made], made);
  }
  for (int window = 0; window < (1 << kLookupBits); ++window) {
    int node = kHuffmanRoot;
    int used = 0;
    while (used < kLookupBits && node >= kHuffmanLeafCount) {
      node = tree->child[(window >> used) & 1][node - kHuffmanLeafCount];
      ++used;
    }
    tree->lookupNode[window] = static_cast<uint16_t>(node);
    tree->lookupBits[window] = static_cast<uint8_t>(used);
  }
}

// Walks from node to a leaf reading one bit at a time (least significant first); the leaf, or
// -1 when the code runs past the input.
int WalkBits(const HuffmanTree& tree, int node, const unsigned char* data, uint64_t size,
             uint64_t* bitPosition) {
  uint64_t position = *bitPosition;
  while (node >= kHuffmanLeafCount) {
    const uint64_t byte = position >> 3;
    if (byte >= size) return -1;
    node = tree.child[(data[byte] >> (position & 7)) & 1][node - kHuffmanLeafCount];
    ++position;
  }
  *bitPosition = position;
  return node;
}

int64_t HuffmanDecodeCore(const unsigned char* src, uint64_t srcSize, unsigned char* dest,
                          uint64_t destCapacity) {
  HuffmanBlockHeader header;
  if (ReadHuffmanHeader(src, srcSize, &header) != 0) return -1;
  if (dest == nullptr || header.decodedSize == 0) return static_cast<int64_t>(header.decodedSize);
  if (header.decodedSize > destCapacity || header.decodedSize > static_cast<uint64_t>(INT64_MAX)) return -1;
  if (header.codeStart >= srcSize) return -1;

  auto tree = static_cast<HuffmanTree*>(DV_ALLOC(sizeof(HuffmanTree)));
  if (tree == nullptr) return -1;
  BuildHuffmanTree(header.weights, tree);

  const unsigned char* code = src + header.codeStart;
  const uint64_t codeSize = srcSize - header.codeStart;
  uint64_t position = 0;
  unsigned char* out = dest;
  unsigned char* const outEnd = dest + header.decodedSize;
  // Whole 8-byte windows while they lie inside the input, several codes from each; the tail
  // goes bit by bit, so no byte past the block is read.
  bool failed = false;
  while (!failed && out < outEnd && (position >> 3) + 8 <= codeSize) {
    uint64_t window;
    std::memcpy(&window, code + (position >> 3), 8);
    window >>= position & 7;  // little-endian load: the next code bit is bit 0
    const uint64_t fresh = 64 - (position & 7);
    uint64_t available = fresh;
    while (out < outEnd && available >= kLookupBits) {
      const unsigned index = static_cast<unsigned>(window & ((1u << kLookupBits) - 1));
      int node = tree->lookupNode[index];
      uint64_t used = tree->lookupBits[index];
      while (node >= kHuffmanLeafCount && used < available) {
        node = tree->child[(window >> used) & 1][node - kHuffmanLeafCount];
        ++used;
      }
      if (node >= kHuffmanLeafCount) {
        if (available < fresh) break;  // the code goes on past this window: load the next one
        // A code longer than a whole window.
        node = WalkBits(*tree, kHuffmanRoot, code, codeSize, &position);
        if (node < 0) {
          failed = true;
        } else {
          *out++ = static_cast<unsigned char>(node);
        }
        break;
      }
      *out++ = static_cast<unsigned char>(node);
      window >>= used;
      available -= used;
      position += used;
    }
  }
  while (!failed && out < outEnd) {
    const int leaf = WalkBits(*tree, kHuffmanRoot, code, codeSize, &position);
    if (leaf < 0) break;
    *out++ = static_cast<unsigned char>(leaf);
  }
  DV_FREE(tree);
  return out == outEnd ? static_cast<int64_t>(header.decodedSize) : -1;
}

// ---- Base64 ----

int Base64Value(char character) {
  if (character >= 'A' && character <= 'Z') return character - 'A';
  if (character >= 'a' && character <= 'z') return character - 'a' + 26;
  if (character >= '0' && character <= '9') return character - '0' + 52;
  if (character == '+') return 62;
  if (character == '/') return 63;
  return 0;
}

// The 24 bits of up to four characters, the first in the top 6 bits.
uint32_t Base64Group(const char* text, int count) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = bits << 6 | static_cast<uint32_t>(i < count ? Base64Value(text[i]) : 0);
  return bits;
}

uint64_t Base64DecodedSize(const char* text) {
  const uint32_t low = Base64Group(text, 4);
  const uint32_t high = (static_cast<uint32_t>(Base64Value(text[4])) << 6 | Base64Value(text[5])) >> 4;
  return static_cast<uint64_t>(low >> 16 & 0xFF) | static_cast<uint64_t>(low >> 8 & 0xFF) << 8 |
         static_cast<uint64_t>(low & 0xFF) << 16 | static_cast<uint64_t>(high) << 24;
}

uint64_t Base64TextLength(uint64_t size) { return 6 + size / 3 * 4 + (size % 3 == 0 ? 0 : size % 3 + 1); }

int64_t Base64DecodeCore(const char* text, size_t textLength, unsigned char* dest, uint64_t destCapacity) {
  if (textLength < 6) return -1;
  const uint64_t size = Base64DecodedSize(text);
  if (dest == nullptr) return static_cast<int64_t>(size);
  if (size > destCapacity || Base64TextLength(size) > textLength) return -1;
  const char* in = text + 6;
  unsigned char* out = dest;
  for (uint64_t whole = size / 3; whole > 0; --whole, in += 4) {
    const uint32_t bits = Base64Group(in, 4);
    *out++ = static_cast<unsigned char>(bits >> 16);
    *out++ = static_cast<unsigned char>(bits >> 8);
    *out++ = static_cast<unsigned char>(bits);
  }
  const int rest = static_cast<int>(size % 3);
  if (rest > 0) {
    const uint32_t bits = Base64Group(in, rest + 1);
    *out++ = static_cast<unsigned char>(bits >> 16);
    if (rest == 2) *out++ = static_cast<unsigned char>(bits >> 8);
  }
  return static_cast<int64_t>(size);
}

bool AddChecked(uint64_t a, uint64_t b, uint64_t* sum) {
  *sum = a + b;
  return *sum >= a;
}

}  // namespace

int Archive_ReadHeader(const void* bytes, DxaHeader* header) {
  std::memcpy(header, bytes, sizeof(DxaHeader));
  return header->magic == kDxaMagic && header->version == kDxaVersion ? 0 : -1;
}

// ---- Key and XOR ----

uint32_t Archive_Crc32(const void* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Archive_MakeKey(const void* keyString, size_t length, unsigned char key[kDxaKeySize]) {
  const auto* bytes = static_cast<const unsigned char*>(keyString);
  if (bytes == nullptr) length = 0;
  if (length == 0 && bytes != nullptr) length = std::strlen(reinterpret_cast<const char*>(bytes));
  // A short key string gets the default one appended, after all of its bytes.
  unsigned char padded[4 + sizeof(kDxaDefaultKeyString)];
  if (length < 4) {
    if (length > 0) std::memcpy(padded, bytes, length);
    std::memcpy(padded + length, kDxaDefaultKeyString, sizeof(kDxaDefaultKeyString) - 1);
    length += sizeof(kDxaDefaultKeyString) - 1;
    bytes = padded;
  }
  const uint32_t even = Crc32Strided(bytes, length, 0);
  const uint32_t odd = Crc32Strided(bytes, length, 1);
  for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(even >> (8 * i));
  for (int i = 0; i < 3; ++i) key[4 + i] = static_cast<unsigned char>(odd >> (8 * i));
}

void Archive_XorKey(void* buffer, int64_t length, int64_t position, const unsigned char key[kDxaKeySize]) {
  if (buffer == nullptr || length <= 0) return;
  auto* bytes = static_cast<unsigned char*>(buffer);
  int phase = static_cast<int>(static_cast<uint64_t>(position) % kDxaKeySize);
  // Seven key periods at once: a 56-byte pattern applied 8 bytes at a time.
  unsigned char pattern[kDxaKeySize * 8];
  for (int i = 0; i < kDxaKeySize * 8; ++i) pattern[i] = key[(phase + i) % kDxaKeySize];
  int64_t done = 0;
  while (length - done >= kDxaKeySize * 8) {
    for (int part = 0; part < kDxaKeySize; ++part) {
      uint64_t data;
      uint64_t mask;
      std::memcpy(&data, bytes + done + part * 8, 8);
      std::memcpy(&mask, pattern + part * 8, 8);
      data ^= mask;
      std::memcpy(bytes + done + part * 8, &data, 8);
    }
    done += kDxaKeySize * 8;
  }
  for (int i = 0; done < length; ++done, ++i) bytes[done] ^= pattern[i];
}

// ---- Decoders ----

int64_t Archive_LzDecode(const void* src, void* dest) {
  if (src == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(src);
  const uint32_t decodedSize = ReadU32(bytes);
  if (dest == nullptr) return decodedSize;
  return Archive_LzDecodeChecked(src, ReadU32(bytes + 4), dest, decodedSize);
}

int64_t Archive_LzDecodeChecked(const void* src, uint64_t srcSize, void* dest, uint64_t destCapacity) {
  if (src == nullptr || srcSize < kDxaLzHeaderSize) return -1;
  const auto* bytes = static_cast<const unsigned char*>(src);
  if (dest == nullptr) return ReadU32(bytes);
  InputCopy input(src, srcSize, dest, ReadU32(bytes));
  if (input.get() == nullptr) return -1;
  return LzDecodeCore(input.get(), srcSize, static_cast<unsigned char*>(dest), destCapacity);
}

uint64_t Archive_ReadBits(DxaBitReader* reader, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    const uint64_t byte = reader->bitPosition >> 3;
    uint64_t bit = 0;
    if (byte < reader->size) {
      bit = (reader->data[byte] >> (7 - (reader->bitPosition & 7))) & 1;
    } else {
      reader->overrun = 1;
    }
    value = value << 1 | bit;
    ++reader->bitPosition;
  }
  return value;
}

int64_t Archive_HuffmanDecode(const void* src, void* dest) {
  if (src == nullptr) return -1;
  // The block's own encoded size bounds the input; the header is read from its first bytes.
  HuffmanBlockHeader header;
  if (ReadHuffmanHeader(static_cast<const unsigned char*>(src), UINT64_MAX, &header) != 0) return -1;
  if (dest == nullptr) return static_cast<int64_t>(header.decodedSize);
  return Archive_HuffmanDecodeChecked(src, header.encodedSize, dest, header.decodedSize);
}

int64_t Archive_HuffmanDecodeChecked(const void* src, uint64_t srcSize, void* dest, uint64_t destCapacity) {
  if (src == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(src);
  if (dest == nullptr) return HuffmanDecodeCore(bytes, srcSize, nullptr, 0);
  InputCopy input(src, srcSize, dest, destCapacity);
  if (input.get() == nullptr) return -1;
  return HuffmanDecodeCore(input.get(), srcSize, static_cast<unsigned char*>(dest), destCapacity);
}

int64_t Archive_Base64Decode(const char* text, void* dest) {
  if (text == nullptr) return -1;
  return Archive_Base64DecodeChecked(text, std::strlen(text), dest, UINT64_MAX);
}

int64_t Archive_Base64DecodeChecked(const char* text, size_t textLength, void* dest, uint64_t destCapacity) {
  if (text == nullptr || textLength < 6) return -1;
  if (dest == nullptr) return static_cast<int64_t>(Base64DecodedSize(text));
  InputCopy input(text, textLength, dest, Base64DecodedSize(text));
  if (input.get() == nullptr) return -1;
  return Base64DecodeCore(reinterpret_cast<const char*>(input.get()), textLength,
                          static_cast<unsigned char*>(dest), destCapacity);
}

// ---- Entry data ----

int64_t Archive_GetStoredSize(const DxaFileEntry& entry, int huffmanKb) {
  if (entry.dataSize == 0) return 0;
  const uint64_t staged = entry.lzSize != kDxaNone ? entry.lzSize : entry.dataSize;
  uint64_t stored = staged;
  if (entry.huffmanSize != kDxaNone) {
    const uint64_t codedEnds = static_cast<uint64_t>(huffmanKb) * 2048;
    if (huffmanKb == kDxaHuffmanWhole || staged <= codedEnds) {
      stored = entry.huffmanSize;
    } else if (!AddChecked(entry.huffmanSize, staged - codedEnds, &stored)) {
      return -1;
    }
  }
  return stored > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(stored);
}

int Archive_DecodeStoredData(const unsigned char* stored, uint64_t storedSize, const DxaFileEntry& entry,
                             int huffmanKb, unsigned char* out, uint64_t outCapacity) {
  if (entry.dataSize > outCapacity) return -1;
  if (entry.dataSize == 0) return 0;
  const int64_t expectedStored = Archive_GetStoredSize(entry, huffmanKb);
  if (expectedStored < 0 || static_cast<uint64_t>(expectedStored) > storedSize) return -1;
  const bool lz = entry.lzSize != kDxaNone;
  const uint64_t staged = lz ? entry.lzSize : entry.dataSize;

  const unsigned char* lzInput = stored;
  unsigned char* work = nullptr;
  if (entry.huffmanSize != kDxaNone) {
    // The Huffman stage restores the staged bytes: into out directly when no LZ stage follows.
    unsigned char* target = out;
    if (lz) {
      work = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(staged) + 1));
      if (work == nullptr) return -1;
      target = work;
    }
    const uint64_t codedEnds = static_cast<uint64_t>(huffmanKb) * 2048;
    bool ok;
    if (huffmanKb == kDxaHuffmanWhole || staged <= codedEnds) {
      ok = Archive_HuffmanDecodeChecked(stored, entry.huffmanSize, target, staged) ==
           static_cast<int64_t>(staged);
    } else {
      // Head and tail were coded as one block; the middle follows the block unchanged.
      const uint64_t half = codedEnds / 2;
      const uint64_t middle = staged - codedEnds;
      ok = Archive_HuffmanDecodeChecked(stored, entry.huffmanSize, target, codedEnds) ==
           static_cast<int64_t>(codedEnds);
      if (ok) {
        std::memmove(target + half + middle, target + half, static_cast<size_t>(half));
        std::memcpy(target + half, stored + entry.huffmanSize, static_cast<size_t>(middle));
      }
    }
    if (!ok) {
      if (work != nullptr) DV_FREE(work);
      return -1;
    }
    if (!lz) return 0;
    lzInput = work;
  }

  int result = 0;
  if (lz) {
    result =
        Archive_LzDecodeChecked(lzInput, staged, out, entry.dataSize) == static_cast<int64_t>(entry.dataSize)
            ? 0
            : -1;
  } else {
    std::memcpy(out, stored, static_cast<size_t>(entry.dataSize));
  }
  if (work != nullptr) DV_FREE(work);
  return result;
}

int Archive_DecodeTableBlock(unsigned char* stored, uint64_t storedSize, const DxaHeader& header,
                             const unsigned char* key, unsigned char* out) {
  const uint64_t blockSize = header.tableBlockSize;
  if (header.flags & kDxaFlagTableUncompressed) {
    if (storedSize < blockSize) return -1;
    if (key != nullptr) Archive_XorKey(stored, static_cast<int64_t>(blockSize), 0, key);
    std::memcpy(out, stored, static_cast<size_t>(blockSize));
    return 0;
  }
  if (key != nullptr) Archive_XorKey(stored, static_cast<int64_t>(storedSize), 0, key);
  const int64_t lzSize = Archive_HuffmanDecodeChecked(stored, storedSize, nullptr, 0);
  // An LZ stream never needs more than two bytes per table byte plus its header.
  if (lzSize < kDxaLzHeaderSize || static_cast<uint64_t>(lzSize) > blockSize * 2 + 64) return -1;
  auto lzStream = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(lzSize)));
  if (lzStream == nullptr) return -1;
  int result = -1;
  if (Archive_HuffmanDecodeChecked(stored, storedSize, lzStream, static_cast<uint64_t>(lzSize)) == lzSize &&
      Archive_LzDecodeChecked(lzStream, static_cast<uint64_t>(lzSize), out, blockSize) ==
          static_cast<int64_t>(blockSize)) {
    result = 0;
  }
  DV_FREE(lzStream);
  return result;
}

}  // namespace DiVod
