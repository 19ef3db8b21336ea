/*
 * Decodes and encodes JPEG images through libjpeg, reading from a StreamSource and writing to an
 * ImageFileWriter by way of custom source and destination managers. A fatal libjpeg error does not
 * return: it jumps back to the setjmp in Jpeg_ReadImage or Jpeg_WriteImage, which then cleans up.
 * For that reason pixel and row blocks are reachable from those two functions while libjpeg runs,
 * and everything else comes from libjpeg's pools and goes with its destroy call. Decoded colour is
 * stored as blue, green, red, while the encoder is fed red, green, blue.
 */
#include "media/image/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_file_writer.h"
#include "media/image/image_size.h"
#include "media/image/pixel_access.h"
#include "media/image/stream_measure.h"

namespace DiVod {

namespace {

constexpr size_t kJpegBufferSize = 4096;

// libjpeg's standard error manager followed by the jump buffer of the call in progress. Its
// messages keep libjpeg's default output; the library log gets nothing.
struct JpegErrorContext {
  // Must stay the first member: libjpeg only knows this part, and Jpeg_ErrorExit casts its address
  // back to the whole context.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg requires that error_exit never returns. The jump skips the frames in between without
// cleanup, so the functions called under setjmp must not own anything in local objects with
// destructors.
[[noreturn]] void Jpeg_ErrorExit(j_common_ptr common) {
  (*common->err->output_message)(common);
  longjmp(reinterpret_cast<JpegErrorContext*>(common->err)->jump, 1);
}

// jpeg_std_error fills in every handler, so the replacement has to come after it.
void JpegErrorContext_Setup(JpegErrorContext* context) {
  jpeg_std_error(&context->manager);
  context->manager.error_exit = Jpeg_ErrorExit;
}

// ---- Source manager ----

struct JpegStreamSource {
  // First member for the same reason as in the error context: cinfo->src points here and the
  // callbacks cast it back to the full record.
  jpeg_source_mgr pub;
  JOCTET* buffer;
  int startOfFile;
  StreamSource* source;
  int32_t length;
};

void JpegSource_Init(j_decompress_ptr cinfo) {
  reinterpret_cast<JpegStreamSource*>(cinfo->src)->startOfFile = 1;
}

// Refills from the stream, never asking for more than is left: a length of 10000 is read as 4096,
// 4096 and 1808 bytes. The length is compared with the absolute stream position, which fits
// because Jpeg_ReadImage has gone back to position 0.
boolean JpegSource_FillBuffer(j_decompress_ptr cinfo) {
  auto src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  const int64_t remaining = static_cast<int64_t>(src->length) - src->source->functions.Tell(src->source->stream);
  size_t count = 0;
  if (remaining > 0) {
    const size_t want = remaining >= static_cast<int64_t>(kJpegBufferSize) ? kJpegBufferSize : static_cast<size_t>(remaining);
    if (src->source->functions.Read(src->buffer, want, 1, src->source->stream) == 1) count = want;
  }
  // No data at the very start is a fatal error. Later it is only a warning, and a made-up
  // end-of-image marker lets libjpeg finish a truncated file with the rows it has.
  if (count == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = count;
  src->startOfFile = 0;
  return TRUE;
}

// A skip can reach beyond the buffer: skipping 5000 with 1000 buffered uses those up, refills with
// 4096, steps over 4000 and leaves 96. Past the end of the stream each refill supplies the two
// marker bytes, so the loop still ends.
void JpegSource_Skip(j_decompress_ptr cinfo, long count) {
  auto src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    JpegSource_FillBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Nothing to release, as the buffer belongs to the pool, but libjpeg calls this pointer and it
// must be set.
void JpegSource_Term(j_decompress_ptr) {}

void JpegSource_Setup(j_decompress_ptr cinfo, StreamSource* source) {
  // The permanent pool keeps the record and its buffer until the decompressor is destroyed.
  if (cinfo->src == nullptr) {
    auto record = static_cast<JpegStreamSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
    record->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferSize));
    cinfo->src = &record->pub;
  }
  auto src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  src->pub.init_source = JpegSource_Init;
  src->pub.fill_input_buffer = JpegSource_FillBuffer;
  src->pub.skip_input_data = JpegSource_Skip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegSource_Term;
  src->source = source;
  src->length = static_cast<int32_t>(StreamSource_MeasureRemaining(source));
  // An empty buffer makes libjpeg call JpegSource_FillBuffer for its first byte.
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

// One decoded scanline into the stored row: RGB reversed to blue, green, red, four components
// folded to RGB by the fourth, grey copied.
void JpegConvertLine(const JSAMPLE* line, uint8_t* row, int width, int components) {
  if (components == 1) {
    std::memcpy(row, line, static_cast<size_t>(width));
  } else if (components == 3) {
    for (int x = 0; x < width; ++x, line += 3, row += 3) {
      row[0] = line[2];
      row[1] = line[1];
      row[2] = line[0];
    }
  } else {
    // The fourth component scales the other three: 255 leaves them as they are, 0 gives black, and
    // 200 with 128 gives 100. Four bytes are read for each three stored.
    for (int x = 0; x < width; ++x, line += 4, row += 3) {
      const int k = line[3];
      row[0] = static_cast<uint8_t>(line[2] * k / 255);
      row[1] = static_cast<uint8_t>(line[1] * k / 255);
      row[2] = static_cast<uint8_t>(line[0] * k / 255);
    }
  }
}

// Between the recovery point and the end: every failure is an error-exit jump.
int JpegReadBody(jpeg_decompress_struct* cinfo, StreamSource* src, BASEIMAGE* out, int headerOnly, uint8_t** pixels) {
  jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  // A hostile header must not make libjpeg's own buffers (whole-image coefficients of
  // progressive files) larger than any image the library accepts.
  cinfo->mem->max_memory_to_use = kImageSizeLimit;
  JpegSource_Setup(cinfo, src);
  jpeg_read_header(cinfo, TRUE);
  // The header already holds the size, so no decoding is started and no pixels are allocated; the
  // format is left as it was.
  if (headerOnly) {
    out->width = static_cast<int32_t>(cinfo->image_width);
    out->height = static_cast<int32_t>(cinfo->image_height);
    out->pitch = 0;
    out->pixels = nullptr;
    return 0;
  }
  jpeg_start_decompress(cinfo);
  const int components = cinfo->output_components;
  const int stored = components == 4 ? 3 : components;
  const int width = static_cast<int>(cinfo->output_width), height = static_cast<int>(cinfo->output_height);
  // Rows are stored without padding: an RGB image 5 pixels wide has a pitch of 15.
  const int64_t pitch = ImageSize_Product(stored, width);
  const int64_t size = pitch < 0 ? -1 : ImageSize_Product(pitch, height);
  if (size < 0 || (components != 1 && components != 3 && components != 4)) return -1;
  JSAMPARRAY line = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cinfo->output_width * static_cast<JDIMENSION>(components), 1);
  *pixels = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(size > 0 ? size : 1)));
  if (*pixels == nullptr) return -1;
  // The block is already in the caller's pointer, so an error jump out of this loop can still free
  // it.
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION y = cinfo->output_scanline;
    if (jpeg_read_scanlines(cinfo, line, 1) != 1) break;
    JpegConvertLine(line[0], *pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch), width, components);
  }
  jpeg_finish_decompress(cinfo);
  out->width = width;
  out->height = height;
  out->pitch = static_cast<int32_t>(pitch);
  if (stored == 1) {
    ColorData_SetGray(&out->format);
  } else {
    ColorData_SetRGB8(&out->format);
  }
  // Ownership passes to out. Clearing the caller's pointer keeps Jpeg_ReadImage from freeing
  // pixels that were just handed over.
  out->pixels = *pixels;
  *pixels = nullptr;
  return 0;
}

}  // namespace

// Every JPEG starts with the byte 0xFF, so other formats are turned away before libjpeg is set up
// and prints a message about them. The seek is absolute, so the image must begin at the start of
// the stream.
int Jpeg_ReadImage(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  uint8_t first = 0;
  const int64_t got = src->functions.Read(&first, 1, 1, src->stream);
  src->functions.Seek(src->stream, 0, 0);
  if (got != 1 || first != 0xFF) return -1;

  jpeg_decompress_struct cinfo;
  // Zeroed so that the destroy call finds no memory manager if libjpeg fails before creating one.
  std::memset(&cinfo, 0, sizeof(cinfo));
  JpegErrorContext error;
  JpegErrorContext_Setup(&error);
  cinfo.err = &error.manager;
  uint8_t* pixels = nullptr;
  // Written by the body through pointers, so current after a jump.
  uint8_t** volatile pixelsPointer = &pixels;
  jpeg_decompress_struct* volatile cinfoPointer = &cinfo;
  // Reached a second time, with 1, when Jpeg_ErrorExit jumps. The pixel block is not pool memory
  // and needs its own free, and out must not keep a pointer to it.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(cinfoPointer);
    DV_FREE(*pixelsPointer);
    out->pixels = nullptr;
    return -1;
  }
  const int result = JpegReadBody(&cinfo, src, out, headerOnly, &pixels);
  jpeg_destroy_decompress(&cinfo);
  DV_FREE(pixels);
  if (result != 0) out->pixels = nullptr;
  return result;
}

int ImageLoader_Jpeg(StreamSource* src, BASEIMAGE* out, int headerOnly) { return Jpeg_ReadImage(src, out, headerOnly); }

// ---- Writing ----

namespace {

struct JpegFileDestination {
  jpeg_destination_mgr pub;
  ImageFileWriter* writer;
  JOCTET* buffer;
};

// Called by libjpeg from jpeg_start_compress. The buffer is taken from the image pool, so it lasts
// for this one image only.
void JpegDest_Init(j_compress_ptr cinfo) {
  auto dest = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegBufferSize;
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever the
// pointer and free count say at that moment. A failed write becomes an error jump.
boolean JpegDest_EmptyBuffer(j_compress_ptr cinfo) {
  auto dest = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
  if (ImageFileWriter_Write(dest->writer, dest->buffer, kJpegBufferSize) != 0) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegBufferSize;
  return TRUE;
}

// Writes the partly filled last buffer: with 1000 bytes free, 3096 are written.
void JpegDest_Term(j_compress_ptr cinfo) {
  auto dest = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
  const size_t filled = kJpegBufferSize - dest->pub.free_in_buffer;
  if (filled > 0 && ImageFileWriter_Write(dest->writer, dest->buffer, filled) != 0) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Lives in Jpeg_WriteImage rather than in the body, so the rows can be released after a jump.
struct JpegWriteRows {
  JSAMPROW* rows;
  int height;
};

// Copes with a partly built set, where rows not yet allocated are null, and resets the record so
// that a second call does nothing.
void JpegWriteRows_Release(JpegWriteRows* rows) {
  if (rows->rows != nullptr) {
    for (int y = 0; y < rows->height; ++y) DV_FREE(rows->rows[y]);
    DV_FREE(rows->rows);
  }
  *rows = JpegWriteRows{};
}

int JpegWriteBody(jpeg_compress_struct* cinfo, ImageFileWriter* writer, BASEIMAGE* image, int quality,
                  JpegWriteRows* rows) {
  jpeg_CreateCompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
  if (cinfo->dest == nullptr) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegFileDestination)));
  }
  auto dest = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
  dest->pub.init_destination = JpegDest_Init;
  dest->pub.empty_output_buffer = JpegDest_EmptyBuffer;
  dest->pub.term_destination = JpegDest_Term;
  dest->writer = writer;
  const int width = image->width, height = image->height;
  // A width of 0 gives 0 and a negative one -1; both are refused before libjpeg sees the size.
  const int64_t rowSize = ImageSize_Product(3, width);
  if (rowSize <= 0 || height <= 0) return -1;
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  // Zeroed, because a failure halfway through leaves the remaining entries to
  // JpegWriteRows_Release.
  rows->rows = static_cast<JSAMPROW*>(DV_ALLOC_ZERO(sizeof(JSAMPROW) * static_cast<size_t>(height)));
  if (rows->rows == nullptr) return -1;
  rows->height = height;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(rowSize)));
    if (row == nullptr) return -1;
    // Stored before the pixel loop moves row forward; the block has to be freed by its start
    // address.
    rows->rows[y] = row;
    for (int x = 0; x < width; ++x, row += 3) {
      int red = 0, green = 0, blue = 0;
      BaseImage_GetPixel(image, x, y, &red, &green, &blue, nullptr);
      row[0] = static_cast<uint8_t>(red);
      row[1] = static_cast<uint8_t>(green);
      row[2] = static_cast<uint8_t>(blue);
    }
  }
  jpeg_write_scanlines(cinfo, rows->rows, static_cast<JDIMENSION>(height));
  // This flushes the last bytes through JpegDest_Term, so it has to come before the writer is
  // closed.
  jpeg_finish_compress(cinfo);
  return 0;
}

}  // namespace

// Encodes the image to a file, ignoring the last argument. Both the normal and the error path end
// in ImageFileWriter_Close, which deletes the file and returns -1 unless the body succeeded and
// every write went through.
int Jpeg_WriteImage(const wchar_t* path, const char* narrowPath, BASEIMAGE* image, int quality, int) {
  ImageFileWriter writer;
  if (ImageFileWriter_Open(&writer, path, narrowPath) != 0) return -1;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof(cinfo));
  JpegErrorContext error;
  JpegErrorContext_Setup(&error);
  cinfo.err = &error.manager;
  JpegWriteRows rows{};
  JpegWriteRows* volatile rowsPointer = &rows;
  jpeg_compress_struct* volatile cinfoPointer = &cinfo;
  ImageFileWriter* volatile writerPointer = &writer;
  if (setjmp(error.jump) != 0) {
    JpegWriteRows_Release(rowsPointer);
    jpeg_destroy_compress(cinfoPointer);
    return ImageFileWriter_Close(writerPointer, 0);
  }
  const int result = JpegWriteBody(&cinfo, &writer, image, quality, &rows);
  JpegWriteRows_Release(&rows);
  jpeg_destroy_compress(&cinfo);
  return ImageFileWriter_Close(&writer, result == 0);
}

}  // namespace DiVod
