// MPEG audio frame headers against the ISO 11172-3 / 13818-3 tables, written out here on their own.
#include <gtest/gtest.h>

#include "media/sound/mp3_frame_header.h"

namespace {

using DiVod::Mp3_ParseFrameHeader;
using DiVod::Mp3FrameHeader;

// kbps, as printed in the standards: [MPEG-1 / MPEG-2 and 2.5][Layer I, II, III][index 1..14].
const int kStandardKbps[2][3][14] = {
    {{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
const int kStandardRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
const int kVersionBits[3] = {3, 2, 0};  // MPEG-1, MPEG-2, MPEG-2.5

TEST(Mp3FrameHeader, EveryValidCombinationMatchesTheStandard) {
  for (int version = 0; version < 3; ++version)
    for (int layer = 0; layer < 3; ++layer)
      for (int index = 1; index < 15; ++index)
        for (int rateIndex = 0; rateIndex < 3; ++rateIndex)
          for (int padding = 0; padding < 2; ++padding)
            for (int mode = 0; mode < 4; ++mode) {
              unsigned char bytes[4] = {0xFF,
                                        static_cast<unsigned char>(0xE0 | kVersionBits[version] << 3 | (3 - layer) << 1),
                                        static_cast<unsigned char>(index << 4 | rateIndex << 2 | padding << 1),
                                        static_cast<unsigned char>(mode << 6)};
              SCOPED_TRACE(testing::Message() << version << " " << layer << " " << index << " " << rateIndex << " "
                                              << padding);
              Mp3FrameHeader h{};
              ASSERT_EQ(Mp3_ParseFrameHeader(bytes, &h), 0);
              const int kbps = kStandardKbps[version == 0 ? 0 : 1][layer][index - 1];
              const int rate = kStandardRates[version][rateIndex];
              EXPECT_EQ(h.version, version);
              EXPECT_EQ(h.layer, layer);
              EXPECT_EQ(h.bitrate, static_cast<uint32_t>(kbps));
              EXPECT_EQ(h.sampleRate, static_cast<uint32_t>(rate));
              EXPECT_EQ(h.padding, padding);
              EXPECT_EQ(h.channels, mode == 3 ? 1 : 2);
              // Slots of 4 bytes in Layer I; Layer III outside MPEG-1 holds half the samples.
              int samples = layer == 0 ? 384 : (layer == 2 && version != 0 ? 576 : 1152);
              int length = layer == 0 ? (12 * kbps * 1000 / rate + padding) * 4
                                      : samples / 8 * kbps * 1000 / rate + padding;
              EXPECT_EQ(h.samplesPerFrame, static_cast<uint32_t>(samples));
              EXPECT_EQ(h.frameLength, static_cast<uint32_t>(length));
            }
}

TEST(Mp3FrameHeader, KnownFrames) {
  struct Row {
    unsigned char bytes[4];
    int result;
    uint32_t length, samples;
  };
  const Row rows[] = {
      {{0xFF, 0xF3, 0x84, 0xC4}, 0, 192, 576},   // MPEG-2 Layer III, 24 kHz, 64 kbps, mono
      {{0xFF, 0xF3, 0x86, 0xC4}, 0, 193, 576},   // the same padded
      {{0xFF, 0xFB, 0x90, 0x44}, 0, 417, 1152},  // MPEG-1 Layer III, 44.1 kHz, 128 kbps
      {{0xFF, 0xFB, 0x92, 0x44}, 0, 418, 1152},
      {{0xFF, 0xE3, 0x40, 0xC4}, 0, 208, 576},   // MPEG-2.5 Layer III, 11.025 kHz, 32 kbps
      {{0xFF, 0xFF, 0x10, 0x00}, 0, 32, 384},    // MPEG-1 Layer I, 44.1 kHz, 32 kbps
      {{0xFF, 0xF3, 0x00, 0xC4}, 0, 0, 576},     // free format: no length
      {{0xFF, 0xEB, 0x90, 0x44}, -1, 0, 0},      // reserved version
      {{0xFF, 0xF9, 0x90, 0x44}, -1, 0, 0},      // reserved layer
      {{0xFF, 0xFB, 0xF0, 0x44}, -1, 0, 0},      // bitrate index 15
      {{0xFF, 0xFB, 0x9C, 0x44}, -1, 0, 0},      // sample-rate index 3
      {{0xFE, 0xFB, 0x90, 0x44}, -2, 0, 0},      // no sync in the first byte
      {{0xFF, 0xDB, 0x90, 0x44}, -2, 0, 0},      // no sync in the second
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(row.bytes[1]) << " " << int(row.bytes[2]));
    Mp3FrameHeader h{};
    ASSERT_EQ(Mp3_ParseFrameHeader(row.bytes, &h), row.result);
    if (row.result != 0) continue;
    EXPECT_EQ(h.frameLength, row.length);
    EXPECT_EQ(h.samplesPerFrame, row.samples);
  }
}

}  // namespace
