// DXA decoding speed: the LZ decoder on a 64 MB block beside zlib's inflate of the same bytes
// (level 6), the Huffman decoder on a 16 MB block,
// the XOR of a 128 MB preloaded archive, and entry opens through the archive layer against
// plain file opens. The archive comes from tests/fixtures/dxa (run from the repository root,
// or with GAME_SOURCE_DIR set).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/archive_file.h"
#include "media/base/dxa_archive.h"
#include "media/base/dxa_format.h"
#include "zlib.h"

namespace {

using namespace DiVod;
using Bytes = std::vector<unsigned char>;

// Game-like data: text runs, repeated records and some noise.
Bytes SampleData(size_t size) {
  static const char* const kWords[] = {
      "map ",        "event ",           "picture ",  "\x83\x5C\x83\x74\x83\x67 ",
      "HP 120/120 ", "\x00\x00\x00\x00", "Game.dat ", "QMTWPKSE "};
  Bytes out;
  // The last word may run past the wanted size by up to 10 bytes, as the longest has 11; the spare
  // 64 avoid a reallocation, and the resize at the end cuts the excess.
  out.reserve(size + 64);
  // A fixed, non-zero seed: xorshift would stay at zero for ever, and the same seed gives the LZ
  // and zlib benchmarks identical data.
  uint32_t x = 2463534242u;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The low three bits choose the kind: 0 to 4 append a word picked by the next three bits, 5 to
    // 7 append one noise byte.
    if ((x & 7) < 5) {
      const char* word = kWords[(x >> 3) % 8];
      // Entry 5 is four zero bytes, for which strlen would give 0, so its length is set by hand.
      const size_t length = (x >> 3) % 8 == 5 ? 4 : std::strlen(word);
      out.insert(out.end(), word, word + length);
    } else {
      out.push_back(static_cast<unsigned char>(x >> 8));
    }
  }
  out.resize(size);
  return out;
}

// A greedy LZ encoder of the archive's stream format (matches of 4 to 8195 bytes, distances up
// to 16 MB, one hash candidate per position).
Bytes LzEncode(const Bytes& data) {
  // The rarest byte becomes the escape, because each literal occurrence of it costs two bytes in
  // the stream. A tie goes to the lowest value.
  size_t counts[256] = {};
  for (unsigned char byte : data) ++counts[byte];
  int escape = 0;
  for (int i = 1; i < 256; ++i)
    if (counts[i] < counts[escape]) escape = i;
  // The header is nine bytes: decoded size, encoded size (filled in at the end, header included)
  // and the escape byte. Both sizes are 32 bits wide, in the machine's byte order.
  Bytes out(9);
  const uint32_t decoded = static_cast<uint32_t>(data.size());
  std::memcpy(out.data(), &decoded, 4);
  out[8] = static_cast<unsigned char>(escape);
  // One slot for each of the 2^20 hash values; UINT32_MAX marks a slot with no position yet.
  std::vector<uint32_t> head(1 << 20, UINT32_MAX);
  // Reads four bytes at the position, so the caller must check that they exist. The shift by 12
  // keeps the top 20 bits, matching the size of head.
  auto hash = [&](size_t at) {
    uint32_t word;
    std::memcpy(&word, data.data() + at, 4);
    return (word * 2654435761u) >> 12;
  };
  size_t at = 0;
  while (at < data.size()) {
    size_t length = 0;
    size_t distance = 0;
    if (at + 4 <= data.size()) {
      const uint32_t key = hash(at);
      const uint32_t candidate = head[key];
      // The newest position replaces the older one even when no match follows, so a candidate is
      // the latest position entered under that hash.
      head[key] = static_cast<uint32_t>(at);
      // The stream stores distance - 1 in at most three bytes, which makes 2^24 the farthest
      // reach.
      if (candidate != UINT32_MAX && at - candidate <= (1u << 24)) {
        // Compares from the first byte because different words can share a hash; such a collision
        // ends short and becomes a literal. The candidate may run into the bytes being matched, so
        // a run of one repeated byte matches at distance 1.
        while (at + length < data.size() && length < 8195 && data[candidate + length] == data[at + length])
          ++length;
        distance = at - candidate;
      }
    }
    // Matches under four bytes have no code. The byte goes out as it is, and an escape byte is
    // doubled to tell it from the start of a match.
    if (length < 4) {
      out.push_back(data[at]);
      if (data[at] == escape) out.push_back(data[at]);
      ++at;
      continue;
    }
    const size_t field = length - 4;
    const size_t distanceBytes = distance - 1 < 0x100 ? 1 : distance - 1 < 0x10000 ? 2 : 3;
    // Bits 3 to 7 hold the low five bits of length - 4, bit 2 announces a further length byte, and
    // bits 0 and 1 hold the number of distance bytes less one. Length 40 at distance 300: field 36
    // gives 4 << 3 = 32, two distance bytes add 1, the further byte adds 4, so the code is 37 and
    // the further byte is 36 >> 5 = 1.
    uint32_t code = static_cast<uint32_t>((field & 31) << 3 | (distanceBytes - 1));
    if (field >= 32) code |= 4;
    out.push_back(static_cast<unsigned char>(escape));
    // Codes from the escape value upwards move up by one, so this byte never equals the escape,
    // which would read as a doubled literal. The largest code is 254, so the moved value still
    // fits a byte.
    out.push_back(static_cast<unsigned char>(code >= static_cast<uint32_t>(escape) ? code + 1 : code));
    if (field >= 32) out.push_back(static_cast<unsigned char>(field >> 5));
    // The distance goes out low byte first: 300 is stored as 299, the bytes 2B 01.
    for (size_t i = 0; i < distanceBytes; ++i)
      out.push_back(static_cast<unsigned char>((distance - 1) >> (8 * i)));
    // Positions inside the match are not entered in head, which costs some later matches but saves
    // encoding time.
    at += length;
  }
  const uint32_t encoded = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + 4, &encoded, 4);
  return out;
}

// Packs values bit by bit, highest bit first, into a growing byte vector. Put(5, 3) on an empty
// writer leaves the single byte A0; unused low bits of the last byte stay zero.
class BitWriter {
 public:
  void Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      // A new zero byte is begun only when the previous one is full, so back() is the byte being
      // filled.
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<unsigned char>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  // Gives direct access so whole bytes can be appended. That does not advance bits_, so Put must
  // not be called afterwards.
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
  uint64_t bits_ = 0;
};

// The number of bits up to the highest one set: 0 gives 0, 255 gives 8, 256 gives 9.
int BitLength(uint64_t value) {
  int length = 0;
  while (value != 0) {
    ++length;
    value >>= 1;
  }
  return length;
}

// A Huffman block of decodedSize symbols: the weights of sample text, then random code bits.
// Every bit path of the full tree ends at a leaf, so any bits decode.
Bytes HuffmanBlock(uint64_t decodedSize) {
  const Bytes sample = SampleData(1 << 20);
  uint64_t counts[256] = {};
  for (unsigned char byte : sample) ++counts[byte];
  BitWriter writer;
  const int sizeBits = BitLength(decodedSize);
  // The width goes first, stored less one, so the reader knows how many bits follow. For 16 MiB,
  // 2^24 needs 25 bits, and 24 is written here.
  writer.Put(static_cast<uint64_t>(sizeBits - 1), 6);
  writer.Put(decodedSize, sizeBits);
  writer.Put(63, 6);  // the encoded size is not read by the decoder
  // The 64 bits announced by the 63 above, left zero.
  writer.Put(0, 64);
  uint16_t previous = 0;
  for (int i = 0; i < 256; ++i) {
    // Scales the count to 16 bits; a byte filling the whole sample would give exactly 65535.
    const auto weight = static_cast<uint16_t>(counts[i] * 65535 / sample.size());
    // Each weight is stored as its difference from the one before; the first is stored whole.
    const int difference = i == 0 ? weight : static_cast<int>(weight) - static_cast<int>(previous);
    const uint64_t magnitude = static_cast<uint64_t>(difference < 0 ? -difference : difference);
    // Finds the smallest k whose 2k + 2 bits hold the magnitude. At most 16 bits are needed, so k
    // stays within 7 and fits its three bits. A difference of -37 needs 6 bits: k = 2, sign 1,
    // then 37 in 6 bits.
    int k = 0;
    while (2 * k + 2 < BitLength(magnitude)) ++k;
    writer.Put(static_cast<uint64_t>(k), 3);
    writer.Put(difference < 0 ? 1 : 0, 1);
    writer.Put(magnitude, 2 * k + 2);
    previous = weight;
  }
  Bytes& block = writer.bytes();
  uint32_t x = 88172645u;
  // Two bytes for each symbol, 32 MiB for a 16 MiB block. They start on a fresh byte after the
  // padded table.
  for (uint64_t i = 0; i < decodedSize * 2; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    block.push_back(static_cast<unsigned char>(x));
  }
  return block;
}

void BM_LzDecode64MB(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the slow encoding is then done once, outside the timed loop.
  static const Bytes data = SampleData(64u << 20);
  static const Bytes stream = LzEncode(data);
  Bytes out(data.size());
  for (auto _ : state) {
    // Anything but the full decoded length counts as failure.
    if (Archive_LzDecodeChecked(stream.data(), stream.size(), out.data(), out.size()) !=
        static_cast<int64_t>(out.size())) {
      state.SkipWithError("the stream did not decode");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once after the loop, so the check adds nothing to the measured time.
  if (out != data) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
  // Packed size over original size, so smaller means better compression; the zlib benchmark
  // reports the same figure for comparison.
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_LzDecode64MB)->Unit(benchmark::kMillisecond);

// The yardstick of the LZ decoder: output bytes per second of zlib's inflate on the same data.
void BM_ZlibInflate64MB(benchmark::State& state) {
  static const Bytes data = SampleData(64u << 20);
  static const Bytes stream = [] {
    // compress2 needs room for the worst case and then sets size to the length it really wrote, to
    // which the vector is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    packed.resize(size);
    return packed;
  }();
  Bytes out(data.size());
  for (auto _ : state) {
    // Set again in each iteration, because uncompress takes the capacity through this variable and
    // returns the written length in it.
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
        size != out.size()) {
      state.SkipWithError("the stream did not inflate");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("inflated bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibInflate64MB)->Unit(benchmark::kMillisecond);

void BM_HuffmanDecode16MB(benchmark::State& state) {
  // The code bits are random, so there is no original to compare with; only the decoded length is
  // checked.
  static const Bytes block = HuffmanBlock(16u << 20);
  Bytes out(16u << 20);
  for (auto _ : state) {
    if (Archive_HuffmanDecodeChecked(block.data(), block.size(), out.data(), out.size()) !=
        static_cast<int64_t>(out.size())) {
      state.SkipWithError("the block did not decode");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_HuffmanDecode16MB)->Unit(benchmark::kMillisecond);

// The XOR pass that decodes a preloaded archive of 128 MB in place.
void BM_XorPreload128MB(benchmark::State& state) {
  Bytes image(128u << 20, 0x5A);
  unsigned char key[kDxaKeySize];
  Archive_MakeKey("bench key", 0, key);
  // The buffer is not refilled between passes: each one works on what the last left, over the same
  // number of bytes.
  for (auto _ : state) {
    Archive_XorKey(image.data(), static_cast<int64_t>(image.size()), 12345, key);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_XorPreload128MB)->Unit(benchmark::kMillisecond);

// ---- Entry opens against plain file opens ----

std::wstring FixtureArchive() {
  const char* source = std::getenv("GAME_SOURCE_DIR");
  if (source == nullptr) return L"tests\\fixtures\\dxa\\combo-key-c-lzhuff.dxa";
  // Wine shows the Unix root as drive Z:, so /src/game becomes Z:\src\game. Each byte is widened
  // by itself, which suits ASCII paths only.
  std::wstring path = L"Z:";
  for (const char* c = source; *c != 0; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return path + L"\\tests\\fixtures\\dxa\\combo-key-c-lzhuff.dxa";
}

// A game folder with Data.zorv and the same entries as files under Disk\; the current folder.
bool PrepareGameFolder() {
  // -1 means not tried, 0 failed, 1 ready. It is set to 0 before the first step, so each early
  // return is remembered and later benchmarks skip without trying again.
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps the folders of separate runs apart.
  const std::wstring folder = std::wstring(temp) + L"dxa_bench_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  if (!CopyFileW(FixtureArchive().c_str(), (folder + L"\\Data.zorv").c_str(), FALSE)) return false;
  CreateDirectoryW((folder + L"\\Disk").c_str(), nullptr);
  CreateDirectoryW((folder + L"\\Disk\\Map").c_str(), nullptr);
  DxaArchive archive;
  Archive_ClearRecord(&archive);
  if (Archive_OpenFromFile(&archive, (folder + L"\\Data.zorv").c_str(), nullptr) != 0) return false;
  for (const char* name : {"Map001.mps", "Map002.mps"}) {
    DxaEntryStream stream;
    const std::string inner = std::string("MAP\\") + name;
    if (ArchiveStream_Open(&stream, &archive, inner.c_str(), 0) != 0) return false;
    // The buffer takes the entry's unpacked size, so one read fetches the whole entry for the
    // plain copy.
    Bytes data(static_cast<size_t>(stream.fileEntry->dataSize));
    ArchiveStream_Read(&stream, data.data(), static_cast<int64_t>(data.size()));
    ArchiveStream_Close(&stream);
    const std::wstring path = folder + L"\\Disk\\Map\\" + std::wstring(name, name + std::strlen(name));
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr);
    CloseHandle(file);
  }
  Archive_Close(&archive);
  // Done last, since the fixture's path may be relative to the folder the program was started in.
  // The benchmarks' own paths are relative to the new folder.
  SetCurrentDirectoryW(folder.c_str());
  Archive_SetExtensionW(L"zorv");
  ready = 1;
  return true;
}

// The shared loop of the three open benchmarks: only the function table and the path differ, so
// their figures can be set side by side. Preparation comes before the timing.
void OpenReadClose(benchmark::State& state, const FileAccessFunctions& access, const wchar_t* path) {
  if (!PrepareGameFolder()) {
    state.SkipWithError("no fixture archive (run from the repository root)");
    return;
  }
  unsigned char buffer[4096];
  for (auto _ : state) {
    void* stream = access.Open(path, 0, 1, 0);
    if (stream == nullptr) {
      state.SkipWithError("cannot open");
      return;
    }
    // Reads at most 4096 bytes, so the cost of opening weighs more than that of a full read.
    benchmark::DoNotOptimize(access.Read(buffer, 1, sizeof(buffer), stream));
    access.Close(stream);
  }
  // Items are opens, so the report gives opens per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_OpenArchiveEntry(benchmark::State& state) {
  OpenReadClose(state, *ArchiveLayer_GetAccessFunctions(), L"Data\\Map\\Map001.mps");
}
BENCHMARK(BM_OpenArchiveEntry);

void BM_OpenPreloadedArchiveEntry(benchmark::State& state) {
  // Preloading stays outside the timed loop. When the folder could not be prepared it is left out,
  // and OpenReadClose reports the error.
  if (PrepareGameFolder()) Archive_Preload("Data.zorv", 0);
  OpenReadClose(state, *ArchiveLayer_GetAccessFunctions(), L"Data\\Map\\Map001.mps");
  // Released so that benchmarks running afterwards do not find the archive still in memory.
  Archive_ReleasePreload("Data.zorv");
}
BENCHMARK(BM_OpenPreloadedArchiveEntry);

void BM_OpenPlainFile(benchmark::State& state) {
  // Opens the copy that PrepareGameFolder extracted from the same entry, so the contents equal
  // those of the archive runs.
  OpenReadClose(state, *File_GetPlainAccessFunctions(), L"Disk\\Map\\Map001.mps");
}
BENCHMARK(BM_OpenPlainFile);

}  // namespace
