#pragma once

// Library-mixed sound buffers for the buffer and mixer tests: the self-mixing flag for a scope,
// buffers filled with chosen PCM, and a look at the mixer list.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "media/sound/sound_buffer.h"

namespace SoundTest {

using DiVod::SoundBufferData;
using DiVod::WaveFormatEx;

class LibraryMixing {
 public:
  LibraryMixing() { DiVod::SoundBuf_SetSelfMixing(1); }
  ~LibraryMixing() { DiVod::SoundBuf_SetSelfMixing(0); }
  LibraryMixing(const LibraryMixing&) = delete;
  LibraryMixing& operator=(const LibraryMixing&) = delete;
};

// Terminates the buffer (when still valid) when it goes.
struct BufferDeleter {
  void operator()(SoundBufferData* buffer) const {
    if (buffer->valid) DiVod::SoundBuf_Terminate(buffer);
    delete buffer;
  }
};
using BufferPtr = std::unique_ptr<SoundBufferData, BufferDeleter>;

inline BufferPtr NewRecord() { return BufferPtr(new SoundBufferData{}); }

// A library-mixed buffer holding the bytes, or null when set-up failed.
inline BufferPtr MakeBuffer(const WaveFormatEx& format, const std::vector<uint8_t>& bytes) {
  BufferPtr buffer = NewRecord();
  if (DiVod::SoundBuf_Initialize(buffer.get(), static_cast<int>(bytes.size()), &format, nullptr) != 0) {
    return nullptr;
  }
  if (!bytes.empty()) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    int length1 = 0, length2 = 0;
    const int whole = buffer->length * format.blockAlign;
    if (whole > 0 && DiVod::SoundBuf_Lock(buffer.get(), 0, whole, &part1, &length1, &part2, &length2) == 0) {
      std::memcpy(part1, bytes.data(), static_cast<size_t>(length1));
      DiVod::SoundBuf_Unlock(buffer.get(), part1, length1, part2, length2);
    }
  }
  return buffer;
}

// Little-endian 16-bit samples, interleaved as given.
inline std::vector<uint8_t> Pcm16(std::initializer_list<int> samples) {
  std::vector<uint8_t> bytes;
  for (int sample : samples) {
    bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
  }
  return bytes;
}

inline std::vector<uint8_t> Pcm16Repeated(int left, int right, int frames) {
  std::vector<uint8_t> bytes;
  for (int frame = 0; frame < frames; ++frame) {
    const std::vector<uint8_t> one = Pcm16({left, right});
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

inline int MixerListCount() {
  DiVod::MixerList* list = DiVod::SoundBuf_GetMixerList();
  DiVod::MixerLockScope scope;
  int count = 0;
  for (DiVod::PtrListNode* node = list->head.next; node != &list->tail; node = node->next) ++count;
  return count;
}

inline bool InMixerList(const SoundBufferData* buffer) {
  DiVod::MixerList* list = DiVod::SoundBuf_GetMixerList();
  DiVod::MixerLockScope scope;
  for (DiVod::PtrListNode* node = list->head.next; node != &list->tail; node = node->next) {
    if (node->data == buffer) return true;
  }
  return false;
}

}  // namespace SoundTest
