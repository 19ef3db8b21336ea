/*
 * Loads PNG streams into a BASEIMAGE through libpng and writes a BASEIMAGE back out as an 8-bit
 * RGB or RGBA PNG. Both directions have the same shape: an outer function creates the libpng
 * structs and sets the recovery point, then a body function does the work and reports failure by
 * png_error, which jumps back there. A jump discards the body's locals, so allocations are
 * recorded in a state struct that the outer function releases on success and failure alike. Loaded
 * pixels pass to the caller only as the body's last step, once no further libpng call can fail.
 */
#include "media/image/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_file_writer.h"
#include "media/image/image_size.h"
#include "media/image/pixel_access.h"
#include "media/image/stream_measure.h"

namespace DiVod {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// libpng accepts no short reads, so a request beyond the measured length ends in png_error, which
// does not return. The data is asked for as one item of `length` bytes, so a partial read also
// counts as failure.
void PngIo_Read(png_structp png, png_bytep data, size_t length) {
  auto io = static_cast<PngReadIo*>(png_get_io_ptr(png));
  const uint32_t position = static_cast<uint32_t>(io->source->functions.Tell(io->source->stream));
  const uint32_t remaining = io->length - position;
  if (remaining < length) png_error(png, "Read Error");
  if (io->source->functions.Read(data, length, 1, io->source->stream) != 1) png_error(png, "Read Error");
}

// Everything the reader allocates, so that an error jump can free it.
struct PngReadState {
  png_structp png;
  png_infop info;
  png_bytepp rows;
  png_bytep decoded;
  uint8_t* pixels;
  uint8_t* converted;
};

// `decoded` comes from png_malloc and must go back through png_free while the png struct still
// exists, hence before the destroy call. Buffers already handed over or freed have been set to
// null by the body.
void PngReadState_Release(PngReadState* state) {
  DV_FREE(state->rows);
  DV_FREE(state->pixels);
  DV_FREE(state->converted);
  if (state->decoded != nullptr) png_free(state->png, state->decoded);
  png_destroy_read_struct(&state->png, state->info != nullptr ? &state->info : nullptr, nullptr);
  *state = PngReadState{};
}

struct PngKey {
  int present;
  int blue, green, red;  // the high byte of 16-bit keys; -1: matches nothing
};

// One decoded row of grey, grey-alpha or keyed samples to ARGB8.
void PngConvertRow(const uint8_t* src, uint8_t* dst, int width, int colorType, int depth, const PngKey& key) {
  // The key is compared with the sample before stretching, because it is held at the file's own
  // depth: in a 2-bit image a key of 3 matches sample 3, not its stretched value. In the
  // three-channel branch the bytes are already blue, green, red.
  for (int x = 0; x < width; ++x, dst += 4) {
    if (colorType == PNG_COLOR_TYPE_GRAY) {
      const uint8_t sample = src[x];
      dst[0] = dst[1] = dst[2] = Png_StretchGray(depth, sample);
      dst[3] = sample == key.blue ? 0 : 255;
    } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      dst[0] = dst[1] = dst[2] = src[2 * x];
      dst[3] = src[2 * x + 1];
    } else {
      const uint8_t* p = src + 3 * x;
      dst[0] = p[0];
      dst[1] = p[1];
      dst[2] = p[2];
      dst[3] = (p[0] == key.blue && p[1] == key.green && p[2] == key.red) ? 0 : 255;
    }
  }
}

// Needs the colour type and depth as stored in the file, not as transformed. A grey key goes into
// `blue` alone, the field the grey branch of PngConvertRow tests. For example, a 16-bit grey key
// of 0x1234 becomes 0x12, so samples whose high byte is 0x12 turn transparent.
PngKey PngReadKey(png_structp png, png_infop info, int colorType, int depth) {
  PngKey key{0, -1, -1, -1};
  png_bytep alphas = nullptr;
  int count = 0;
  png_color_16p color = nullptr;
  if (!png_get_valid(png, info, PNG_INFO_tRNS) || png_get_tRNS(png, info, &alphas, &count, &color) == 0 ||
      color == nullptr) {
    return key;
  }
  key.present = 1;
  // 16-bit samples were reduced to their high bytes, so the key is compared by its high bytes too.
  const int shift = depth == 16 ? 8 : 0;
  if (colorType == PNG_COLOR_TYPE_GRAY) {
    key.blue = color->gray >> shift;
  } else {
    key.red = color->red >> shift;
    key.green = color->green >> shift;
    key.blue = color->blue >> shift;
  }
  return key;
}

void PngSetPalette(png_structp png, png_infop info, BASEIMAGE* out) {
  ColorData_SetPalette(&out->format);
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) == 0) count = 0;
  if (count > 256) count = 256;
  for (int i = 0; i < count; ++i) {
    out->format.palette[i] = static_cast<uint32_t>(entries[i].red) << 16 |
                             static_cast<uint32_t>(entries[i].green) << 8 | entries[i].blue;
  }
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_color_16p color = nullptr;
  if (!png_get_valid(png, info, PNG_INFO_tRNS) || png_get_tRNS(png, info, &alphas, &alphaCount, &color) == 0) {
    return;
  }
  // tRNS may list fewer alphas than the palette has colours; the rest are opaque. With one alpha
  // of 0, entry 0 of 0xFF0000 stays 0x00FF0000 while entry 1 of 0x00FF00 becomes 0xFF00FF00.
  for (int i = 0; i < count; ++i) {
    const uint32_t alpha = (alphas != nullptr && i < alphaCount) ? alphas[i] : 255;
    out->format.palette[i] = (out->format.palette[i] & 0xFFFFFF) | alpha << 24;
  }
  out->format.alphaWidth = 8;
  out->format.alphaShift = 24;
  out->format.alphaMask = 0xFF000000;
  out->format.spareMask = 0;
  out->format.maxPaletteIndex = 255;
}

// Runs between the recovery point and the end: every failure is a png_error jump.
void PngReadBody(PngReadState* state, PngReadIo* io, StreamSource* src, BASEIMAGE* out, int headerOnly) {
  png_structp png = state->png;
  png_infop info = state->info;
  PngIo_SetupRead(png, io, src);
  // The caller has rewound the source, so libpng must read and check the eight signature bytes
  // itself.
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  // Taken before the transformations apply: `depth` and `colorType` keep describing the file,
  // which the key shift and the grey stretch below depend on.
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  png_set_strip_16(png);
  // Gives each 1, 2 or 4-bit sample its own byte without scaling its value, so 2-bit grey still
  // runs 0 to 3 and is stretched later, while palette indices stay usable as they are.
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  // An interlaced image is left to png_read_image, which turns libpng's own interlace handling on
  // (and says so through its default warning output).
  png_read_update_info(png, info);
  // Valid only after the update call, since it then counts transformed bytes: a 16-bit RGB row 10
  // pixels wide is 60 bytes in the file but 30 here.
  const size_t rowBytes = png_get_rowbytes(png, info);
  const int64_t decodedSize = ImageSize_Product(static_cast<int64_t>(rowBytes), height);
  const int64_t argbSize = ImageSize_Product(4, width, height);
  if (decodedSize < 0 || argbSize < 0) png_error(png, "Image too large");

  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->pitch = static_cast<int32_t>(rowBytes);
  const PngKey key = PngReadKey(png, info, colorType, depth);
  int convert = 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    PngSetPalette(png, info, out);
  } else if (colorType == PNG_COLOR_TYPE_GRAY) {
    if (key.present) {
      convert = 1;
    } else {
      ColorData_SetGray(&out->format);
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    // The four-channel test comes before the key test, so an image with its own alpha channel is
    // used directly and keeps that alpha. Grey with alpha and keyed RGB have no direct output
    // format here and are expanded to four bytes per pixel.
    convert = 1;
  } else if (png_get_channels(png, info) == 4) {
    ColorData_SetARGB8(&out->format);
  } else if (key.present) {
    convert = 1;
  } else {
    ColorData_SetRGB8(&out->format);
  }
  if (convert) {
    ColorData_SetARGB8(&out->format);
    out->pitch = static_cast<int32_t>(width * 4);
  }
  // By now size, pitch and format are final, so a header-only call reports the same layout as a
  // full decode; `pixels` is left untouched.
  if (headerOnly) return;

  state->rows = static_cast<png_bytepp>(DV_ALLOC(sizeof(png_bytep) * (height > 0 ? height : 1)));
  // png_malloc raises png_error itself when it fails, so only `rows` needs a check. Both pointers
  // go straight into the state, where a jump can find them.
  state->decoded = static_cast<png_bytep>(png_malloc(png, static_cast<size_t>(decodedSize > 0 ? decodedSize : 1)));
  if (state->rows == nullptr) png_error(png, "Out of memory");
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->decoded + y * rowBytes;
  png_read_image(png, state->rows);
  png_read_end(png, info);
  DV_FREE(state->rows);
  // Cleared so that the later release does not free it a second time.
  state->rows = nullptr;

  // Converted rows are stretched inside PngConvertRow, so this covers only unkeyed grey below 8
  // bits.
  const int stretch = colorType == PNG_COLOR_TYPE_GRAY && depth < 8 && !convert;
  if (convert) {
    state->converted = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(argbSize > 0 ? argbSize : 1)));
    if (state->converted == nullptr) png_error(png, "Out of memory");
    for (png_uint_32 y = 0; y < height; ++y) {
      PngConvertRow(state->decoded + y * rowBytes, state->converted + static_cast<size_t>(y) * width * 4,
                    static_cast<int>(width), colorType, depth, key);
    }
    out->pixels = state->converted;
    // Ownership has moved to `out`; leaving the pointer set would make the release free the
    // caller's pixels.
    state->converted = nullptr;
  } else {
    state->pixels = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(decodedSize > 0 ? decodedSize : 1)));
    if (state->pixels == nullptr) png_error(png, "Out of memory");
    // The decoded block belongs to libpng's allocator and dies with the state, so the caller gets
    // a DV_ALLOC copy, as on the converted path.
    std::memcpy(state->pixels, state->decoded, static_cast<size_t>(decodedSize));
    if (stretch) {
      for (int64_t i = 0; i < decodedSize; ++i) state->pixels[i] = Png_StretchGray(depth, state->pixels[i]);
    }
    out->pixels = state->pixels;
    state->pixels = nullptr;
  }
}

}  // namespace

// `io` is kept by libpng and must outlive the reading. PngIo_Read subtracts the stream's absolute
// position from this length, so the two agree when the source stands at position 0, as
// ImageLoader_Png leaves it.
int PngIo_SetupRead(void* pngStruct, PngReadIo* io, StreamSource* source) {
  io->source = source;
  io->length = static_cast<uint32_t>(StreamSource_MeasureRemaining(source));
  png_set_read_fn(static_cast<png_structp>(pngStruct), io, PngIo_Read);
  return 0;
}

int ImageLoader_Png(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  uint8_t signature[8];
  const int64_t got = src->functions.Read(signature, 8, 1, src->stream);
  // Rewound before the test, so a source declined for its signature is back at its start. Later
  // failures do not rewind it.
  src->functions.Seek(src->stream, 0, 0);
  if (got != 1 || std::memcmp(signature, kPngSignature, 8) != 0) return -1;

  PngReadState state{};
  PngReadIo io{};
  // No handlers: libpng's texts go to its default output (standard error) and its errors jump back
  // to the recovery point below; the library log gets nothing.
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state.png == nullptr) return -1;
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    PngReadState_Release(&state);
    return -1;
  }
  // The state lives in memory the body writes through a pointer, so it is current after a jump.
  PngReadState* volatile statePointer = &state;
  BASEIMAGE* volatile output = out;
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    // Size and format fields may already have been filled in when a jump lands here; only `pixels`
    // is reset.
    output->pixels = nullptr;
    PngReadState_Release(statePointer);
    return -1;
  }
  PngReadBody(&state, &io, src, out, headerOnly);
  PngReadState_Release(&state);
  return 0;
}

// ---- Writing ----

namespace {

void PngIo_Write(png_structp png, png_bytep data, size_t length) {
  auto writer = static_cast<ImageFileWriter*>(png_get_io_ptr(png));
  if (ImageFileWriter_Write(writer, data, length) != 0) png_error(png, "Write Error");
}

// Supplied although it does nothing: given a null flush callback, libpng installs its default,
// which treats the io pointer as a FILE*.
void PngIo_Flush(png_structp) {}

struct PngWriteState {
  png_structp png;
  png_infop info;
  png_bytepp rows;
  int height;
};

void PngWriteState_Release(PngWriteState* state) {
  if (state->rows != nullptr) {
    // The table is allocated zeroed and `height` is set right after it, so rows not reached before
    // a failure are null here.
    for (int y = 0; y < state->height; ++y) DV_FREE(state->rows[y]);
    DV_FREE(state->rows);
  }
  png_destroy_write_struct(&state->png, state->info != nullptr ? &state->info : nullptr);
  *state = PngWriteState{};
}

void PngWriteBody(PngWriteState* state, ImageFileWriter* writer, BASEIMAGE* image, int level) {
  png_structp png = state->png;
  png_set_write_fn(png, writer, PngIo_Write, PngIo_Flush);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  // The source format decides only whether alpha is written. Pixels are fetched as separate
  // components, so palette and other layouts also come out as 8-bit RGB or RGBA.
  const int alpha = image->format.alphaWidth != 0;
  const int width = image->width, height = image->height;
  png_set_IHDR(png, state->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, state->info);
  const int channels = alpha ? 4 : 3;
  const int64_t rowSize = ImageSize_Product(channels, width);
  if (rowSize < 0 || height < 0) png_error(png, "Image too large");
  state->rows = static_cast<png_bytepp>(DV_ALLOC_ZERO(sizeof(png_bytep) * (height > 0 ? height : 1)));
  if (state->rows == nullptr) png_error(png, "Out of memory");
  state->height = height;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(rowSize > 0 ? rowSize : 1)));
    if (row == nullptr) png_error(png, "Out of memory");
    // Stored before the pixel loop because `row` advances through the buffer, and the table needs
    // its start for both writing and freeing.
    state->rows[y] = row;
    for (int x = 0; x < width; ++x, row += channels) {
      int red = 0, green = 0, blue = 0, alphaValue = 0;
      BaseImage_GetPixel(image, x, y, &red, &green, &blue, &alphaValue);
      row[0] = static_cast<uint8_t>(red);
      row[1] = static_cast<uint8_t>(green);
      row[2] = static_cast<uint8_t>(blue);
      // RGB rows have three bytes per pixel; a fourth store would run past the end of the buffer
      // at the last pixel.
      if (alpha) row[3] = static_cast<uint8_t>(alphaValue);
    }
  }
  png_write_image(png, state->rows);
  png_write_end(png, state->info);
}

}  // namespace

// Once the writer is open, each way out closes it and returns the result of that close. The flag
// passed is 1 only after the body has finished, and 0 when the libpng structs could not be created
// or a jump came back.
int Png_WriteImage(const wchar_t* path, const char* narrowPath, BASEIMAGE* image, int level) {
  ImageFileWriter writer;
  if (ImageFileWriter_Open(&writer, path, narrowPath) != 0) return -1;
  PngWriteState state{};
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  if (state.png == nullptr || state.info == nullptr) {
    PngWriteState_Release(&state);
    return ImageFileWriter_Close(&writer, 0);
  }
  PngWriteState* volatile statePointer = &state;
  ImageFileWriter* volatile writerPointer = &writer;
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    PngWriteState_Release(statePointer);
    return ImageFileWriter_Close(writerPointer, 0);
  }
  PngWriteBody(&state, &writer, image, level);
  PngWriteState_Release(&state);
  return ImageFileWriter_Close(&writer, 1);
}

}  // namespace DiVod
