#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/image_loader.h"

// Test sets of the image readers and the calls every reader test makes: the libraries' sample
// images and the committed fixtures by folder, a reader run over a memory stream, and pixels
// resolved to 0xAARRGGBB whatever the format.
namespace TestSupport {

// Folder of the outside libraries' sample images ("png/pngsuite", "jpeg", "tiff", ...).
std::wstring TestDataFolder(const std::wstring& sub);
// Folder under tests/fixtures/image of the repository.
std::wstring ImageFixtureFolder(const std::wstring& sub);

// File names (not paths) in the folder ending in `extension` (case-insensitive), sorted.
std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& extension);

std::string Narrow(const std::wstring& text);

// Runs the reader over a memory stream of the bytes. `out` is zeroed first.
int ReadImageBytes(DiVod::ImageLoaderProc reader, const std::vector<unsigned char>& bytes, DiVod::BASEIMAGE* out,
                   int headerOnly = 0);

// The pixel as 0xAARRGGBB: palette formats through their palette, alpha 255 for formats without
// alpha.
uint32_t ImageArgbAt(const DiVod::BASEIMAGE& image, int x, int y);

}  // namespace TestSupport

namespace TestSupport {

// One line of tests/fixtures/image/codec_oracles.txt (tools/image/make_codec_oracles.py): what the
// reference tool decoded from a JPEG or TIFF file.
struct CodecOracle {
  std::string kind;    // "jpeg" or "tiff"
  std::string origin;  // "testdata" or "fixture"
  std::string file;
  std::string status;  // "decoded", "refused" or "tiled"
  int width, height, channels;
  uint32_t crc;  // CRC-32 of the samples, top row first, red, green, blue (alpha) or grey
};

std::vector<CodecOracle> LoadCodecOracles(const std::string& kind);
// The file's bytes from its origin's folder.
std::vector<unsigned char> ReadOracleFile(const CodecOracle& oracle);
// The image's samples in the reference tools' order for the given channel count (1 grey, 3 red,
// green, blue, 4 red, green, blue, alpha), top row first.
std::vector<unsigned char> ReferenceSamples(const DiVod::BASEIMAGE& image, int channels);

}  // namespace TestSupport

namespace TestSupport {

// Every oracle of the kind through the reader: what the reference refused (or a tiled file) is
// refused with no pixels and nothing left allocated; the rest match in size, unpadded pitch and
// the CRC of the samples. At least `minimum` oracles must exist.
void ExpectMatchesCodecOracles(const std::string& kind, DiVod::ImageLoaderProc reader, size_t minimum);

// The reader refuses the bytes (-1), leaves the pixel pointer null and every block freed.
void ExpectRefusedCleanly(DiVod::ImageLoaderProc reader, const std::vector<unsigned char>& bytes,
                          const std::string& what);

}  // namespace TestSupport

namespace TestSupport {

// While it lives, FileOut_Write writes through to the file until `allowedBytes` have been written
// and then writes nothing more (a full disk); the platform write comes back on destruction.
class FailingFileOut {
 public:
  explicit FailingFileOut(size_t allowedBytes);
  ~FailingFileOut();
  FailingFileOut(const FailingFileOut&) = delete;
  FailingFileOut& operator=(const FailingFileOut&) = delete;
};

}  // namespace TestSupport
