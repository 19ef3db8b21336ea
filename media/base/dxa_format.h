#pragma once

#include <cstddef>
#include <cstdint>

// DXA archives (version 8): the on-disk records, the key derivation, the XOR rule and the
// decoders of the LZ stream, the Huffman block and the Base64 text that carries embedded
// archives. The decoders trust nothing: every size, offset and distance is checked against the
// buffers it refers to, and a damaged input gives -1.
namespace DiVod {

constexpr uint16_t kDxaMagic = 0x5844;  // "DX"
constexpr uint16_t kDxaVersion = 8;
constexpr int kDxaKeySize = 7;
constexpr int kDxaKeyStringMax = 63;
constexpr char kDxaDefaultKeyString[] = "QMTWPKSE";
constexpr uint32_t kDxaFlagNoKey = 0x1;
constexpr uint32_t kDxaFlagTableUncompressed = 0x2;
constexpr uint64_t kDxaNone = ~0ull;  // LZ or Huffman size of an entry without that stage
constexpr uint64_t kDxaAttributeDirectory = 0x10;
constexpr int kDxaHuffmanWhole = 255;  // Huffman KB value: whole entries are coded
constexpr int kDxaLzHeaderSize = 9;

// The first 64 bytes of an archive, never encoded. Little-endian on disk.
struct DxaHeader {
  uint16_t magic;
  uint16_t version;
  uint32_t tableBlockSize;        // size of the decoded table block
  uint64_t dataStart;             // file offset of the data area
  uint64_t tableBlockStart;       // file offset of the stored table block (runs to the end)
  uint64_t fileTableOffset;       // inside the decoded table block
  uint64_t directoryTableOffset;  // inside the decoded table block
  uint32_t nameCharCode;
  uint32_t flags;     // kDxaFlagNoKey, kDxaFlagTableUncompressed; the high 16 bits are free
  uint8_t huffmanKb;  // 0-254, or kDxaHuffmanWhole
  uint8_t reserved[15];
};
static_assert(sizeof(DxaHeader) == 64, "the header is 64 bytes on disk");

// One entry of the file table (72 bytes).
struct DxaFileEntry {
  uint64_t nameOffset;  // from the start of the table block
  uint64_t attributes;  // Windows file attributes
  uint64_t creationTime;
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  uint64_t dataOffset;   // from the data start; for a directory its directory entry's offset
  uint64_t dataSize;     // decoded size
  uint64_t lzSize;       // kDxaNone when not LZ-compressed
  uint64_t huffmanSize;  // kDxaNone when not Huffman-coded
};
static_assert(sizeof(DxaFileEntry) == 72, "a file entry is 72 bytes on disk");

// One entry of the directory table (32 bytes); the root is the first.
struct DxaDirectoryEntry {
  uint64_t fileEntryOffset;  // its own file entry in the file table
  uint64_t parentOffset;     // in the directory table, kDxaNone for the root
  uint64_t fileCount;
  uint64_t firstFileOffset;  // in the file table; the entries are consecutive
};
static_assert(sizeof(DxaDirectoryEntry) == 32, "a directory entry is 32 bytes on disk");

// Reads bits most significant first within each byte. Reading past the end gives zero bits
// and sets overrun.
struct DxaBitReader {
  const unsigned char* data;
  uint64_t size;
  uint64_t bitPosition;
  int overrun;
};

// ---- Header ----
// Copies the header out of its 64 bytes; 0, or -1 when magic or version are wrong.
int Archive_ReadHeader(const void* bytes, DxaHeader* header);

// ---- Key and XOR ----
uint32_t Archive_Crc32(const void* data, size_t length);
// Key of a key string; length 0 measures the string (up to its terminator).
void Archive_MakeKey(const void* keyString, size_t length, unsigned char key[kDxaKeySize]);
// Byte j of the buffer is XORed with key[(position + j) mod 7].
void Archive_XorKey(void* buffer, int64_t length, int64_t position, const unsigned char key[kDxaKeySize]);

// ---- Decoders ----
// Each returns the decoded size, or -1 for a damaged input. A null output only reads the size.
// The unchecked forms take their input and output sizes from the stream's own header; the
// checked forms also stay inside the given input and output. Output may equal the input.
int64_t Archive_LzDecode(const void* src, void* dest);
int64_t Archive_LzDecodeChecked(const void* src, uint64_t srcSize, void* dest, uint64_t destCapacity);
int64_t Archive_HuffmanDecode(const void* src, void* dest);
int64_t Archive_HuffmanDecodeChecked(const void* src, uint64_t srcSize, void* dest, uint64_t destCapacity);
uint64_t Archive_ReadBits(DxaBitReader* reader, int count);
// Base64 with a 6-character size prefix; the text ends at its terminator.
int64_t Archive_Base64Decode(const char* text, void* dest);
int64_t Archive_Base64DecodeChecked(const char* text, size_t textLength, void* dest, uint64_t destCapacity);

// ---- Entry data ----
// Bytes an entry occupies in the data area (after the XOR stage), or -1 when its sizes do not
// fit together.
int64_t Archive_GetStoredSize(const DxaFileEntry& entry, int huffmanKb);
// Undoes the Huffman and LZ stages of an entry whose stored bytes are already XOR-decoded;
// out receives exactly the entry's data size. 0, or -1 for damaged data.
int Archive_DecodeStoredData(const unsigned char* stored, uint64_t storedSize, const DxaFileEntry& entry,
                             int huffmanKb, unsigned char* out, uint64_t outCapacity);
// Decodes the stored table block (it is XOR-decoded in place first unless key is null) into
// out, which holds the header's table block size. 0, or -1 for damaged data.
int Archive_DecodeTableBlock(unsigned char* stored, uint64_t storedSize, const DxaHeader& header,
                             const unsigned char* key, unsigned char* out);

}  // namespace DiVod
