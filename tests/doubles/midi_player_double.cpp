// A stand-in of the outside MIDI player library for tests, built as GuruGuruSMF4.dll into a
// folder of the build (never beside the player). It exports the library's nineteen entry points,
// logs every call with its arguments as one line, keeps copies of the list items it is given and
// answers the two reads: the position at byte 8 of the player status is the start of the last
// Play, and a list item's length at byte 4 of its information is 1000 ms per byte of its data.
// MidiDouble_TakeLog hands the lines over to the test.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define DOUBLE_EXPORT extern "C" __declspec(dllexport)

namespace {

std::mutex logLock;
std::string callLog;
std::map<int32_t, std::vector<uint8_t>> listItems;
int32_t lastStartMs = 0;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  std::lock_guard<std::mutex> guard(logLock);
  callLog += line;
  callLog += '\n';
}

}  // namespace

DOUBLE_EXPORT int32_t GGS4OpenDevice(int32_t deviceId, void* window) {
  Log("OpenDevice %d %d", deviceId, window != nullptr ? 1 : 0);
  return 0;
}
DOUBLE_EXPORT int32_t GGS4CloseDevice() {
  Log("CloseDevice");
  return 0;
}
DOUBLE_EXPORT int32_t GGS4AddDlsW(const wchar_t*) {
  Log("AddDlsW");
  return 0;
}
DOUBLE_EXPORT int32_t GGS4AddDlsA(const char*) {
  Log("AddDlsA");
  return 0;
}
DOUBLE_EXPORT int32_t GGS4Play(int32_t option, int32_t listNumber, int32_t startMs, int32_t fadeInMs,
                               int32_t keyShift) {
  Log("Play %d %d %d %d %d", option, listNumber, startMs, fadeInMs, keyShift);
  lastStartMs = startMs;
  return 0;
}
DOUBLE_EXPORT int32_t GGS4Stop(int32_t fadeOutMs) {
  Log("Stop %d", fadeOutMs);
  return 0;
}
DOUBLE_EXPORT int32_t GGS4Pause() {
  Log("Pause");
  return 0;
}
DOUBLE_EXPORT int32_t GGS4Restart() {
  Log("Restart");
  return 0;
}
DOUBLE_EXPORT void GGS4SetMasterTempo(float tempo) { Log("SetMasterTempo %.2f", tempo); }
DOUBLE_EXPORT void GGS4SetMasterVolume(int32_t volume) { Log("SetMasterVolume %d", volume); }
DOUBLE_EXPORT void GGS4SetMasterPitch(int32_t pitch) { Log("SetMasterPitch %d", pitch); }
DOUBLE_EXPORT int32_t GGS4GetPlayerStatus(void* status, int32_t size) {
  Log("GetPlayerStatus %d", size);
  if (status == nullptr || size < 12) return -1;
  std::memset(status, 0, static_cast<size_t>(size));
  std::memcpy(static_cast<uint8_t*>(status) + 8, &lastStartMs, sizeof(lastStartMs));
  return 0;
}
DOUBLE_EXPORT int32_t GGS4AddListFromFileW(const wchar_t*, int32_t option, int32_t listNumber) {
  Log("AddListFromFileW %d %d", option, listNumber);
  return 0;
}
DOUBLE_EXPORT int32_t GGS4AddListFromFileA(const char*, int32_t option, int32_t listNumber) {
  Log("AddListFromFileA %d %d", option, listNumber);
  return 0;
}
DOUBLE_EXPORT int32_t GGS4AddListFromMemory(const void* data, int32_t size, int32_t option, int32_t listNumber) {
  Log("AddListFromMemory %d %d %d", size, option, listNumber);
  if (data == nullptr || size < 0) return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  listItems[listNumber].assign(bytes, bytes + size);
  return 0;
}
DOUBLE_EXPORT int32_t GGS4DeleteListItem(int32_t listNumber) {
  Log("DeleteListItem %d", listNumber);
  listItems.erase(listNumber);
  return 0;
}
DOUBLE_EXPORT void GGS4ClearList() {
  Log("ClearList");
  listItems.clear();
}
DOUBLE_EXPORT const int32_t* GGS4EnumList() {
  Log("EnumList");
  return nullptr;
}
DOUBLE_EXPORT int32_t GGS4GetSmfInformation(void* information, int32_t size, int32_t listNumber) {
  Log("GetSmfInformation %d %d", size, listNumber);
  if (information == nullptr || size < 8) return -1;
  std::memset(information, 0, static_cast<size_t>(size));
  auto item = listItems.find(listNumber);
  const int32_t length = item == listItems.end() ? 0 : static_cast<int32_t>(item->second.size()) * 1000;
  std::memcpy(static_cast<uint8_t*>(information) + 4, &length, sizeof(length));
  return 0;
}

// The lines logged since the last call, each ending in a line feed; the bytes copied (cut at
// capacity - 1 and terminated) or, with no buffer, the bytes waiting.
DOUBLE_EXPORT int32_t MidiDouble_TakeLog(char* buffer, int32_t capacity) {
  std::lock_guard<std::mutex> guard(logLock);
  if (buffer == nullptr || capacity <= 0) return static_cast<int32_t>(callLog.size());
  const size_t copied = std::min(callLog.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, callLog.data(), copied);
  buffer[copied] = '\0';
  callLog.clear();
  return static_cast<int32_t>(copied);
}
