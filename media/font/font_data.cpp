/*
 * Turns a packed font image into a working font and later feeds its glyph bitmaps to the
 * rasterizer. Creation runs CheckHead, UnpackHeader and CheckHeader in that order, since each step
 * relies on bounds proved by the one before it, and then lays out all the image data the font
 * keeps in a single heap block. A synchronous call does this directly; an asynchronous one queues
 * a job that runs the same setup. Rendering finds a glyph's record through tables built at setup,
 * unpacks its bitmap into a buffer owned by the font when needed, and leans on the size checks
 * already made at load time.
 */
#include "media/font/font_data.h"

#include <algorithm>
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/dxa_format.h"
#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_rasterizer.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

constexpr uint64_t kHeaderLimit = 64u << 20;  // a sane bound for the unpacked header
constexpr int kLargestCell = 2048;

// Copies the value out bytewise, so the offset need not be aligned for T. The caller must have
// checked that offset + sizeof(T) lies inside the buffer.
template <typename T>
T ReadAt(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

// The LZ head of a packed stream: unpacked and packed size.
bool ReadLzHead(const uint8_t* at, uint64_t available, uint64_t* unpacked, uint64_t* packed) {
  if (available < kDxaLzHeaderSize) return false;
  *unpacked = ReadAt<uint32_t>(at, 0);
  *packed = ReadAt<uint32_t>(at, 4);
  // The packed size counts the LZ head itself, so a smaller value than the head is refused, as is
  // one that runs past the available bytes.
  return *packed >= kDxaLzHeaderSize && *packed <= available;
}

// The fewest bytes a bitmap row can take, rounded up to whole bytes. A width of 9 needs 2 bytes at
// one bit per pixel (format 0), 5 at four bits (format 1) and 9 at one byte per pixel.
uint64_t MinimumPitch(int format, int width) {
  switch (format) {
    case 0:
      return (static_cast<uint64_t>(width) + 7) / 8;
    case 1:
      return (static_cast<uint64_t>(width) + 1) / 2;
    default:
      return static_cast<uint64_t>(width);
  }
}

int SourceKindOfFormat(int format) {
  return format == 0 ? GlyphSource_Bits1 : format == 1 ? GlyphSource_Nibbles : GlyphSource_Levels255;
}

// What the checks learn about an image.
struct ParsedImage {
  FontDataImageHead head;
  uint64_t unpackedSize;  // of the header behind the plain 24 bytes, as stored
  uint64_t headerSize;    // of the whole header once unpacked (version 0 gap included)
  // This field and the format are filled by CheckHeader, because both lie in the packed part;
  // CheckHead fills the ones above.
  uint64_t kerningCount;
  int format;
};

// Unpacks the header of the image into `header` (headerSize bytes) with the version 0 gap opened.
bool UnpackHeader(const uint8_t* image, size_t size, const ParsedImage& parsed, uint8_t* header) {
  std::memcpy(header, image, kFontDataPlainHeaderSize);
  // Decodes right behind the plain bytes. The output must be exactly the announced size, since a
  // short result would leave part of the header uninitialised.
  const int64_t decoded =
      Archive_LzDecodeChecked(image + kFontDataPlainHeaderSize, size - kFontDataPlainHeaderSize,
                              header + kFontDataPlainHeaderSize, parsed.unpackedSize);
  if (decoded < 0 || static_cast<uint64_t>(decoded) != parsed.unpackedSize) return false;
  if (parsed.head.version == 0) {
    uint8_t* gap = header + kFontDataVersion0GapOffset;
    // Shifts everything from offset 300 up by 44 bytes so that later code can use one set of
    // offsets for both versions. With 1000 unpacked bytes the header size is 24 + 1000 + 44 =
    // 1068, and 1068 - 300 - 44 = 724 bytes move. The ranges overlap, hence memmove; CheckHead's
    // lower bound on the header size keeps this length from going below zero.
    std::memmove(gap + kFontDataVersion0Gap, gap,
                 parsed.headerSize - kFontDataVersion0GapOffset - kFontDataVersion0Gap);
    // Zeroed bytes make the fields that version 0 lacks read as 0, the kerning count among them.
    std::memset(gap, 0, kFontDataVersion0Gap);
  }
  return true;
}

// The checks of the plain head; fills what the header unpacking needs.
bool CheckHead(const uint8_t* image, size_t size, ParsedImage* parsed) {
  if (image == nullptr || size < kFontDataPlainHeaderSize + kDxaLzHeaderSize) return false;
  std::memcpy(&parsed->head, image, sizeof(parsed->head));
  const FontDataImageHead& head = parsed->head;
  // Versions 0 and 1 are accepted.
  if (std::memcmp(head.magic, "FNTF", 4) != 0 || head.version >= 2) return false;
  uint64_t packed = 0;
  if (!ReadLzHead(image + kFontDataPlainHeaderSize, size - kFontDataPlainHeaderSize, &parsed->unpackedSize,
                  &packed))
    return false;
  const uint64_t gap = head.version == 0 ? kFontDataVersion0Gap : 0;
  // Summed in 64 bits, so a large stored size cannot wrap round and slip under the limit below.
  parsed->headerSize = kFontDataPlainHeaderSize + parsed->unpackedSize + gap;
  const uint64_t records =
      kFontDataRecordsOffset + static_cast<uint64_t>(head.recordCount) * sizeof(FontDataGlyph);
  // The lower bound guarantees room for the fixed part and all glyph records, so CheckHeader can
  // read them without further tests. The bitmap offset may equal the image size, which leaves zero
  // bitmap bytes but keeps the later subtraction from wrapping.
  return parsed->headerSize >= records && parsed->headerSize <= kHeaderLimit && head.bitmapOffset <= size &&
         head.extraRecordCount <= head.recordCount;
}

// The checks of the unpacked header against the image and the font's cell.
bool CheckHeader(const uint8_t* image, size_t size, const uint8_t* header, ParsedImage* parsed) {
  const FontDataImageHead& head = parsed->head;
  // The format byte at 344 is the first one behind the version 0 gap, so it is right only after
  // UnpackHeader has opened that gap.
  parsed->format = header[kFontDataFormatOffset];
  if (parsed->format > 2) return false;
  const uint8_t* metrics = header + kFontDataMetricsOffset;
  const int height = ReadAt<uint16_t>(metrics, 4), maxWidth = ReadAt<uint16_t>(metrics, 10);
  if (height == 0 || maxWidth == 0 || height > kLargestCell || maxWidth > kLargestCell) return false;
  // Lies at 280 + 20 = 300, the first byte of the version 0 gap, so such an image always has zero
  // kerning pairs.
  parsed->kerningCount = ReadAt<uint32_t>(metrics, 20);
  const uint64_t recordsEnd =
      kFontDataRecordsOffset + static_cast<uint64_t>(head.recordCount) * sizeof(FontDataGlyph);
  if (recordsEnd + parsed->kerningCount * sizeof(FontDataKerningPair) > parsed->headerSize) return false;

  // Both glyph dimensions are held against the larger side of the cell. With a height of 16 and a
  // maximum width of 20, a glyph 12 wide and 18 high still passes.
  const int cell = std::max(height, maxWidth);
  const uint8_t* bitmaps = image + head.bitmapOffset;
  const uint64_t bitmapBytes = size - head.bitmapOffset;
  uint32_t extra = 0;
  for (uint32_t i = 0; i < head.recordCount; ++i) {
    const auto glyph = ReadAt<FontDataGlyph>(header, kFontDataRecordsOffset + i * sizeof(FontDataGlyph));
    if (glyph.code > 0x10FFFF) return false;
    if (glyph.code > 0xFFFF) ++extra;
    if (glyph.width > cell || glyph.height > cell) return false;
    // An empty glyph skips the pitch and offset checks, so its dataOffset is unverified and must
    // never be read through; Font_RenderFontDataGlyph passes a null bitmap for it.
    if (glyph.width == 0 || glyph.height == 0) continue;
    // The upper bound is 4 * 2048 = 8192 bytes a row.
    if (glyph.pitch < MinimumPitch(parsed->format, glyph.width) || glyph.pitch > 4u * kLargestCell)
      return false;
    const uint64_t bytes = static_cast<uint64_t>(glyph.pitch) * glyph.height;
    if (glyph.dataOffset > bitmapBytes) return false;
    if (glyph.packed) {
      uint64_t unpacked = 0, packed = 0;
      if (!ReadLzHead(bitmaps + glyph.dataOffset, bitmapBytes - glyph.dataOffset, &unpacked, &packed))
        return false;
      // The unpacked bitmap must cover every row the rasterizer is told about, and must also fit
      // the one decode buffer whose size the image head states.
      if (unpacked < bytes || unpacked > head.decodeBufferSize) return false;
    } else if (bytes > bitmapBytes - glyph.dataOffset) {
      return false;
    }
  }
  // The list of records above U+FFFF is allocated from the head's count but filled from the
  // records themselves, so a mismatch would overrun it or leave entries unset.
  if (extra != head.extraRecordCount) return false;
  // Kerning pairs come sorted by first, then second code.
  for (uint64_t i = 1; i < parsed->kerningCount; ++i) {
    const size_t at = recordsEnd + i * sizeof(FontDataKerningPair);
    const auto previous = ReadAt<FontDataKerningPair>(header, at - sizeof(FontDataKerningPair));
    const auto current = ReadAt<FontDataKerningPair>(header, at);
    // Equal neighbours are accepted, so the same pair may occur more than once.
    if (previous.first > current.first ||
        (previous.first == current.first && previous.second > current.second))
      return false;
  }
  return true;
}

// Rounds up to a multiple of 16: 33 becomes 48, and 48 stays 48. Keeps each part of the block
// suitably aligned for the pointers and records stored there.
size_t AlignUp(size_t value) { return (value + 15) & ~size_t{15}; }

}  // namespace

int Font_SetupFromFontData(const FontCreateParams* params, int handle, const void* imageData, size_t size,
                           int edgeSize, int loaderThread) {
  if (handle < 0 || ((handle & HandleTypeMask) >> HandleTypeShift) != HandleType_Font) return -1;
  FontHandleData* font = reinterpret_cast<FontHandleData*>(Handle_LookupNoLock(handle));
  if (font == nullptr) return -1;
  const uint8_t* image = static_cast<const uint8_t*>(imageData);
  ParsedImage parsed{};
  if (!CheckHead(image, size, &parsed)) return -1;
  font->fromFontData = 1;

  // One block: the image copy, the header, the record index, the list above U+FFFF, the kerning
  // pairs and the decode buffer.
  const size_t indexBytes = sizeof(FontDataGlyph*) * kFontDirectIndexSize;
  const size_t extraBytes = sizeof(FontDataGlyph*) * parsed.head.extraRecordCount;
  const size_t imageAt = 0;
  const size_t headerAt = AlignUp(imageAt + size);
  const size_t indexAt = AlignUp(headerAt + parsed.headerSize);
  const size_t extraAt = AlignUp(indexAt + indexBytes);
  const size_t kerningAt = AlignUp(extraAt + extraBytes);
  uint8_t* block = nullptr;
  uint8_t* header = nullptr;
  {
    // The kerning count is known only after unpacking: unpack into a scratch header first.
    header = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(parsed.headerSize)));
    if (header == nullptr) return -1;
    // CheckHeader must run second, and only on success, as it reads the unpacked bytes. It also
    // fills in the format and kerning count that the layout below needs.
    const bool good = UnpackHeader(image, size, parsed, header) && CheckHeader(image, size, header, &parsed);
    if (!good) {
      Mem_Free(header);
      return -1;
    }
  }
  const size_t decodeAt = AlignUp(kerningAt + sizeof(KerningPair) * parsed.kerningCount);
  block = static_cast<uint8_t*>(DV_ALLOC(decodeAt + parsed.head.decodeBufferSize + 16));
  if (block == nullptr) {
    Mem_Free(header);
    return -1;
  }
  std::memcpy(block + imageAt, image, size);
  std::memcpy(block + headerAt, header, static_cast<size_t>(parsed.headerSize));
  // The scratch header can go now; from here on the pointer refers to the copy inside the block,
  // which lives as long as the font's image data.
  Mem_Free(header);
  header = block + headerAt;

  // The copy sits at offset 0, so this is also the address of the whole block: freeing it releases
  // the header, index, kerning pairs and decode buffer together.
  font->imageCopy = block;
  font->imageSize = static_cast<int64_t>(size);
  font->imageHeader = header;
  // The header starts on a 16-byte boundary and 412 is a multiple of 4, so the records can be used
  // in place through typed pointers.
  font->imageRecords = header + kFontDataRecordsOffset;
  font->imageBitmaps = block + imageAt + parsed.head.bitmapOffset;
  font->imageGlyphFormat = parsed.format;
  auto** index = reinterpret_cast<FontDataGlyph**>(block + indexAt);
  auto** extra = reinterpret_cast<FontDataGlyph**>(block + extraAt);
  font->imageRecordIndex = index;
  font->imageExtraRecords = extra;
  font->imageDecodeBuffer = block + decodeAt;
  // A null entry means that the font has no glyph for that code.
  std::memset(index, 0, indexBytes);
  auto* records = static_cast<FontDataGlyph*>(font->imageRecords);
  for (uint32_t i = 0, extraUsed = 0; i < parsed.head.recordCount; ++i) {
    if (records[i].code < 0x10000) {
      // When a code below 0x10000 occurs twice, the later record wins. Above that, the search in
      // Font_RenderFontDataGlyph stops at the first match, so the earlier one wins.
      index[records[i].code] = &records[i];
    } else {
      extra[extraUsed++] = &records[i];
    }
  }
  // The stored pairs are rewritten as KerningPair, the form the font handle uses; their sorted
  // order is kept.
  auto* pairs = reinterpret_cast<KerningPair*>(block + kerningAt);
  const uint8_t* stored = header + kFontDataRecordsOffset + parsed.head.recordCount * sizeof(FontDataGlyph);
  for (uint64_t i = 0; i < parsed.kerningCount; ++i) {
    const auto pair = ReadAt<FontDataKerningPair>(stored, i * sizeof(FontDataKerningPair));
    pairs[i] = {pair.first, pair.second, pair.amount};
  }
  font->kerningPairs = parsed.kerningCount > 0 ? pairs : nullptr;

  const uint8_t* metrics = header + kFontDataMetricsOffset;
  font->thickness = ReadAt<uint16_t>(metrics, 0);
  font->size = ReadAt<uint16_t>(metrics, 2);
  font->height = ReadAt<uint16_t>(metrics, 4);
  font->sizeAdjustExtra = ReadAt<uint16_t>(metrics, 6);
  font->italic = metrics[8];
  font->maxWidth = ReadAt<uint16_t>(metrics, 10);
  font->charSet = ReadAt<uint16_t>(metrics, 12);
  font->charSetCodePage = ReadAt<uint16_t>(metrics, 14);
  font->ascent = ReadAt<int16_t>(metrics, 16);
  font->kerningPairCount = static_cast<uint32_t>(parsed.kerningCount);

  static constexpr int kTypes[3] = {DX_FONTTYPE_NORMAL, DX_FONTTYPE_ANTIALIASING_4X4,
                                    DX_FONTTYPE_ANTIALIASING_8X8};
  // A negative edge size counts as no edge. The low bit of the font type is set only when an edge
  // remains.
  font->edgeSize = std::max(0, edgeSize);
  font->fontType = static_cast<uint32_t>(kTypes[parsed.format] | (font->edgeSize > 0 ? 1 : 0));
  font->spacing = 0;
  font->lineSpacingSet = 0;
  font->lineSpacing = 0;
  font->charCodeOverride = -1;
  font->deleteNotify = nullptr;
  std::memset(font->faceName, 0, sizeof(font->faceName));
  // The name fills the 256 bytes between the plain head and the metrics (24 to 279) and may lack a
  // terminator. The two extra zero bytes end the UTF-16 text even then.
  uint8_t faceBytes[256 + 2] = {};
  std::memcpy(faceBytes, header + kFontDataPlainHeaderSize, 256);
  // The output size is one wchar_t short of the array, so the last element keeps the zero written
  // by the memset above. The narrow name is then derived from this result.
  CharCode_ConvertString(faceBytes, -1, kCharCodeUtf16Le, font->faceName,
                         sizeof(font->faceName) - sizeof(wchar_t), Base_GetWideCharCode());
  CharCode_ConvertString(font->faceName, -1, Base_GetWideCharCode(), font->faceNameNarrow,
                         sizeof(font->faceNameNarrow), Base_GetNarrowCharCode());
  // Runs last because the cache is built from the metrics, type and edge size set above.
  if (Font_SetupEdgeCircle(font) < 0 || Font_SetupCache(params, font, loaderThread) < 0) {
    Font_ReleaseCache(font);
    Mem_Free(font->imageCopy);
    // With imageCopy null, Font_RenderFontDataGlyph refuses the font instead of reading the freed
    // block. The kerning pairs lay in the same block, so their pointer is cleared too.
    font->imageCopy = nullptr;
    font->kerningPairs = nullptr;
    return -1;
  }
  return 0;
}

namespace {

// The loader thread's half of an asynchronous creation; the caller keeps the image meanwhile.
int SetupFromFontDataJob(AsyncLoadData* job) {
  // The parameters must be read in exactly the order in which Font_CreateHandleFromFontData packs
  // them: block, handle, image, size, edge size.
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  int blockSize = 0;
  const void* block = ASyncLoad_GetBlock(parameters, &offset, &blockSize);
  FontCreateParams params{};
  if (block != nullptr && blockSize == static_cast<int>(sizeof(params)))
    std::memcpy(&params, block, sizeof(params));
  const int handle = ASyncLoad_GetInt(parameters, &offset);
  const void* image = ASyncLoad_GetPointer(parameters, &offset);
  const int64_t size = ASyncLoad_GetInt64(parameters, &offset);
  const int edgeSize = ASyncLoad_GetInt(parameters, &offset);
  const int result = Font_SetupFromFontData(&params, handle, image, static_cast<size_t>(size), edgeSize, 1);
  // The result is stored before the load stops counting as pending, and a failed handle is deleted
  // only after that. The creating call has already returned the handle by then, so it cannot
  // report this failure itself.
  if (HandleHeader* record = Handle_LookupNoLock(handle)) record->resultWord = result;
  Handle_EndPendingLoad(handle);
  if (result < 0) Handle_Delete(handle);
  return result;
}

}  // namespace

int Font_CreateHandleFromFontData(const FontCreateParams* params, const void* image, size_t size,
                                  int edgeSize, int wantedHandle, int async) {
  Window_WaitIfInactive();
  if (!Font_State().up) return -1;
  const int handle = Handle_Create(HandleType_Font, 0, wantedHandle);
  if (handle == -1) return -1;
  FontCreateParams defaults;
  // The defaults live in a local variable of this function, so both paths below see a valid
  // pointer until it returns.
  if (params == nullptr) {
    Font_InitCreateParams(&defaults);
    params = &defaults;
  }
  if (async) {
    // The creation parameters travel as a block of bytes, but the image only as a pointer, which
    // is why the caller's image must outlive the load.
    auto pack = [&](unsigned char* buffer, int* offset) {
      if (ASyncLoad_PutBlock(buffer, offset, params, sizeof(*params)) != 0) return -1;
      ASyncLoad_PutInt(buffer, offset, handle);
      ASyncLoad_PutPointer(buffer, offset, image);
      ASyncLoad_PutInt64(buffer, offset, static_cast<int64_t>(size));
      ASyncLoad_PutInt(buffer, offset, edgeSize);
      return 0;
    };
    if (ASyncLoad_QueuePacked(handle, SetupFromFontDataJob, pack) == 0) return handle;
    // Nothing was queued, so no job will clean up the handle; it has to be deleted here.
    Handle_Delete(handle);
    return -1;
  }
  if (Font_SetupFromFontData(params, handle, image, size, edgeSize, 0) < 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int Font_RenderFontDataGlyph(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector,
                             int batch) {
  // Glyph variants chosen by a selector do not exist in these images, so a nonzero selector fails
  // rather than falling back to the plain glyph.
  if (selector != 0 || font->imageCopy == nullptr) return -1;
  const FontDataGlyph* glyph = nullptr;
  if (code < 0x10000) {
    glyph = static_cast<FontDataGlyph**>(font->imageRecordIndex)[code];
  } else {
    const auto* head = static_cast<const FontDataImageHead*>(font->imageCopy);
    auto** extra = static_cast<FontDataGlyph**>(font->imageExtraRecords);
    // A linear search through the records above U+FFFF; its cost grows with their number, unlike
    // the direct lookup used for lower codes.
    for (uint32_t i = 0; i < head->extraRecordCount && glyph == nullptr; ++i) {
      if (extra[i]->code == code) glyph = extra[i];
    }
  }
  if (glyph == nullptr) return -1;
  const int format = font->imageGlyphFormat;
  const bool empty = glyph->width == 0 || glyph->height == 0;
  const uint8_t* bits = static_cast<const uint8_t*>(font->imageBitmaps) + glyph->dataOffset;
  if (!empty && glyph->packed) {
    const auto* head = static_cast<const FontDataImageHead*>(font->imageCopy);
    // The bytes from the glyph's data to the end of the image copy, which bounds what the decoder
    // may read.
    const uint64_t available = static_cast<const uint8_t*>(font->imageCopy) + font->imageSize - bits;
    // The decoded length need not be compared with the bitmap size, because CheckHeader already
    // required the announced unpacked size to cover pitch * height.
    if (Archive_LzDecodeChecked(bits, available, font->imageDecodeBuffer, head->decodeBufferSize) < 0)
      return -1;
    // The font has a single decode buffer, so these bits last only until its next packed glyph is
    // decoded and must be used up before then.
    bits = static_cast<const uint8_t*>(font->imageDecodeBuffer);
  }
  // An empty glyph still goes through, flagged and without a bitmap, so that its advance reaches
  // the cache slot.
  return Font_RasterizeGlyph(
      font, slot, code, 0, empty ? 1 : 0, SourceKindOfFormat(format), empty ? nullptr : bits, glyph->width,
      glyph->height, static_cast<int>(glyph->pitch), glyph->drawX, glyph->topOffset, glyph->advance, batch);
}

}  // namespace DiVod
