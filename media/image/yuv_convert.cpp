#include "media/image/yuv_convert.h"

#include <cstring>

namespace DiVod {

namespace {

// BT.601 in units of 1/32768: luma scale and offset, then the chroma factors.
struct YuvMatrix {
  int32_t lumaScale;
  int lumaOffset;
  int32_t uToBlue, uToGreen, vToGreen, vToRed;
};
// Full range: Y taken as it is. Limited: Y 16-235 and chroma 16-240 stretched to 0-255.
constexpr YuvMatrix kFullRange = {32768, 0, 58064, -11272, -23396, 45940};
constexpr YuvMatrix kLimitedRange = {38142, 16, 66126, -12812, -26640, 52298};

const YuvMatrix& MatrixFor(YuvRange range) { return range == YuvRange_Limited ? kLimitedRange : kFullRange; }

// The chroma terms shared by the pixels of one U, V pair.
struct ChromaTerms {
  int32_t blue, green, red;
  const YuvMatrix* matrix;
};

ChromaTerms Terms(int u, int v, const YuvMatrix& m) {
  const int32_t du = u - 128, dv = v - 128;
  return {m.uToBlue * du, m.uToGreen * du + m.vToGreen * dv, m.vToRed * dv, &m};
}

uint8_t Clamp15(int32_t sum) {
  if (sum < 0) return 0;
  if (sum > 255 * 32768) return 255;
  return static_cast<uint8_t>(sum >> 15);
}

void WritePixel(uint8_t* p, int luma, const ChromaTerms& t) {
  const int32_t y = (luma - t.matrix->lumaOffset) * t.matrix->lumaScale;
  p[0] = Clamp15(y + t.blue);
  p[1] = Clamp15(y + t.green);
  p[2] = Clamp15(y + t.red);
  p[3] = 255;
}

uint8_t* OutRow(BASEIMAGE* out, int y) { return out->pixels + static_cast<ptrdiff_t>(y) * out->pitch; }

// Chroma shared by 2 x 2 blocks: NV12 reads an interleaved plane, YV12 two separate ones.
template <typename ChromaAt>
void BlockChromaToXRGB(const uint8_t* frame, int width, int height, BASEIMAGE* out, const YuvMatrix& matrix,
                       ChromaAt chromaAt) {
  for (int pair = 0; pair < height / 2; ++pair) {
    const uint8_t* luma0 = frame + static_cast<ptrdiff_t>(2 * pair) * width;
    const uint8_t* luma1 = luma0 + width;
    uint8_t* row0 = OutRow(out, 2 * pair);
    uint8_t* row1 = OutRow(out, 2 * pair + 1);
    for (int column = 0; column < width / 2; ++column) {
      int u, v;
      chromaAt(pair, column, &u, &v);
      const ChromaTerms t = Terms(u, v, matrix);
      WritePixel(row0 + 8 * column, luma0[2 * column], t);
      WritePixel(row0 + 8 * column + 4, luma0[2 * column + 1], t);
      WritePixel(row1 + 8 * column, luma1[2 * column], t);
      WritePixel(row1 + 8 * column + 4, luma1[2 * column + 1], t);
    }
  }
}

// Packed 4-byte groups of two pixels; the offsets say where Y0, Y1, U and V lie in a group.
struct PackedLayout {
  int y0, y1, u, v;
};
constexpr PackedLayout kUYVY = {1, 3, 0, 2};
constexpr PackedLayout kYUY2 = {0, 2, 1, 3};
constexpr PackedLayout kYVYU = {0, 2, 3, 1};

void PackedToXRGB(const uint8_t* frame, int width, int height, BASEIMAGE* out, const PackedLayout& layout,
                  const YuvMatrix& matrix) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = frame + static_cast<ptrdiff_t>(y) * 2 * width;
    uint8_t* row = OutRow(out, y);
    for (int pair = 0; pair < width / 2; ++pair) {
      const uint8_t* group = source + 4 * pair;
      const ChromaTerms t = Terms(group[layout.u], group[layout.v], matrix);
      WritePixel(row + 8 * pair, group[layout.y0], t);
      WritePixel(row + 8 * pair + 4, group[layout.y1], t);
    }
  }
}

void PackedToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane,
                    const PackedLayout& layout) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = frame + static_cast<ptrdiff_t>(y) * 2 * width;
    uint8_t* lumaRow = yPlane + static_cast<ptrdiff_t>(y) * width;
    uint8_t* chromaRow = uvPlane + static_cast<ptrdiff_t>(y) * width;
    for (int pair = 0; pair < width / 2; ++pair) {
      const uint8_t* group = source + 4 * pair;
      lumaRow[2 * pair] = group[layout.y0];
      lumaRow[2 * pair + 1] = group[layout.y1];
      chromaRow[2 * pair] = group[layout.u];
      chromaRow[2 * pair + 1] = group[layout.v];
    }
  }
}

// Copies the luminance of the rows and columns a layout converts.
void CopyLuma(const uint8_t* frame, int width, int rows, int columns, uint8_t* yPlane) {
  for (int y = 0; y < rows; ++y) {
    std::memcpy(yPlane + static_cast<ptrdiff_t>(y) * width, frame + static_cast<ptrdiff_t>(y) * width,
                static_cast<size_t>(columns));
  }
}

}  // namespace

int Yuv_NV11ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  const YuvMatrix& matrix = MatrixFor(range);
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    const uint8_t* luma = frame + static_cast<ptrdiff_t>(y) * width;
    const uint8_t* pairs = chroma + static_cast<ptrdiff_t>(y) * (width / 2);
    uint8_t* row = OutRow(out, y);
    for (int group = 0; group < width / 4; ++group) {
      const ChromaTerms t = Terms(pairs[2 * group], pairs[2 * group + 1], matrix);
      for (int i = 0; i < 4; ++i) WritePixel(row + 16 * group + 4 * i, luma[4 * group + i], t);
    }
  }
  return 0;
}

int Yuv_NV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  BlockChromaToXRGB(frame, width, height, out, MatrixFor(range), [&](int pair, int column, int* u, int* v) {
    const uint8_t* p = chroma + static_cast<ptrdiff_t>(pair) * width + 2 * column;
    *u = p[0];
    *v = p[1];
  });
  return 0;
}

int Yuv_YV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(width) * height;
  const uint8_t* vPlane = frame + lumaBytes;
  const uint8_t* uPlane = frame + lumaBytes + lumaBytes / 4;
  BlockChromaToXRGB(frame, width, height, out, MatrixFor(range), [&](int pair, int column, int* u, int* v) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(pair) * (width / 2) + column;
    *u = uPlane[at];
    *v = vPlane[at];
  });
  return 0;
}

int Yuv_UYVYToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  PackedToXRGB(frame, width, height, out, kUYVY, MatrixFor(range));
  return 0;
}

int Yuv_YUY2ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  PackedToXRGB(frame, width, height, out, kYUY2, MatrixFor(range));
  return 0;
}

int Yuv_YVYUToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range) {
  PackedToXRGB(frame, width, height, out, kYVYU, MatrixFor(range));
  return 0;
}

int Yuv_NV11ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_NV11ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_NV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_NV12ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_YV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_YV12ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_UYVYToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_UYVYToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_YUY2ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_YUY2ToXRGB32(frame, width, height, out, YuvRange_Full);
}
int Yuv_YVYUToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out) {
  return Yuv_YVYUToXRGB32(frame, width, height, out, YuvRange_Full);
}

int Yuv_NV11ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  const int columns = width / 4 * 4;
  CopyLuma(frame, width, height, columns, yPlane);
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    std::memcpy(uvPlane + static_cast<ptrdiff_t>(y) * (width / 2),
                chroma + static_cast<ptrdiff_t>(y) * (width / 2), static_cast<size_t>(columns / 2));
  }
  return 0;
}

int Yuv_NV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  const int columns = width / 2 * 2;
  CopyLuma(frame, width, height / 2 * 2, columns, yPlane);
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  for (int pair = 0; pair < height / 2; ++pair) {
    std::memcpy(uvPlane + static_cast<ptrdiff_t>(pair) * width, chroma + static_cast<ptrdiff_t>(pair) * width,
                static_cast<size_t>(columns));
  }
  return 0;
}

int Yuv_YV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  CopyLuma(frame, width, height / 2 * 2, width / 2 * 2, yPlane);
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(width) * height;
  const uint8_t* vPlane = frame + lumaBytes;
  const uint8_t* uPlane = frame + lumaBytes + lumaBytes / 4;
  for (int pair = 0; pair < height / 2; ++pair) {
    uint8_t* row = uvPlane + static_cast<ptrdiff_t>(pair) * width;
    for (int column = 0; column < width / 2; ++column) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(pair) * (width / 2) + column;
      row[2 * column] = uPlane[at];
      row[2 * column + 1] = vPlane[at];
    }
  }
  return 0;
}

int Yuv_UYVYToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  PackedToPlanes(frame, width, height, yPlane, uvPlane, kUYVY);
  return 0;
}

int Yuv_YUY2ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  PackedToPlanes(frame, width, height, yPlane, uvPlane, kYUY2);
  return 0;
}

int Yuv_YVYUToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
  PackedToPlanes(frame, width, height, yPlane, uvPlane, kYVYU);
  return 0;
}

}  // namespace DiVod
