#pragma once

// Uncompressed AVI files written here for the movie tests: one video stream of raw frames (RGB24
// stored bottom-up, or packed YUY2), with an index, at a whole number of frames per second.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace RawAvi {

using Bytes = std::vector<unsigned char>;

inline void Put32(Bytes* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}
inline void Put16(Bytes* out, uint16_t value) {
  out->push_back(static_cast<unsigned char>(value));
  out->push_back(static_cast<unsigned char>(value >> 8));
}
inline void PutTag(Bytes* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

// A chunk whose size is patched when it is closed.
inline size_t Open(Bytes* out, const char* tag, const char* listType = nullptr) {
  PutTag(out, tag);
  const size_t at = out->size();
  Put32(out, 0);
  if (listType) PutTag(out, listType);
  return at;
}
inline void Close(Bytes* out, size_t at) {
  const uint32_t size = static_cast<uint32_t>(out->size() - at - 4);
  std::memcpy(out->data() + at, &size, 4);
  if (out->size() & 1) out->push_back(0);
}

// Frames are the stored bytes of each frame (for RGB24 rows bottom-up, each padded to 4 bytes).
// compression 0 is BI_RGB; a FOURCC such as 'YUY2' names a packed YUV layout.
inline Bytes Write(int width, int height, int bitCount, uint32_t compression, int framesPerSecond,
                   const std::vector<Bytes>& frames) {
  const uint32_t frameBytes = frames.empty() ? 0 : static_cast<uint32_t>(frames[0].size());
  Bytes out;
  const size_t riff = Open(&out, "RIFF", "AVI ");
  const size_t hdrl = Open(&out, "LIST", "hdrl");
  const size_t avih = Open(&out, "avih");
  Put32(&out, 1000000 / framesPerSecond);
  Put32(&out, frameBytes * framesPerSecond);
  Put32(&out, 0);
  Put32(&out, 0x10);  // has an index
  Put32(&out, static_cast<uint32_t>(frames.size()));
  Put32(&out, 0);
  Put32(&out, 1);
  Put32(&out, frameBytes);
  Put32(&out, width);
  Put32(&out, height);
  for (int i = 0; i < 4; ++i) Put32(&out, 0);
  Close(&out, avih);
  const size_t strl = Open(&out, "LIST", "strl");
  const size_t strh = Open(&out, "strh");
  PutTag(&out, "vids");
  Put32(&out, compression);
  Put32(&out, 0);
  Put16(&out, 0);
  Put16(&out, 0);
  Put32(&out, 0);
  Put32(&out, 1);
  Put32(&out, framesPerSecond);
  Put32(&out, 0);
  Put32(&out, static_cast<uint32_t>(frames.size()));
  Put32(&out, frameBytes);
  Put32(&out, 0xFFFFFFFF);
  Put32(&out, 0);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint16_t>(width));
  Put16(&out, static_cast<uint16_t>(height));
  Close(&out, strh);
  const size_t strf = Open(&out, "strf");
  Put32(&out, 40);
  Put32(&out, width);
  Put32(&out, height);
  Put16(&out, 1);
  Put16(&out, static_cast<uint16_t>(bitCount));
  Put32(&out, compression);
  Put32(&out, frameBytes);
  for (int i = 0; i < 4; ++i) Put32(&out, 0);
  Close(&out, strf);
  Close(&out, strl);
  Close(&out, hdrl);
  const size_t movi = Open(&out, "LIST", "movi");
  const size_t moviStart = movi + 4;  // index offsets count from the "movi" tag
  std::vector<uint32_t> offsets;
  for (const Bytes& frame : frames) {
    offsets.push_back(static_cast<uint32_t>(out.size() - moviStart));
    const size_t chunk = Open(&out, compression == 0 ? "00db" : "00dc");
    out.insert(out.end(), frame.begin(), frame.end());
    Close(&out, chunk);
  }
  Close(&out, movi);
  const size_t idx1 = Open(&out, "idx1");
  for (size_t i = 0; i < frames.size(); ++i) {
    PutTag(&out, compression == 0 ? "00db" : "00dc");
    Put32(&out, 0x10);
    Put32(&out, offsets[i]);
    Put32(&out, frameBytes);
  }
  Close(&out, idx1);
  Close(&out, riff);
  return out;
}

inline constexpr uint32_t FourCc(const char* code) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
         uint32_t(uint8_t(code[3])) << 24;
}

// Upright pixel (x, y) of frame f as blue, green, red: every frame and row differs.
inline void Pixel(int x, int y, int f, unsigned char* bgr) {
  bgr[0] = static_cast<unsigned char>(x * 7 + f * 40);
  bgr[1] = static_cast<unsigned char>(y * 5 + f * 13);
  bgr[2] = static_cast<unsigned char>((x ^ y) + f * 29);
}

// The upright frame as 32-bit pixels (blue, green, red, 255), rows packed.
inline Bytes UprightXrgb(int width, int height, int f) {
  Bytes out(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &out[(static_cast<size_t>(y) * width + x) * 4];
      Pixel(x, y, f, p);
      p[3] = 255;
    }
  }
  return out;
}

// RGB24 frames stored bottom-up, as an AVI holds them.
inline std::vector<Bytes> BottomUpRgb24Frames(int width, int height, int count) {
  const int pitch = (width * 3 + 3) & ~3;
  std::vector<Bytes> frames;
  for (int f = 0; f < count; ++f) {
    Bytes frame(static_cast<size_t>(pitch) * height, 0);
    for (int y = 0; y < height; ++y) {
      unsigned char* row = &frame[static_cast<size_t>(height - 1 - y) * pitch];
      for (int x = 0; x < width; ++x) Pixel(x, y, f, row + x * 3);
    }
    frames.push_back(frame);
  }
  return frames;
}

// YUY2 frames: Y0 U Y1 V per pair of pixels, each frame and row different.
inline std::vector<Bytes> Yuy2Frames(int width, int height, int count) {
  std::vector<Bytes> frames;
  for (int f = 0; f < count; ++f) {
    Bytes frame(static_cast<size_t>(width) * 2 * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; x += 2) {
        unsigned char* p = &frame[(static_cast<size_t>(y) * width + x) * 2];
        p[0] = static_cast<unsigned char>(16 + ((x * 3 + y + f * 17) % 220));
        p[1] = static_cast<unsigned char>(16 + ((x + y * 2 + f * 31) % 224));
        p[2] = static_cast<unsigned char>(16 + ((x * 3 + 3 + y + f * 17) % 220));
        p[3] = static_cast<unsigned char>(16 + ((x * 2 + y + f * 7) % 224));
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace RawAvi
