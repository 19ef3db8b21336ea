/*
 * Supplies image tests with input and reads their results back. Fixture files and folder listings
 * come through the library's disk access, BMP files are built byte by byte in memory, and a reader
 * runs over a memory stream whose pixels can then be fetched as single numbers.
 */
#include "tests/support/image_fixtures.h"

#include <algorithm>
#include <cstring>

#include "media/base/file_stream.h"
#include "media/image/pixel_access.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace TestSupport {

namespace {

std::wstring FixtureFolder() { return SourceFolderW() + L"\\tests\\fixtures\\image\\formats"; }

}  // namespace

Bytes ImageFixture(const std::string& name) {
  // Each char is widened by itself, which suits ASCII names only.
  return ReadFileBytes(FixtureFolder() + L"\\" + std::wstring(name.begin(), name.end()));
}

// The names keep the order of the disk search, whereas FilesBelow sorts its result.
std::vector<std::string> ImageFixtureNames() {
  std::vector<std::string> names;
  DiVod::FileInfoW info;
  const DiVod::FileFindHandle find = DiVod::DiskAccess_FindFirst((FixtureFolder() + L"\\*").c_str(), &info);
  if (find == -1) return names;
  do {
    if (!info.isDirectory) {
      std::wstring name = info.name;
      names.emplace_back(name.begin(), name.end());
    }
  } while (DiVod::DiskAccess_FindNext(find, &info) == 0);
  DiVod::DiskAccess_FindClose(find);
  return names;
}

std::wstring DepsTestDataFolder() {
  const std::string host = GAME_TESTDATA_DIR;
  // Under Wine, drive Z: stands for the host's root, so /a/b becomes Z:\a\b.
  std::wstring path = L"Z:";
  for (char c : host) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

std::vector<std::wstring> FilesBelow(const std::wstring& folder) {
  std::vector<std::wstring> files;
  // The empty path stands for the folder itself. Subfolders join this list and are taken from its
  // end until none is left, which replaces recursion.
  std::vector<std::wstring> pending = {L""};
  while (!pending.empty()) {
    const std::wstring relative = pending.back();
    pending.pop_back();
    const std::wstring base = relative.empty() ? folder : folder + L"\\" + relative;
    DiVod::FileInfoW info;
    const DiVod::FileFindHandle find = DiVod::DiskAccess_FindFirst((base + L"\\*").c_str(), &info);
    if (find == -1) continue;
    do {
      const std::wstring name = info.name;
      // Following these two entries would queue the same folders again without end.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
      (info.isDirectory ? pending : files).push_back(path);
    } while (DiVod::DiskAccess_FindNext(find, &info) == 0);
    DiVod::DiskAccess_FindClose(find);
  }
  std::sort(files.begin(), files.end());
  return files;
}

int RunReader(DiVod::ImageLoaderProc reader, const Bytes& bytes, DiVod::BASEIMAGE* out, int headerOnly) {
  DiVod::MemStream* stream = DiVod::MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  DiVod::StreamSource src{*DiVod::File_GetMemStreamFunctions(), stream};
  // Pixels the record already held are forgotten here, not freed, so an image must be freed before
  // it is read into again.
  std::memset(out, 0, sizeof(*out));
  const int result = reader(&src, out, headerOnly);
  DiVod::MemStream_Close(stream);
  return result;
}

uint32_t PixelArgb(DiVod::BASEIMAGE* img, int x, int y) {
  int r = 0, g = 0, b = 0, a = 0;
  DiVod::BaseImage_GetPixel(img, x, y, &r, &g, &b, &a);
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The caller supplies rows already padded and in file order, since the data is appended as it
// stands. The pixel offset is 54 plus the extra bytes: a two-colour palette of 8 bytes puts it at
// 62. A negative height is written as its 32-bit pattern, which BMP takes as rows from the top
// down.
Bytes MakeBmp(int width, int height, int bits, int compression, const Bytes& extra, const Bytes& data) {
  Bytes b = {'B', 'M'};
  PutU32(b, static_cast<uint32_t>(54 + extra.size() + data.size()));
  PutU32(b, 0);
  PutU32(b, static_cast<uint32_t>(54 + extra.size()));
  PutU32(b, 40);
  PutU32(b, static_cast<uint32_t>(width));
  PutU32(b, static_cast<uint32_t>(height));
  PutU16(b, 1);
  PutU16(b, static_cast<uint32_t>(bits));
  PutU32(b, static_cast<uint32_t>(compression));
  for (int i = 0; i < 5; ++i) PutU32(b, 0);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

void PutU16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

// The low half goes first: 0x11223344 is appended as 44 33 22 11.
void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

}  // namespace TestSupport
