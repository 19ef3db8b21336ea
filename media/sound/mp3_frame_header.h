#pragma once

// MPEG audio frame headers (ISO/IEC 11172-3 and 13818-3, MPEG-2.5 included), read by the MP3
// frame scan before the frames are handed to the platform's Layer-3 codec.
#include <cstdint>

namespace DiVod {

struct Mp3FrameHeader {
  uint8_t layer;    // 0 Layer I, 1 Layer II, 2 Layer III
  uint8_t version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint8_t bitrateIndex;
  uint8_t sampleRateIndex;
  uint8_t padding;   // 0 or 1
  uint8_t channels;  // 1 for the single-channel mode, else 2
  uint32_t sampleRate;       // Hz
  uint32_t bitrate;          // kbps; 0 for free format
  uint32_t frameLength;      // bytes, header included; 0 for free format
  uint32_t samplesPerFrame;  // per channel
};

// 0 for a valid header, -1 for an invalid one, -2 when the bytes carry no frame sync.
int Mp3_ParseFrameHeader(const unsigned char bytes[4], Mp3FrameHeader* header);

}  // namespace DiVod
