#include "media/image/png_decoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_size.h"
#include "media/image/png_image.h"

namespace DiVod {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t ReadBigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

constexpr uint32_t ChunkType(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint8_t>(name[3]);
}

struct PngChunk {
  uint32_t type;
  const uint8_t* data;
  uint32_t length;
};

// Steps through the chunk list; 0 at IEND or at the end of the block, -1 when a chunk does not
// fit in what remains (damaged data is left to the libpng reader).
struct ChunkWalker {
  const uint8_t* block;
  uint32_t size;
  uint32_t offset;

  int Next(PngChunk* chunk) {
    if (offset == size) return 0;
    if (size - offset < 12) return -1;
    const uint32_t length = ReadBigEndian32(block + offset);
    if (length > size - offset - 12) return -1;
    chunk->type = ReadBigEndian32(block + offset + 4);
    chunk->data = block + offset + 8;
    chunk->length = length;
    offset += length + 12;
    return 1;
  }
};

// ---- The formats and the one template of row loops ----

struct PngKeyBytes {
  uint8_t value[3];  // grey, or red, green, blue
};

// Where each data channel's high byte lands in the output pixel, and what else the pixel gets.
struct GrayFormat {  // also palette indices and, in place, the bytes of packed rows
  static constexpr int kChannels = 1, kOutBytes = 1;
  static constexpr int kOffset[1] = {0};
  static void Finish(uint8_t*, const PngKeyBytes&) {}
};
struct GrayKeyFormat {
  static constexpr int kChannels = 1, kOutBytes = 4;
  static constexpr int kOffset[1] = {0};
  static void Finish(uint8_t* p, const PngKeyBytes& key) {
    p[1] = p[2] = p[0];
    p[3] = p[0] == key.value[0] ? 0 : 255;
  }
};
struct RgbFormat {
  static constexpr int kChannels = 3, kOutBytes = 3;
  static constexpr int kOffset[3] = {2, 1, 0};
  static void Finish(uint8_t*, const PngKeyBytes&) {}
};
struct RgbKeyFormat {
  static constexpr int kChannels = 3, kOutBytes = 4;
  static constexpr int kOffset[3] = {2, 1, 0};
  static void Finish(uint8_t* p, const PngKeyBytes& key) {
    p[3] = (p[2] == key.value[0] && p[1] == key.value[1] && p[0] == key.value[2]) ? 0 : 255;
  }
};
struct GrayAlphaFormat {
  static constexpr int kChannels = 2, kOutBytes = 4;
  static constexpr int kOffset[2] = {0, 3};
  static void Finish(uint8_t* p, const PngKeyBytes&) { p[1] = p[2] = p[0]; }
};
struct RgbaFormat {
  static constexpr int kChannels = 4, kOutBytes = 4;
  static constexpr int kOffset[4] = {2, 1, 0, 3};
  static void Finish(uint8_t*, const PngKeyBytes&) {}
};

// The predictor nearest to left + up - upLeft, ties going to left, then up; written as selects so
// that noisy rows cost no mispredicted branches.
inline int Paeth(int left, int up, int upLeft) {
  const int toLeft = up > upLeft ? up - upLeft : upLeft - up;
  const int toUp = left > upLeft ? left - upLeft : upLeft - left;
  const int sum = left + up - 2 * upLeft;
  const int toUpLeft = sum > 0 ? sum : -sum;
  const int upOrUpLeft = toUp <= toUpLeft ? up : upLeft;
  const int nearestOfThose = toUp <= toUpLeft ? toUp : toUpLeft;
  return toLeft <= nearestOfThose ? left : upOrUpLeft;
}

// One row: raw data (filter byte already taken off) to output pixels. SampleBytes 2 keeps each
// 16-bit sample's high byte; `previous` is the output row above (unused on the first row, where it
// counts as zero). The left and upper-left neighbours are carried in registers: reading them back
// from the output would put a store and a load on the filter's serial chain.
template <class Format, int SampleBytes, int Filter, bool FirstRow>
void ReconstructRow(const uint8_t* raw, uint8_t* out, const uint8_t* previous, int width, const PngKeyBytes& key) {
  constexpr int kInBytes = Format::kChannels * SampleBytes;
  int left[Format::kChannels] = {}, upLeft[Format::kChannels] = {};
  for (int x = 0; x < width; ++x, raw += kInBytes, out += Format::kOutBytes) {
    for (int c = 0; c < Format::kChannels; ++c) {
      const int at = Format::kOffset[c];
      const int value = raw[c * SampleBytes];
      const int up = FirstRow ? 0 : previous[x * Format::kOutBytes + at];
      int predicted = 0;
      if constexpr (Filter == 1) predicted = left[c];
      if constexpr (Filter == 2) predicted = up;
      if constexpr (Filter == 3) predicted = (left[c] + up) >> 1;
      if constexpr (Filter == 4) predicted = Paeth(left[c], up, upLeft[c]);
      const int reconstructed = (value + predicted) & 0xFF;
      out[at] = static_cast<uint8_t>(reconstructed);
      left[c] = reconstructed;
      upLeft[c] = up;
    }
    Format::Finish(out, key);
  }
}

using RowFunction = void (*)(const uint8_t*, uint8_t*, const uint8_t*, int, const PngKeyBytes&);

// The loops of one format and sample size, by first-or-later row and filter type.
struct RowTable {
  RowFunction rows[2][5];
};

template <class Format, int SampleBytes>
constexpr RowTable MakeRowTable() {
  return {{{ReconstructRow<Format, SampleBytes, 0, true>, ReconstructRow<Format, SampleBytes, 1, true>,
            ReconstructRow<Format, SampleBytes, 2, true>, ReconstructRow<Format, SampleBytes, 3, true>,
            ReconstructRow<Format, SampleBytes, 4, true>},
           {ReconstructRow<Format, SampleBytes, 0, false>, ReconstructRow<Format, SampleBytes, 1, false>,
            ReconstructRow<Format, SampleBytes, 2, false>, ReconstructRow<Format, SampleBytes, 3, false>,
            ReconstructRow<Format, SampleBytes, 4, false>}}};
}

enum PngOutFormat { kOutGray, kOutGrayKey, kOutRgb, kOutRgbKey, kOutGrayAlpha, kOutRgba, kOutFormatCount };

constexpr RowTable kRowTables[kOutFormatCount][2] = {
    {MakeRowTable<GrayFormat, 1>(), MakeRowTable<GrayFormat, 2>()},
    {MakeRowTable<GrayKeyFormat, 1>(), MakeRowTable<GrayKeyFormat, 2>()},
    {MakeRowTable<RgbFormat, 1>(), MakeRowTable<RgbFormat, 2>()},
    {MakeRowTable<RgbKeyFormat, 1>(), MakeRowTable<RgbKeyFormat, 2>()},
    {MakeRowTable<GrayAlphaFormat, 1>(), MakeRowTable<GrayAlphaFormat, 2>()},
    {MakeRowTable<RgbaFormat, 1>(), MakeRowTable<RgbaFormat, 2>()},
};

// ---- Header and format ----

struct PngHeaderInfo {
  const uint8_t* ihdr;
  const uint8_t* plte;
  uint32_t plteLength;
  const uint8_t* trns;
  uint32_t trnsLength;
  int sawIdat;
};

int WalkHeaders(const uint8_t* block, uint32_t size, PngHeaderInfo* info) {
  ChunkWalker walker{block, size, 8};
  PngChunk chunk;
  int step;
  while ((step = walker.Next(&chunk)) > 0) {
    if (chunk.type == ChunkType("IEND")) return 0;
    if (chunk.type == ChunkType("IHDR")) {
      if (info->ihdr != nullptr || chunk.length < 13) return -1;
      info->ihdr = chunk.data;
    } else if (chunk.type == ChunkType("PLTE")) {
      if (info->plte != nullptr) return -1;
      info->plte = chunk.data;
      info->plteLength = chunk.length;
    } else if (chunk.type == ChunkType("tRNS")) {
      info->trns = chunk.data;
      info->trnsLength = chunk.length;
    } else if (chunk.type == ChunkType("IDAT")) {
      info->sawIdat = 1;
    }
  }
  return step;
}

struct PngLayout {
  PngOutFormat format;
  int depth;
  int bitsPerPixel;
  int packed;    // depth below 8: rows reconstructed in place, then unpacked
  int stretch;   // packed grey: samples stretched to 0-255
  PngKeyBytes key;
};

// The format of the table by colour type, depth and tRNS; -1 for what is declined.
int ChooseLayout(const PngHeaderInfo& info, BASEIMAGE* out, PngLayout* layout) {
  const int depth = info.ihdr[8], colorType = info.ihdr[9];
  const int keyed = info.trns != nullptr;
  const int lowDepthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  const int highDepthOk = depth == 8 || depth == 16;
  layout->depth = depth;
  layout->packed = depth < 8;
  layout->stretch = 0;
  layout->key = PngKeyBytes{};
  const int highByte = depth == 16 ? 0 : 1;
  switch (colorType) {
    case 0:
      if (!lowDepthOk) return -1;
      layout->bitsPerPixel = depth;
      layout->stretch = 1;
      if (keyed) {
        if (info.trnsLength < 2) return -1;
        layout->format = kOutGrayKey;
        layout->key.value[0] = info.trns[highByte];
        ColorData_SetARGB8(&out->format);
      } else {
        layout->format = kOutGray;
        ColorData_SetGray(&out->format);
      }
      return 0;
    case 2:
      if (!highDepthOk) return -1;
      layout->bitsPerPixel = 3 * depth;
      if (keyed) {
        if (info.trnsLength < 6) return -1;
        layout->format = kOutRgbKey;
        for (int c = 0; c < 3; ++c) layout->key.value[c] = info.trns[2 * c + highByte];
        ColorData_SetARGB8(&out->format);
      } else {
        layout->format = kOutRgb;
        ColorData_SetRGB8(&out->format);
      }
      return 0;
    case 3: {
      if (!lowDepthOk || info.plte == nullptr) return -1;
      layout->bitsPerPixel = depth;
      layout->format = kOutGray;
      ColorData_SetPal8(&out->format, keyed);
      uint32_t count = info.plteLength / 3;
      if (count > 256) count = 256;
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t entry = out->format.palette[i] & 0xFFFFFF;
        if (i < count) {
          const uint8_t* rgb = info.plte + 3 * i;
          entry = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
        }
        uint32_t alpha = 0;
        if (keyed) alpha = i < info.trnsLength ? info.trns[i] : 255;
        out->format.palette[i] = entry | alpha << 24;
      }
      out->format.maxPaletteIndex = static_cast<int32_t>(count) - 1;
      return 0;
    }
    case 4:
      if (!highDepthOk) return -1;
      layout->bitsPerPixel = 2 * depth;
      layout->format = kOutGrayAlpha;
      ColorData_SetARGB8(&out->format);
      return 0;
    case 6:
      if (!highDepthOk) return -1;
      layout->bitsPerPixel = 4 * depth;
      layout->format = kOutRgba;
      ColorData_SetARGB8(&out->format);
      return 0;
    default:
      return -1;
  }
}

// ---- Decoding ----

// The image data inflated row by row across the IDAT chunks, so that only two rows of filtered
// data are ever held: a whole-image inflate buffer would double the fresh memory every decode
// touches. Any inflate result but Z_OK and Z_STREAM_END declines (a zero-length IDAT gives
// Z_BUF_ERROR), and the stream must end exactly after the last row.
struct IdatInflater {
  ChunkWalker walker;
  z_stream stream;
  int started;

  int Start(const uint8_t* block, uint32_t size) {
    walker = ChunkWalker{block, size, 8};
    std::memset(&stream, 0, sizeof(stream));
    started = inflateInit_(&stream, ZLIB_VERSION, static_cast<int>(sizeof(stream))) == Z_OK;
    return started ? 0 : -1;
  }

  void End() {
    if (started) inflateEnd(&stream);
    started = 0;
  }

  // Points the input at the next IDAT chunk; -1 at IEND or the end of the block.
  int NextChunk() {
    PngChunk chunk;
    while (walker.Next(&chunk) > 0 && chunk.type != ChunkType("IEND")) {
      if (chunk.type != ChunkType("IDAT")) continue;
      stream.next_in = const_cast<Bytef*>(chunk.data);
      stream.avail_in = chunk.length;
      return 0;
    }
    return -1;
  }

  // Fills `size` bytes; with `expectEnd`, succeeds only when the stream ends having filled them
  // (size 0 checks that nothing follows the last row).
  int Fill(uint8_t* out, uint32_t size, int expectEnd) {
    uint8_t spare = 0;
    stream.next_out = size > 0 ? out : &spare;
    stream.avail_out = size > 0 ? size : 1;
    const uint32_t wanted = size;
    const uLong before = stream.total_out;
    for (;;) {
      if (stream.total_out - before == wanted && !expectEnd) return 0;
      if (stream.avail_in == 0 && NextChunk() != 0) return -1;
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result == Z_STREAM_END) return (expectEnd && stream.total_out - before == wanted) ? 0 : -1;
      if (result != Z_OK) return -1;
      if (stream.total_out - before > wanted) return -1;
    }
  }
};

void UnpackRow(const uint8_t* data, uint8_t* out, int width, const PngLayout& layout) {
  const int depth = layout.depth;
  const int perByte = 8 / depth;
  const uint8_t mask = static_cast<uint8_t>((1 << depth) - 1);
  for (int x = 0; x < width; ++x) {
    const int shift = 8 - depth * (x % perByte + 1);
    const uint8_t sample = static_cast<uint8_t>(data[x / perByte] >> shift & mask);
    if (layout.format == kOutGrayKey) {
      uint8_t* p = out + 4 * x;
      p[0] = p[1] = p[2] = Png_StretchGray(depth, sample);
      p[3] = sample == layout.key.value[0] ? 0 : 255;
    } else {
      out[x] = layout.stretch ? Png_StretchGray(depth, sample) : sample;
    }
  }
}

// Inflates and reconstructs each row in turn: depths 8 and 16 straight into the pixel block,
// lower depths in place in the row buffer (the previous row one buffer over) before unpacking.
int DecodeRows(IdatInflater* inflater, uint8_t* rows, uint32_t stride, BASEIMAGE* out, const PngLayout& layout) {
  const int width = out->width, height = out->height;
  const uint32_t pitch = static_cast<uint32_t>(out->pitch);
  const RowTable& table = kRowTables[layout.format][layout.depth == 16 ? 1 : 0];
  const RowTable& bytes = kRowTables[kOutGray][0];
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rows + static_cast<size_t>(y % 2) * stride;
    const uint8_t* previous = rows + static_cast<size_t>((y + 1) % 2) * stride;
    if (inflater->Fill(row, stride, y == height - 1) != 0) return -1;
    const int filter = row[0] <= 4 ? row[0] : 0;
    const int later = y > 0 ? 1 : 0;
    uint8_t* outRow = out->pixels + static_cast<size_t>(y) * pitch;
    if (layout.packed) {
      bytes.rows[later][filter](row + 1, row + 1, previous + 1, static_cast<int>(stride - 1), layout.key);
      UnpackRow(row + 1, outRow, width, layout);
    } else {
      table.rows[later][filter](row + 1, outRow, outRow - pitch, width, layout.key);
    }
  }
  return height == 0 ? inflater->Fill(nullptr, 0, 1) : 0;
}

}  // namespace

int ImageLoader_MemoryPng(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  if (src->functions.Read != File_GetMemStreamFunctions()->Read) return -1;
  const auto memory = static_cast<const MemStream*>(src->stream);
  const uint8_t* block = memory->data;
  const uint32_t size = memory->size;
  if (size < 8 || std::memcmp(block, kPngSignature, 8) != 0) return -1;

  PngHeaderInfo info{};
  if (WalkHeaders(block, size, &info) != 0) return -1;
  if (info.ihdr == nullptr || !info.sawIdat) return -1;
  if (info.ihdr[10] != 0 || info.ihdr[11] != 0 || info.ihdr[12] != 0) return -1;
  const uint32_t width = ReadBigEndian32(info.ihdr), height = ReadBigEndian32(info.ihdr + 4);
  PngLayout layout;
  if (ChooseLayout(info, out, &layout) != 0) return -1;
  const int64_t rowBits = ImageSize_Product(width, layout.bitsPerPixel);
  const int64_t stride = rowBits < 0 ? -1 : 1 + (rowBits + 7) / 8;
  const int64_t inflatedSize = stride < 0 ? -1 : ImageSize_Product(stride, height);  // the whole stream
  const int64_t pitch = ImageSize_Product(out->format.bytesPerPixel, width);
  const int64_t pixelSize = pitch < 0 ? -1 : ImageSize_Product(pitch, height);
  if (inflatedSize < 0 || pixelSize < 0) return -1;
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->pitch = static_cast<int32_t>(pitch);
  if (headerOnly) return 0;

  out->pixels = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(pixelSize > 0 ? pixelSize : 1)));
  uint8_t* rows = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(stride) * 2));
  IdatInflater inflater{};
  const int ok = out->pixels != nullptr && rows != nullptr && inflater.Start(block, size) == 0 &&
                 DecodeRows(&inflater, rows, static_cast<uint32_t>(stride), out, layout) == 0;
  inflater.End();
  DV_FREE(rows);
  if (!ok) {
    DV_FREE(out->pixels);
    out->pixels = nullptr;
    return -1;
  }
  return 0;
}

}  // namespace DiVod
