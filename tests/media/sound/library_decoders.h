#pragma once

// vorbisfile's and opusfile's own decode loops over a byte vector, through a reader of the
// test's own (not the library's streams): the independent decodes the conversion is compared
// with, and the baseline of its benchmark.
#include <cstdint>
#include <cstring>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

namespace LibraryDecoders {

using Bytes = std::vector<unsigned char>;

struct MemoryReader {
  const Bytes* bytes;
  size_t position;
};

inline size_t MemoryRead(void* buffer, size_t size, size_t count, void* source) {
  auto reader = static_cast<MemoryReader*>(source);
  size_t left = reader->bytes->size() - reader->position;
  size_t n = size * count < left ? size * count : left;
  std::memcpy(buffer, reader->bytes->data() + reader->position, n);
  reader->position += n;
  return size == 0 ? 0 : n / size;
}

inline int MemorySeek(void* source, ogg_int64_t offset, int origin) {
  auto reader = static_cast<MemoryReader*>(source);
  int64_t base = origin == 0   ? 0
                 : origin == 1 ? static_cast<int64_t>(reader->position)
                               : static_cast<int64_t>(reader->bytes->size());
  if (base + offset < 0 || base + offset > static_cast<int64_t>(reader->bytes->size())) return -1;
  reader->position = static_cast<size_t>(base + offset);
  return 0;
}

inline long MemoryTell(void* source) {
  return static_cast<long>(static_cast<MemoryReader*>(source)->position);
}

inline int OpusMemoryRead(void* source, unsigned char* buffer, int bytes) {
  return static_cast<int>(MemoryRead(buffer, 1, static_cast<size_t>(bytes), source));
}

inline opus_int64 OpusMemoryTell(void* source) { return static_cast<MemoryReader*>(source)->position; }

// ov_read into buffer until the end, holes skipped, 16-bit signed little-endian; the bytes
// decoded, appended to out when given. -1 when vorbisfile cannot open the bytes.
inline int64_t DecodeWithVorbisfile(const Bytes& bytes, std::vector<unsigned char>& buffer, Bytes* out,
                                    int64_t* totalSamples = nullptr) {
  MemoryReader reader{&bytes, 0};
  OggVorbis_File file;
  ov_callbacks callbacks = {MemoryRead, MemorySeek, nullptr, MemoryTell};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return -1;
  if (totalSamples != nullptr) *totalSamples = ov_pcm_total(&file, -1);
  int64_t total = 0;
  for (;;) {
    int link = 0;
    long got = ov_read(&file, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0, 2,
                       1, &link);
    if (got == OV_HOLE) continue;
    if (got <= 0) break;
    if (out != nullptr) out->insert(out->end(), buffer.begin(), buffer.begin() + got);
    total += got;
  }
  ov_clear(&file);
  return total;
}

// op_read into buffer until the end; the bytes decoded, appended to out when given. -1 when
// opusfile cannot open the bytes.
inline int64_t DecodeWithOpusfile(const Bytes& bytes, std::vector<unsigned char>& buffer, Bytes* out) {
  MemoryReader reader{&bytes, 0};
  OpusFileCallbacks callbacks = {OpusMemoryRead, MemorySeek, OpusMemoryTell, nullptr};
  OggOpusFile* file = op_open_callbacks(&reader, &callbacks, nullptr, 0, nullptr);
  if (file == nullptr) return -1;
  const int channels = op_channel_count(file, -1);
  int64_t total = 0;
  for (;;) {
    int frames = op_read(file, reinterpret_cast<opus_int16*>(buffer.data()),
                         static_cast<int>(buffer.size() / 2), nullptr);
    if (frames <= 0) break;
    const int64_t bytesRead = int64_t{frames} * channels * 2;
    if (out != nullptr) out->insert(out->end(), buffer.begin(), buffer.begin() + bytesRead);
    total += bytesRead;
  }
  op_free(file);
  return total;
}

}  // namespace LibraryDecoders
