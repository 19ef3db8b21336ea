/*
 * Classifies a path by opening it and reading a fixed header, and hands key and checksum work to
 * the media library. Magic, version and kind are tested in that order, so a field counts only once
 * the ones before it fit.
 */
#include "engine/shell/archive_probe.h"

#include <cstdio>
#include <cstring>

#include "engine/data/text_conversion.h"
#include "engine/shell/archive_key_texts.h"
#include "media/base/dxa_format.h"
#include <windows.h>

namespace {

uint16_t ReadU16(const unsigned char* bytes) {
  // Low byte first, with no alignment needed: the bytes 44 58 (hex) give 0x5844.
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t ReadU32(const unsigned char* bytes) {
  // The bytes are widened before shifting, since a top byte of 0x80 or more would reach the sign
  // bit of an int.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

int32_t ProbeArchiveFormat(const std::string& path) {
  const std::wstring widePath = Utf8ToWide(path);
  FILE* file = _wfopen(widePath.c_str(), L"rb");
  if (file == nullptr) {
    // A plain data folder has the archive's name without its extension.
    const size_t dot = path.rfind('.');
    const std::wstring folder = Utf8ToWide(dot == std::string::npos ? path : path.substr(0, dot));
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES ? kArchiveFormatFolder : kArchiveFormatMissing;
  }
  // Zeroed because the read count is not checked: an empty file leaves magic 0 and ends as
  // kArchiveFormatNotArchive.
  unsigned char header[sizeof(DiVod::DxaHeader)] = {};
  std::fread(header, 1, sizeof(header), file);
  std::fclose(file);
  if (ReadU16(header + offsetof(DiVod::DxaHeader, magic)) != DiVod::kDxaMagic) {
    return kArchiveFormatNotArchive;
  }
  if (ReadU16(header + offsetof(DiVod::DxaHeader, version)) != DiVod::kDxaVersion) {
    return kArchiveFormatOldVersion;
  }
  // The kind is the upper half of the flags: 0x012C0000 >> 16 is 300, whatever the low bits hold.
  switch (ReadU32(header + offsetof(DiVod::DxaHeader, flags)) >> 16) {
    case 0:
      return kArchiveFormatPlain;
    case 300:
      return kArchiveFormatKind300;
    default:
      return kArchiveFormatUnknownKind;
  }
}

std::string BuiltInArchiveKeyText(int32_t formatCode) {
  std::string text;
  auto build = [&text](const unsigned char* codes, size_t count) {
    // The library keeps at most 63 characters of a key string.
    for (size_t i = 0; i < count && i < DiVod::kDxaKeyStringMax; ++i) text.push_back(static_cast<char>(codes[i]));
  };
  if (formatCode == kArchiveFormatPlain) build(kArchiveKeyTextCodes10, sizeof(kArchiveKeyTextCodes10));
  if (formatCode == kArchiveFormatKind300) build(kArchiveKeyTextCodes11, sizeof(kArchiveKeyTextCodes11));
  return text;
}

uint32_t ArchiveCrc32(const void* data, size_t length) { return DiVod::Archive_Crc32(data, length); }

void MakeArchiveKey(const void* text, size_t length, unsigned char key[7]) {
  DiVod::Archive_MakeKey(text, length, key);
}

void XorWithKey(void* buffer, const unsigned char* key, int64_t size, int64_t position) {
  if (key == nullptr) return;
  DiVod::Archive_XorKey(buffer, size, position, key);
}
