/*
 * Checks image readers against a text table of expected outcomes. Each table entry leads to a file
 * whose bytes are read through a memory stream; the outcome is then compared either as a refusal
 * that leaves nothing allocated or as size, pixel layout and a CRC over the samples. Apart from
 * that, FailingFileOut replaces the library's write function with one that stops after a byte
 * allowance held in a single global.
 */
#include "tests/support/image_test_files.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cwctype>
#include <sstream>

#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/image/pixel_access.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace TestSupport {

namespace {

std::wstring HostPathToWine(const std::string& path) {
  std::wstring out(path.begin(), path.end());
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  // Only a path from the root gets the drive: /srv/data becomes Z:\srv\data, while a relative path
  // stays relative.
  if (!out.empty() && out[0] == L'\\') out = L"Z:" + out;
  return out;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

std::wstring TestDataFolder(const std::wstring& sub) {
  std::wstring folder = HostPathToWine(GAME_TESTDATA_DIR) + L"\\" + sub;
  // The sub path may hold forward slashes too, as in png/pngsuite, and these are turned here.
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  return folder;
}

std::wstring ImageFixtureFolder(const std::wstring& sub) {
  return SourceFolderW() + L"\\tests\\fixtures\\image\\" + sub;
}

std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& extension) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  const std::wstring wanted = Lower(extension);
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring name = data.cFileName;
    // The extension is compared with the end of the name in any letter case, so .png finds A.PNG
    // and an empty extension finds every file. The length test comes first because the subtraction
    // would wrap for a shorter name.
    if (name.size() >= wanted.size() && Lower(name.substr(name.size() - wanted.size())) == wanted) {
      names.push_back(name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  // Different names can come out alike, so the result suits messages rather than opening files.
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

int ReadImageBytes(DiVod::ImageLoaderProc reader, const std::vector<unsigned char>& bytes, DiVod::BASEIMAGE* out,
                   int headerOnly) {
  *out = DiVod::BASEIMAGE{};
  DiVod::MemStream* stream = DiVod::MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Differs from the -1 that ExpectRefusedCleanly waits for, so a stream that did not open is not
  // taken for a refusal.
  if (stream == nullptr) return -2;
  DiVod::StreamSource source{*DiVod::File_GetMemStreamFunctions(), stream};
  const int result = reader(&source, out, headerOnly);
  DiVod::MemStream_Close(stream);
  return result;
}

uint32_t ImageArgbAt(const DiVod::BASEIMAGE& image, int x, int y) {
  // The pixel call takes a pointer to a non-const image. The copy shares the original's pixels and
  // must not be freed.
  DiVod::BASEIMAGE copy = image;
  int red = 0, green = 0, blue = 0, alpha = 0;
  DiVod::BaseImage_GetPixel(&copy, x, y, &red, &green, &blue, &alpha);
  // An image without an alpha channel counts as opaque, whatever the pixel call gave.
  if (image.format.alphaWidth == 0) alpha = 255;
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
         static_cast<uint32_t>(blue);
}

// A line holds kind, origin and file, then either the word refused or tiled, or width, height,
// channels and a hexadecimal CRC. For example, "png testdata a.png 32 16 4 1a2b3c4d" is a decoded
// image of 32 x 16 with 4 channels. Fields are split at white space, so a file name cannot contain
// any.
std::vector<CodecOracle> LoadCodecOracles(const std::string& kind) {
  std::vector<CodecOracle> oracles;
  std::istringstream lines(ReadFileText(ImageFixtureFolder(L"codec_oracles.txt")));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    CodecOracle oracle{};
    std::string fourth;
    fields >> oracle.kind >> oracle.origin >> oracle.file >> fourth;
    if (oracle.kind != kind) continue;
    if (fourth == "refused" || fourth == "tiled") {
      oracle.status = fourth;
    } else {
      oracle.status = "decoded";
      // A fourth field that is neither status word must begin with a number, or stoi throws.
      oracle.width = std::stoi(fourth);
      std::string crcText;
      fields >> oracle.height >> oracle.channels >> crcText;
      oracle.crc = static_cast<uint32_t>(std::stoul(crcText, nullptr, 16));
    }
    oracles.push_back(oracle);
  }
  return oracles;
}

std::vector<unsigned char> ReadOracleFile(const CodecOracle& oracle) {
  const std::wstring kind(oracle.kind.begin(), oracle.kind.end());
  const std::wstring file(oracle.file.begin(), oracle.file.end());
  // The kind doubles as the subfolder's name, and an origin other than testdata means the
  // committed fixtures.
  const std::wstring folder = oracle.origin == "testdata" ? TestDataFolder(kind) : ImageFixtureFolder(kind);
  return ReadFileBytes(folder + L"\\" + file);
}

// Lays the pixels out row by row from y 0 without padding, the order the table's CRC is compared
// in. A pixel of 0xFF102030 gives 10 20 30 for three channels, 10 20 30 FF for four, and only its
// blue byte, 30, for one.
std::vector<unsigned char> ReferenceSamples(const DiVod::BASEIMAGE& image, int channels) {
  std::vector<unsigned char> samples;
  samples.reserve(static_cast<size_t>(image.width) * image.height * channels);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t argb = ImageArgbAt(image, x, y);
      if (channels == 1) {
        samples.push_back(static_cast<unsigned char>(argb));
        continue;
      }
      samples.push_back(static_cast<unsigned char>(argb >> 16));
      samples.push_back(static_cast<unsigned char>(argb >> 8));
      samples.push_back(static_cast<unsigned char>(argb));
      if (channels == 4) samples.push_back(static_cast<unsigned char>(argb >> 24));
    }
  }
  return samples;
}

void ExpectRefusedCleanly(DiVod::ImageLoaderProc reader, const std::vector<unsigned char>& bytes,
                          const std::string& what) {
  // Counted before the read, so blocks the test already holds do not matter.
  const int blocks = DiVod::Mem_GetBlockCount();
  DiVod::BASEIMAGE image{};
  EXPECT_EQ(ReadImageBytes(reader, bytes, &image), -1) << what;
  EXPECT_EQ(image.pixels, nullptr) << what;
  EXPECT_EQ(DiVod::Mem_GetBlockCount(), blocks) << what << ": a refusal left blocks allocated";
}

// Decoded entries above this are skipped: 2000 x 2000 is still checked, 2001 x 2000 is not.
// Refusals are checked at any size.
constexpr int64_t kLargestCheckedPixels = 4000000;

void ExpectMatchesCodecOracles(const std::string& kind, DiVod::ImageLoaderProc reader, size_t minimum) {
  const std::vector<CodecOracle> oracles = LoadCodecOracles(kind);
  // Without a minimum, a missing or emptied table would pass with nothing checked.
  ASSERT_GE(oracles.size(), minimum);
  for (const CodecOracle& oracle : oracles) {
    const std::vector<unsigned char> bytes = ReadOracleFile(oracle);
    ASSERT_FALSE(bytes.empty()) << oracle.file;
    // A tiled entry is expected to be refused like any other.
    if (oracle.status != "decoded") {
      ExpectRefusedCleanly(reader, bytes, oracle.file + " (" + oracle.status + ")");
      continue;
    }
    // The two fax-sized images (tens of megabytes of fresh pages per read under Wine) would
    // dominate the suite's time: LZW is met in smaller files, the Group 4 fax image goes unchecked.
    if (static_cast<int64_t>(oracle.width) * oracle.height > kLargestCheckedPixels) continue;
    DiVod::BASEIMAGE image{};
    ASSERT_EQ(ReadImageBytes(reader, bytes, &image), 0) << oracle.file;
    // The checks from here on are EXPECTs, since an ASSERT would return before the image is freed.
    EXPECT_EQ(image.width, oracle.width) << oracle.file;
    EXPECT_EQ(image.height, oracle.height) << oracle.file;
    const int bytesPerPixel = oracle.channels == 4 ? 4 : oracle.channels;
    EXPECT_EQ(image.format.bytesPerPixel, bytesPerPixel) << oracle.file;
    EXPECT_EQ(image.pitch, image.width * bytesPerPixel) << oracle.file << ": the pitch is never padded";
    const std::vector<unsigned char> samples = ReferenceSamples(image, oracle.channels);
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, samples.data(), static_cast<uInt>(samples.size()))), oracle.crc)
        << oracle.file;
    DiVod::BaseImage_Free(&image);
  }
}

namespace {
size_t g_allowedBytes = 0;

// Reports success even for a short write; only the written count tells the caller. With 10 bytes
// allowed, writes of 6 and 8 store 6 and 4, and later ones store 0.
int LimitedWrite(void* file, const void* data, size_t size, size_t* written) {
  const size_t now = size < g_allowedBytes ? size : g_allowedBytes;
  size_t done = 0;
  if (now > 0) DiVod::FileOutWin_Write(file, data, now, &done);
  // Takes off what was really written, not what was asked for.
  g_allowedBytes -= done;
  if (written != nullptr) *written = done;
  return 0;
}
}  // namespace

// The allowance is global, so a second object alive at the same time would overwrite the first
// one's.
FailingFileOut::FailingFileOut(size_t allowedBytes) {
  g_allowedBytes = allowedBytes;
  DiVod::FileOut_SetWriteFunction(LimitedWrite);
}

FailingFileOut::~FailingFileOut() { DiVod::FileOut_SetWriteFunction(nullptr); }

}  // namespace TestSupport
