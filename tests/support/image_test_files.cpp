#include "tests/support/image_test_files.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "media/base/file_stream.h"
#include "media/image/pixel_access.h"
#include "tests/support/source_folder.h"

namespace TestSupport {

namespace {

std::wstring HostPathToWine(const std::string& path) {
  std::wstring out(path.begin(), path.end());
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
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
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

int ReadImageBytes(DiVod::ImageLoaderProc reader, const std::vector<unsigned char>& bytes, DiVod::BASEIMAGE* out,
                   int headerOnly) {
  *out = DiVod::BASEIMAGE{};
  DiVod::MemStream* stream = DiVod::MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (stream == nullptr) return -2;
  DiVod::StreamSource source{*DiVod::File_GetMemStreamFunctions(), stream};
  const int result = reader(&source, out, headerOnly);
  DiVod::MemStream_Close(stream);
  return result;
}

uint32_t ImageArgbAt(const DiVod::BASEIMAGE& image, int x, int y) {
  DiVod::BASEIMAGE copy = image;
  int red = 0, green = 0, blue = 0, alpha = 0;
  DiVod::BaseImage_GetPixel(&copy, x, y, &red, &green, &blue, &alpha);
  if (image.format.alphaWidth == 0) alpha = 255;
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
         static_cast<uint32_t>(blue);
}

}  // namespace TestSupport
