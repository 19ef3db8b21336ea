#pragma once

// The movie fixture set made by tests/media/sound/make_movie_fixtures.py: the movies, ffmpeg's
// plane hashes per frame and its RGB conversions of chosen frames; and libtheora run directly
// over a movie, the second independent decode.
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace MovieFixtures {

using Bytes = std::vector<unsigned char>;

inline std::wstring FixturePath(const std::string& name) {
  return TestSupport::SourceFolderW() + L"\\tests\\fixtures\\movie\\" +
         std::wstring(name.begin(), name.end());
}

inline Bytes Load(const std::string& name) { return TestSupport::ReadFileBytes(FixturePath(name)); }

inline uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 0xCBF29CE484222325ull) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// ffmpeg's hash of each frame's Y plane followed by its interleaved U and V.
inline std::vector<uint64_t> PlaneHashes(const std::string& movie) {
  std::istringstream text(TestSupport::ReadFileText(FixturePath(movie + ".planes.fnv")));
  std::vector<uint64_t> hashes;
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty()) hashes.push_back(std::strtoull(line.c_str(), nullptr, 16));
  }
  return hashes;
}

// One decoded picture cut to the picture region: Y, then U and V interleaved.
struct Picture {
  std::vector<uint8_t> y, uv;
};

// Every frame of the movie decoded by libtheora, packet by packet from the start.
inline std::vector<Picture> DecodeWithLibtheora(const Bytes& file) {
  std::vector<Picture> pictures;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  th_info info;
  th_comment comment;
  th_info_init(&info);
  th_comment_init(&comment);
  th_setup_info* setup = nullptr;
  th_dec_ctx* codec = nullptr;
  ogg_stream_state stream;
  int serial = -1, headers = 0;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) > 0) {
    if (serial < 0 && ogg_page_bos(&page)) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      ogg_stream_pagein(&stream, &page);
      ogg_packet packet;
      if (ogg_stream_packetout(&stream, &packet) > 0 &&
          th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
        serial = ogg_page_serialno(&page);
        headers = 1;
      } else {
        ogg_stream_clear(&stream);
      }
      continue;
    }
    if (ogg_page_serialno(&page) != serial) continue;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) > 0) {
      if (headers < 3) {
        if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) ++headers;
        if (headers == 3) codec = th_decode_alloc(&info, setup);
        continue;
      }
      th_decode_packetin(codec, &packet, nullptr);
      th_ycbcr_buffer planes;
      th_decode_ycbcr_out(codec, planes);
      const int sx = info.pixel_fmt == TH_PF_444 ? 0 : 1, sy = info.pixel_fmt == TH_PF_420 ? 1 : 0;
      const int px = static_cast<int>(info.pic_x), py = static_cast<int>(info.pic_y);
      const int pw = static_cast<int>(info.pic_width), ph = static_cast<int>(info.pic_height);
      const int cx = px >> sx, cy = py >> sy;
      const int cw = ((px + pw + (1 << sx) - 1) >> sx) - cx, ch = ((py + ph + (1 << sy) - 1) >> sy) - cy;
      Picture picture;
      for (int row = 0; row < ph; ++row) {
        const uint8_t* from = planes[0].data + (py + row) * planes[0].stride + px;
        picture.y.insert(picture.y.end(), from, from + pw);
      }
      for (int row = 0; row < ch; ++row) {
        for (int x = 0; x < cw; ++x) {
          picture.uv.push_back(planes[1].data[(cy + row) * planes[1].stride + cx + x]);
          picture.uv.push_back(planes[2].data[(cy + row) * planes[2].stride + cx + x]);
        }
      }
      pictures.push_back(std::move(picture));
    }
  }
  if (codec) th_decode_free(codec);
  if (setup) th_setup_free(setup);
  if (serial >= 0) ogg_stream_clear(&stream);
  th_comment_clear(&comment);
  th_info_clear(&info);
  ogg_sync_clear(&sync);
  return pictures;
}

// A Theora-only Ogg written by libtheora's encoder, for headers ffmpeg never writes (a picture
// region away from (0, 0)). Frame f's planes: luma (x + y + 9 f) inside the picture and 235 in
// the padding, chroma (64 + x + f) and (192 - y).
struct EncodeSettings {
  int frameWidth, frameHeight;  // multiples of 16
  int pictureX, pictureY, pictureWidth, pictureHeight;
  th_pixel_fmt format;
  int frames;
  ogg_uint32_t fpsNumerator = 25;
  ogg_uint32_t fpsDenominator = 1;
  int keyframeGranuleShift = 3;  // 0: every frame a keyframe, its granule its frame number + 1
};

inline void AppendPage(Bytes* out, const ogg_page& page) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

inline Bytes EncodeTheora(const EncodeSettings& settings) {
  th_info info;
  th_info_init(&info);
  info.frame_width = static_cast<ogg_uint32_t>(settings.frameWidth);
  info.frame_height = static_cast<ogg_uint32_t>(settings.frameHeight);
  info.pic_x = static_cast<ogg_uint32_t>(settings.pictureX);
  info.pic_y = static_cast<ogg_uint32_t>(settings.pictureY);
  info.pic_width = static_cast<ogg_uint32_t>(settings.pictureWidth);
  info.pic_height = static_cast<ogg_uint32_t>(settings.pictureHeight);
  info.fps_numerator = settings.fpsNumerator;
  info.fps_denominator = settings.fpsDenominator;
  info.pixel_fmt = settings.format;
  info.quality = 63;
  info.keyframe_granule_shift = settings.keyframeGranuleShift;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 4242);
  th_comment comment;
  th_comment_init(&comment);
  Bytes out;
  ogg_packet packet;
  ogg_page page;
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
    ogg_stream_packetin(&stream, &packet);
    while (ogg_stream_flush(&stream, &page) > 0) AppendPage(&out, page);
  }
  const int sx = settings.format == TH_PF_444 ? 0 : 1, sy = settings.format == TH_PF_420 ? 1 : 0;
  const int cw = settings.frameWidth >> sx, ch = settings.frameHeight >> sy;
  std::vector<uint8_t> y(static_cast<size_t>(settings.frameWidth) * settings.frameHeight), u(cw * ch),
      v(cw * ch);
  for (int f = 0; f < settings.frames; ++f) {
    for (int row = 0; row < settings.frameHeight; ++row) {
      for (int x = 0; x < settings.frameWidth; ++x) {
        const bool inside = x >= settings.pictureX && x < settings.pictureX + settings.pictureWidth &&
                            row >= settings.pictureY && row < settings.pictureY + settings.pictureHeight;
        y[static_cast<size_t>(row) * settings.frameWidth + x] =
            static_cast<uint8_t>(inside ? 16 + (x + row + 9 * f) % 150 : 235);
      }
    }
    for (int row = 0; row < ch; ++row) {
      for (int x = 0; x < cw; ++x) {
        u[static_cast<size_t>(row) * cw + x] = static_cast<uint8_t>(64 + (x + f) % 128);
        v[static_cast<size_t>(row) * cw + x] = static_cast<uint8_t>(192 - row % 128);
      }
    }
    th_ycbcr_buffer planes = {{settings.frameWidth, settings.frameHeight, settings.frameWidth, y.data()},
                              {cw, ch, cw, u.data()},
                              {cw, ch, cw, v.data()}};
    th_encode_ycbcr_in(encoder, planes);
    while (th_encode_packetout(encoder, f == settings.frames - 1, &packet) > 0)
      ogg_stream_packetin(&stream, &packet);
    while (ogg_stream_pageout(&stream, &page) > 0) AppendPage(&out, page);
  }
  while (ogg_stream_flush(&stream, &page) > 0) AppendPage(&out, page);
  ogg_stream_clear(&stream);
  th_comment_clear(&comment);
  th_encode_free(encoder);
  th_info_clear(&info);
  return out;
}

// Byte offsets of the file's Ogg pages, in order.
inline std::vector<size_t> PageOffsets(const Bytes& file) {
  std::vector<size_t> offsets;
  for (size_t at = 0; at + 27 <= file.size() && std::memcmp(file.data() + at, "OggS", 4) == 0;) {
    offsets.push_back(at);
    const size_t headerBytes = 27 + file[at + 26];
    size_t bodyBytes = 0;
    for (size_t i = 27; i < headerBytes && at + i < file.size(); ++i) bodyBytes += file[at + i];
    at += headerBytes + bodyBytes;
  }
  return offsets;
}

inline int64_t PageGranule(const Bytes& file, size_t at) {
  uint64_t granule = 0;
  for (int i = 0; i < 8; ++i) granule |= static_cast<uint64_t>(file[at + 6 + i]) << (8 * i);
  return static_cast<int64_t>(granule);
}

// Sets the granule position of the page at byte `at`, with a fresh CRC.
inline void SetPageGranule(Bytes* file, size_t at, int64_t granule) {
  uint8_t* header = file->data() + at;
  for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i));
  ogg_page page;
  page.header = header;
  page.header_len = 27 + header[26];
  page.body = header + page.header_len;
  page.body_len = 0;
  for (long i = 27; i < page.header_len; ++i) page.body_len += header[i];
  ogg_page_checksum_set(&page);
}

// A granule position whose frame number, as a decoder of the encoder's stream version reads it
// (keyframe number above the keyframe granule shift, 3 unless the encoder was given another, plus
// the frames since, counted from 1), is `frame`.
inline int64_t GranuleOfFrame(int64_t frame, int shift = 3) { return (frame + 1) << shift; }

// The frame number a granule position of the encoder's stream version names.
inline int64_t FrameOfGranule(int64_t granule, int shift = 3) {
  return (granule >> shift) + (granule & ((int64_t{1} << shift) - 1)) - 1;
}

// The keyframe granule shift of the Theora identification header on the file's first page: the
// 5 bits after the 6-bit quality, at byte 40 of the header packet.
inline int KeyframeShift(const Bytes& file) {
  const size_t body = 27 + file[26];
  const int value = (file[body + 40] << 8) | file[body + 41];
  return (value >> 5) & 0x1F;
}

// The file offset of the first data page (the first page with a granule position above 0).
inline size_t FirstDataPage(const Bytes& file) {
  for (size_t at : PageOffsets(file)) {
    if (PageGranule(file, at) > 0) return at;
  }
  return file.size();
}

// The frame the first data page of the file claims.
inline int64_t FirstPageFrame(const Bytes& file, int shift = 3) {
  const size_t at = FirstDataPage(file);
  return at < file.size() ? FrameOfGranule(PageGranule(file, at), shift) : -1;
}

// The stream as a clip cut from a longer one: every data page's frame numbers `frames` later.
inline void StartAtFrame(Bytes* file, int64_t frames, int shift = 3) {
  for (size_t at : PageOffsets(*file)) {
    const int64_t granule = PageGranule(*file, at);
    if (granule > 0) SetPageGranule(file, at, granule + (frames << shift));
  }
}

}  // namespace MovieFixtures
