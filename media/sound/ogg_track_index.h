#pragma once

// One logical stream of an Ogg file read on its own: the pages of the file's first Vorbis
// stream, indexed once, are read back one after the other as if they were the whole file. This
// is how the Vorbis track of a movie is decoded, since vorbisfile finds no sound in a file where
// Theora pages are interleaved with the Vorbis ones. Page headers are checked as they are read;
// the page contents are left to the decoder.
#include <cstdint>

#include "media/base/file_stream.h"

namespace DiVod {

struct OggTrackPage {
  int64_t filePosition;
  int64_t trackPosition;  // where the page starts in the track
  int64_t length;         // header and body
};

struct OggTrackIndex {
  OggTrackPage* pages;
  int64_t pageCount;
  int64_t pageCapacity;
  int64_t trackSize;
  int64_t position;  // read position in the track
};

// The index of the first Vorbis stream's pages, or null when the stream holds no Vorbis stream
// (or memory runs out). Free it with OggTrack_Free.
OggTrackIndex* OggTrack_IndexVorbis(const StreamFunctions* functions, void* stream);
void OggTrack_Free(OggTrackIndex* track);

// Bytes read from the track at its position (fewer only at its end or when the file is short).
int64_t OggTrack_Read(OggTrackIndex* track, const StreamFunctions* functions, void* stream, void* buffer,
                      int64_t bytes);
// origin 0 start, 1 current, 2 end; -1 for a position outside the track.
int OggTrack_Seek(OggTrackIndex* track, int64_t offset, int origin);
int64_t OggTrack_Tell(const OggTrackIndex* track);

}  // namespace DiVod
