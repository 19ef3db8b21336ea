/*
 * Builds a table of the pages that belong to one Vorbis stream, then serves those pages as a
 * continuous run of bytes. Indexing walks the file page by page, learns the serial number from the
 * first page whose body starts with the Vorbis identification packet, and records that page and
 * the later ones with the same serial. Reads find the page for the current track position by
 * bisection and seek the shared stream there, so the track keeps a position of its own.
 */
#include "media/sound/ogg_track_index.h"

#include <cstdint>
#include <cstring>

#include "media/base/memory.h"

namespace DiVod {
namespace {

constexpr int kPageHeaderSize = 27;
constexpr int kSegmentCountOffset = 26;
constexpr int kSerialOffset = 14;
constexpr unsigned char kBeginningOfStream = 0x02;
// The first packet of a Vorbis stream: the identification header.
constexpr unsigned char kVorbisIdPrefix[7] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
// Window searched for the next capture pattern after a damaged page header.
constexpr int64_t kResyncWindow = 65536;

int64_t ReadAt(const StreamFunctions* functions, void* stream, int64_t position, void* buffer,
               int64_t bytes) {
  // A stream that does not land exactly on position counts as zero bytes read, so callers handle a
  // failed seek like the end of the file.
  if (functions->Seek(stream, position, 0) != 0 || functions->Tell(stream) != position) return 0;
  int64_t read = functions->Read(buffer, 1, static_cast<size_t>(bytes), stream);
  return read < 0 ? 0 : read;
}

uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The position of the next "OggS" after position, or -1 when the stream holds none.
int64_t FindNextCapture(const StreamFunctions* functions, void* stream, int64_t position,
                        unsigned char* window) {
  // Windows overlap by 3 bytes, so a pattern split between two of them is found whole in the
  // second.
  for (int64_t from = position + 1;; from += kResyncWindow - 3) {
    int64_t read = ReadAt(functions, stream, from, window, kResyncWindow);
    for (int64_t i = 0; i + 4 <= read; ++i) {
      if (std::memcmp(window + i, "OggS", 4) == 0) return from + i;
    }
    if (read < kResyncWindow) return -1;
  }
}

// Each page starts where the track ended so far, which gives the rising trackPosition order that
// PageAt relies on. Capacity goes 64, 128, 256; when growing fails, the old array stays with the
// track for OggTrack_Free to release.
bool AddPage(OggTrackIndex* track, int64_t filePosition, int64_t length) {
  if (track->pageCount == track->pageCapacity) {
    int64_t capacity = track->pageCapacity == 0 ? 64 : track->pageCapacity * 2;
    void* grown = DV_REALLOC(track->pages, static_cast<size_t>(capacity) * sizeof(OggTrackPage));
    if (grown == nullptr) return false;
    track->pages = static_cast<OggTrackPage*>(grown);
    track->pageCapacity = capacity;
  }
  track->pages[track->pageCount++] = {filePosition, track->trackSize, length};
  track->trackSize += length;
  return true;
}

// The page holding track position, by bisection; the position is inside the track.
const OggTrackPage& PageAt(const OggTrackIndex* track, int64_t position) {
  int64_t low = 0;
  int64_t high = track->pageCount - 1;
  while (low < high) {
    // Rounding up lets low advance when two pages are left: for 0 and 1 the middle is 1, while 0
    // could repeat forever.
    int64_t middle = (low + high + 1) / 2;
    if (track->pages[middle].trackPosition <= position) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return track->pages[low];
}

}  // namespace

OggTrackIndex* OggTrack_IndexVorbis(const StreamFunctions* functions, void* stream) {
  auto track = static_cast<OggTrackIndex*>(DV_ALLOC_ZERO(sizeof(OggTrackIndex)));
  auto window = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(kResyncWindow)));
  if (track == nullptr || window == nullptr) {
    DV_FREE(window);
    DV_FREE(track);
    return nullptr;
  }
  bool haveSerial = false;
  uint32_t vorbisSerial = 0;
  bool ok = true;
  int64_t position = 0;
  while (ok && position >= 0) {
    unsigned char header[kPageHeaderSize + 255];
    if (ReadAt(functions, stream, position, header, kPageHeaderSize) != kPageHeaderSize) break;
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) {
      position = FindNextCapture(functions, stream, position, window);
      continue;
    }
    const int segments = header[kSegmentCountOffset];
    // This read and the prefix read below continue from where ReadAt left the stream, so no other
    // seek or read may come between them.
    if (functions->Read(header + kPageHeaderSize, 1, static_cast<size_t>(segments), stream) != segments)
      break;
    int64_t bodyLength = 0;
    for (int i = 0; i < segments; ++i) bodyLength += header[kPageHeaderSize + i];
    // Two segments of 255 and 40 bytes make 27 + 2 + 295 = 324 bytes.
    const int64_t length = kPageHeaderSize + segments + bodyLength;
    const uint32_t serial = ReadU32(header + kSerialOffset);
    if (!haveSerial && (header[5] & kBeginningOfStream) != 0 && bodyLength >= 7) {
      unsigned char prefix[7];
      if (functions->Read(prefix, 1, 7, stream) == 7 && std::memcmp(prefix, kVorbisIdPrefix, 7) == 0) {
        haveSerial = true;
        vorbisSerial = serial;
      }
    }
    // Comes after the serial is learned, so the identification page itself is indexed too.
    if (haveSerial && serial == vorbisSerial) ok = AddPage(track, position, length);
    position += length;
  }
  DV_FREE(window);
  if (!ok || track->pageCount == 0) {
    OggTrack_Free(track);
    return nullptr;
  }
  return track;
}

void OggTrack_Free(OggTrackIndex* track) {
  if (track == nullptr) return;
  DV_FREE(track->pages);
  DV_FREE(track);
}

int64_t OggTrack_Read(OggTrackIndex* track, const StreamFunctions* functions, void* stream, void* buffer,
                      int64_t bytes) {
  auto out = static_cast<unsigned char*>(buffer);
  int64_t total = 0;
  while (bytes > 0 && track->position < track->trackSize) {
    const OggTrackPage& page = PageAt(track, track->position);
    const int64_t within = track->position - page.trackPosition;
    // A read stops at the page's end: at offset 400 of a 500-byte page, a request for 300 bytes
    // takes 100 here and the rest from the next page.
    const int64_t wanted = bytes < page.length - within ? bytes : page.length - within;
    const int64_t read = ReadAt(functions, stream, page.filePosition + within, out + total, wanted);
    track->position += read;
    total += read;
    bytes -= read;
    if (read < wanted) break;  // the file is shorter than its pages claim
  }
  return total;
}

int OggTrack_Seek(OggTrackIndex* track, int64_t offset, int origin) {
  int64_t base = origin == 0 ? 0 : origin == 1 ? track->position : origin == 2 ? track->trackSize : -1;
  // Comparing with what is left on either side of base avoids overflow in base + offset. The end
  // of the track itself is a valid position.
  if (base < 0 || offset < -base || offset > track->trackSize - base) return -1;
  track->position = base + offset;
  return 0;
}

int64_t OggTrack_Tell(const OggTrackIndex* track) { return track->position; }

}  // namespace DiVod
