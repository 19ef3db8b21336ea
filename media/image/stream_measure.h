#pragma once

#include <cstdint>

#include "media/image/image_loader.h"

namespace DiVod {

// Bytes from the stream's current position to its end, leaving the position where it was
// (tell; seek to the end; tell; seek back), as the codec readers measure their input.
inline int64_t StreamSource_MeasureRemaining(StreamSource* source) {
  const int64_t start = source->functions.Tell(source->stream);
  source->functions.Seek(source->stream, 0, 2);
  const int64_t end = source->functions.Tell(source->stream);
  source->functions.Seek(source->stream, start, 0);
  return end - start;
}

}  // namespace DiVod
