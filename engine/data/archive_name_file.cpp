/*
 * Finds the small scrambled file that sits beside an encrypted game's archives and takes the
 * archive name and extension from it. The mode picks a folder, the first candidate there that is a
 * regular file is loaded into the shared GameDataCursor, and the decoder descrambles that image in
 * place. The cursor therefore must not hold another file that is still being read. The extension
 * is assigned last, once all the checks have passed.
 */
#include "engine/data/archive_name_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "engine/data/data_file_scrambler.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/state/engine_globals.h"

namespace {

constexpr int32_t kSeedPosition = 0;
constexpr int32_t kLengthPosition = 1;
constexpr int32_t kExtensionPosition = 2;
constexpr int32_t kBodyStart = 16;
constexpr int32_t kBodySpan = 256;
constexpr int32_t kValidationPosition = kBodyStart + kBodySpan;
constexpr uint8_t kValidationValue = 0x5A;
constexpr size_t kExtensionCount = std::size(kArchiveExtensions);

std::wstring FindCandidate(const std::wstring& folder) {
  for (const char* base : kArchiveNameFileBases) {
    for (const char* extension : kArchiveExtensions) {
      const std::wstring path = folder + Utf8ToWide(std::string(base) + extension);
      // The error_code form makes a path that cannot be queried count as no match instead of
      // throwing.
      std::error_code error;
      if (std::filesystem::is_regular_file(std::filesystem::path(path), error)) return path;
    }
  }
  return std::wstring();
}

std::vector<uint8_t> ReadWholeFile(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string DecodeName(std::vector<uint8_t>& image, std::string& archiveExtension) {
  // Byte 272 is the highest index read, so the image needs at least 273 bytes; longer files pass
  // and their tail is ignored. An unreadable file arrives here empty and ends the same way.
  if (image.size() <= static_cast<size_t>(kValidationPosition)) return std::string();
  const uint8_t seed = image[kSeedPosition];
  uint8_t unusedCheck = 0;
  // The end is exclusive, so the validation byte itself is never scrambled. Check mode 0 neither
  // reads nor writes the check byte and cannot reach the tamper reaction, which is why no file
  // name is needed.
  DescrambleDataFile(image, kBodyStart, kValidationPosition, 1, &seed, 0, unusedCheck, std::string());
  if (image[kValidationPosition] != kValidationValue) return std::string();
  const uint8_t extensionIndex = image[kExtensionPosition];
  if (extensionIndex >= kExtensionCount) return std::string();
  std::string name;
  const int32_t length = image[kLengthPosition];
  if (length > 0) {
    // A length of 10 gives stride 25 and reads bytes 16, 41 and so on to 241. The length is a
    // single byte, so the stride is at least 1 and even 255 characters end at byte 270, inside the
    // body.
    const int32_t stride = kBodySpan / length;
    for (int32_t i = 0; i < length; ++i)
      name.push_back(static_cast<char>(image[static_cast<size_t>(kBodyStart + i * stride)]));
  }
  archiveExtension = kArchiveExtensions[extensionIndex];
  return name;
}

}  // namespace

std::string ReadArchiveNameFileInFolder(const std::wstring& folder, std::string& archiveExtension) {
  const std::wstring path = FindCandidate(folder);
  if (path.empty()) return std::string();
  DataReadCursor& cursor = GameDataCursor;
  cursor.SetImage(ReadWholeFile(path));
  std::string name = DecodeName(cursor.image, archiveExtension);
  cursor.ReleaseImage();
  return name;
}

std::string ReadArchiveNameFile(int32_t mode, std::string& archiveExtension) {
  std::wstring folder = GetExeFolderW();
  if (mode == 0) {
    std::string prefix = DataFolder;
    if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    folder += Utf8ToWide(prefix);
    folder += L"\\";
  } else if (mode != -1) {
    return std::string();
  }
  return ReadArchiveNameFileInFolder(folder, archiveExtension);
}
