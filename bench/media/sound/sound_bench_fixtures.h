#pragma once

// The sound fixtures of tests/fixtures/sound for the sound benchmarks (run from the repository
// root, or with GAME_SOURCE_DIR set).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace SoundBench {

// The fixture's path: tests\fixtures\<folder>\<name> under GAME_SOURCE_DIR, or relative.
inline std::wstring FixturePath(const wchar_t* name, const wchar_t* folder = L"sound") {
  std::wstring path;
  if (const char* source = std::getenv("GAME_SOURCE_DIR"); source != nullptr) {
    path.assign(source, source + std::strlen(source));
    path += L'\\';
  }
  path += L"tests\\fixtures\\";
  path += folder;
  path += L"\\";
  path += name;
  return path;
}

// The fixture's bytes (from tests\fixtures\<folder>), empty when it cannot be read.
inline std::vector<unsigned char> LoadFixture(const wchar_t* name, const wchar_t* folder = L"sound") {
  std::vector<unsigned char> bytes;
  HANDLE file =
      CreateFileW(FixturePath(name, folder).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

}  // namespace SoundBench
