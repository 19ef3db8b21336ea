/*
 * Decodes the four bytes of an MPEG audio frame header into layer, version, rates, padding,
 * channel count and frame size. The sync pattern is tested first, then the fields are shifted out
 * and checked, and the two tables turn the indices into kbps and Hz.
 */
#include "media/sound/mp3_frame_header.h"

namespace DiVod {
namespace {

// kbps by [MPEG-1 or later][layer][bitrate index]; index 0 is free format, 15 is invalid.
constexpr uint16_t kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

constexpr uint32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

int Mp3_ParseFrameHeader(const unsigned char bytes[4], Mp3FrameHeader* header) {
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return -2;
  static constexpr int kVersionOfBits[4] = {2, -1, 1, 0};
  int version = kVersionOfBits[(bytes[1] >> 3) & 3];
  int layerBits = (bytes[1] >> 1) & 3;
  int bitrateIndex = bytes[2] >> 4;
  int rateIndex = (bytes[2] >> 2) & 3;
  // The reserved version, the reserved layer, bitrate index 15 and rate index 3 have no table
  // entry, so this test keeps the lookups below within bounds.
  if (version < 0 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return -1;
  int layer = 3 - layerBits;
  Mp3FrameHeader h{};
  h.layer = static_cast<uint8_t>(layer);
  h.version = static_cast<uint8_t>(version);
  h.bitrateIndex = static_cast<uint8_t>(bitrateIndex);
  h.sampleRateIndex = static_cast<uint8_t>(rateIndex);
  h.padding = static_cast<uint8_t>((bytes[2] >> 1) & 1);
  h.channels = static_cast<uint8_t>((bytes[3] >> 6) == 3 ? 1 : 2);
  h.sampleRate = kSampleRates[version][rateIndex];
  h.bitrate = kBitrates[version == 0 ? 0 : 1][layer][bitrateIndex];
  if (layer == 0) {
    h.frameLength = 4 * (12000 * h.bitrate / h.sampleRate + h.padding);
    h.samplesPerFrame = 384;
  } else if (layer == 1 || version == 0) {
    // 128 kbps at 44100 Hz gives 144000 * 128 / 44100 = 417 bytes, or 418 with padding.
    h.frameLength = 144000 * h.bitrate / h.sampleRate + h.padding;
    h.samplesPerFrame = 1152;
  } else {
    h.frameLength = 72000 * h.bitrate / h.sampleRate + h.padding;
    h.samplesPerFrame = 576;
  }
  // Free format has no length of its own; the frame scan declines it.
  if (h.bitrate == 0) h.frameLength = 0;
  if (header != nullptr) *header = h;
  return 0;
}

}  // namespace DiVod
