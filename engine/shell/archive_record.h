#pragma once

// The engine's own record of one DXA archive, for the archive the start-up probes and for an
// archive image held in memory. An encrypted image is kept decoded while the record holds it;
// releasing the record encodes a caller's image back, so the caller gets its bytes unchanged.
// All real reading of archives is the media library's.

#include <cstdint>
#include <cstdio>

#include "media/base/dxa_format.h"

// Room a file key text needs: the text stays within the first kFileKeyTextLimit bytes.
inline constexpr int32_t kFileKeyTextBytes = 2048;
inline constexpr int32_t kFileKeyTextLimit = 2040;

struct ArchiveRecord {
  std::FILE* file = nullptr;       // the open archive file, or
  unsigned char* image = nullptr;  // the start of the archive image held in memory
  unsigned char* tableBlock = nullptr;  // the decoded name, file and directory tables
  // Positions of the three tables inside the table block.
  uint64_t fileTable = 0;
  uint64_t directoryTable = 0;
  uint64_t nameTable = 0;
  unsigned char* secondBuffer = nullptr;  // freed on release
  uint8_t memoryImage = 0;                // 1 when the archive is held in memory
  uint8_t callerOwned = 0;                // 1 when that memory belongs to the caller
  uint8_t noKey = 0;                      // nonzero when the archive is not encrypted
  unsigned char key[DiVod::kDxaKeySize] = {};
  char keyString[DiVod::kDxaKeyStringMax + 1] = {};
  int32_t keyStringLength = 0;
  DiVod::DxaHeader header = {};
  uint64_t imageSize = 0;  // bytes of the image, which every walk stays inside

  ArchiveRecord() = default;
  ArchiveRecord(const ArchiveRecord&) = delete;
  ArchiveRecord& operator=(const ArchiveRecord&) = delete;
  ~ArchiveRecord();
};

// Takes an archive image into the record and decodes it in place (tables and file data) unless
// the archive is not encrypted. keyText null means the default key string; at most 63 bytes are
// kept. The record frees an image it owns (callerOwned false: allocated with malloc) when it is
// released. 0, or -1 for an image that is not a sound version-8 archive, which is left as it was.
int32_t OpenArchiveImage(ArchiveRecord& record, unsigned char* image, uint64_t size, bool callerOwned,
                         const char* keyText);

// Releases what the record holds: closes the file, frees an owned image, encodes a caller's
// encrypted image back. 0, also when nothing is held.
int32_t CloseArchive(ArchiveRecord& record);

// XORs the data of every file under the directory (its position in the directory table) with the
// file's own key; the same walk encodes and decodes. work holds kFileKeyTextBytes. -1 unless the
// record holds an encrypted memory image, or when the tables or data ranges are damaged (then
// nothing is changed).
int32_t DecodeDirectoryInMemory(ArchiveRecord& record, uint64_t directory, unsigned char* work);

// Writes the key string, the file's name and the names of its directory and each parent up to
// the root (not included), upper-case as the name table holds them, into out (kFileKeyTextBytes),
// cut at whole code units to kFileKeyTextLimit bytes and terminated. Directory and file entry are
// positions in the record's tables. The text's length in bytes, or -1 for damaged tables.
int32_t BuildFileKeyText(int32_t charCode, const char* keyString, int32_t keyStringLength, uint64_t directory,
                         uint64_t fileEntry, const ArchiveRecord& tables, unsigned char* out);
