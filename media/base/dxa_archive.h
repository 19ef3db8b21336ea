#pragma once

#include <cstddef>
#include <cstdint>

#include "media/base/char_code.h"
#include "media/base/dxa_format.h"
#include "media/base/file_stream.h"

// The reader of DXA archives: opens an archive from a file (tables decoded, entry data streamed
// from disk), from a file read wholly into memory, or from a memory image; resolves paths,
// lists entries with wildcards and delivers the decoded bytes of one entry through an entry
// stream. Every table is checked when the archive is opened: a damaged archive is refused.
namespace DiVod {

constexpr int kDxaPathUnits = 1024;        // the archive path (2048 bytes)
constexpr int kDxaSearchNameBytes = 2048;  // longest upper-case name looked up

// An open archive. Paths and patterns inside it are in its name character code.
struct DxaArchive {
  DxaHeader header;
  CharCode nameCharCode;
  void* fileStream;           // plain disk stream, for a file-based archive
  unsigned char* image;       // the memory image, for an in-memory archive
  unsigned char* tableBlock;  // decoded table block (owned)
  const unsigned char* nameTable;
  const DxaFileEntry* fileTable;
  const DxaDirectoryEntry* directoryTable;
  const DxaDirectoryEntry* currentDirectory;
  wchar_t path[kDxaPathUnits];
  int noKey;
  unsigned char key[kDxaKeySize];
  char keyString[kDxaKeyStringMax + 1];
  int keyStringLength;
  int inMemory;
  int callerImage;  // the image came through Archive_OpenFromMemory (as given or copied)
  int64_t imageSize;
  int copyMade;
  int keepImage;             // the image stays encoded; reads decode what they copy out of it
  void* callerImageAddress;  // the caller's image when a copy was made
  int backgroundRead;        // a whole-file read into the image is pending
  void* readStream;          // the stream of that read
  // Checked bounds of the tables and of the stored bytes.
  uint64_t fileTableSize;
  uint64_t directoryTableSize;
  int64_t archiveSize;
  int imageDecoded;  // the file data of the image is XOR-decoded in place
  int broken;        // a deferred completion found the archive damaged
};

// A directory listing in progress (the find handle of Archive_FindFirst).
struct DxaFindRecord {
  DxaArchive* archive;
  const DxaDirectoryEntry* directory;
  unsigned char pattern[kDxaSearchNameBytes];
  uint64_t index;  // entries of the directory, then "." and ".."
};

enum DxaPendingState : int {
  DxaPending_None = 0,
  DxaPending_Stored = 1,  // the stored bytes of a compressed entry are being read
  DxaPending_Raw = 2,     // a read of raw entry bytes is on its way to the caller
};

// One open entry.
struct DxaEntryStream {
  DxaArchive* archive;
  const DxaFileEntry* fileEntry;
  unsigned char* decodedBuffer;  // the whole decoded entry (compressed entries)
  unsigned char* storedBuffer;   // while a background read of the stored bytes is pending
  void* diskStream;              // the entry's own stream (archives not in memory)
  int noKey;
  unsigned char key[kDxaKeySize];
  int endFlag;
  int64_t position;
  int async;
  int pendingState;
  int64_t pendingFilePosition;
  void* pendingDestination;
  int64_t pendingLength;
  uint64_t storedSize;
  int damaged;  // the entry's data could not be decoded: it reads as empty
};

// ---- Archives ----
int Archive_ClearRecord(DxaArchive* archive);
// Path in the current wide char code; keyString null uses the default key string.
int Archive_OpenFromFile(DxaArchive* archive, const wchar_t* path, const char* keyString);
int Archive_OpenFromFileToMemory(DxaArchive* archive, const wchar_t* path, const char* keyString, int async);
int Archive_OpenFromMemory(DxaArchive* archive, void* image, int64_t size, int copy, int keepImage,
                           const char* keyString, const wchar_t* name);
// Safe on a cleared record that was never opened.
int Archive_Close(DxaArchive* archive);
int Archive_CloseRecord(DxaArchive* archive);
// 1 when no background read is pending (completing one that has finished), else 0.
int Archive_CheckIdle(DxaArchive* archive);
void* Archive_GetMemoryImage(DxaArchive* archive);
int Archive_GetEntryLocation(DxaArchive* archive, CharCode pathCode, const void* path, int64_t* offset,
                             int64_t* size);

// ---- Paths and listing ----
const DxaFileEntry* Archive_FindEntry(DxaArchive* archive, const void* path,
                                      const DxaDirectoryEntry** directory);
int Archive_ChangeDir(DxaArchive* archive, const void* path, int restoreOnFailure);
FileFindHandle Archive_FindFirst(DxaArchive* archive, const void* pattern, FileInfoW* info);
int Archive_FindNextCore(DxaFindRecord* find, FileInfoW* info);
int Archive_FindClose(DxaFindRecord* find);
// Writes the zero-padded upper-case search name of a component of componentBytes bytes into
// output (kDxaSearchNameBytes); unit count and parity as in a name entry. 0, or -1 when it is
// too long or not valid text in the archive's code.
int Archive_MakeSearchName(const DxaArchive* archive, unsigned char* output, const void* component,
                           size_t componentBytes, uint16_t* unitCount, uint16_t* parity);
// Length in bytes of the per-file key string; output (may be null to measure) receives it.
// -1 when the tables do not lead back to the root.
int64_t Archive_BuildFileKeyString(const DxaArchive* archive, const DxaDirectoryEntry* directory,
                                   const DxaFileEntry* file, unsigned char* output, size_t outputSize);
// 0 when the name matches the pattern (both upper case, in the archive's code), else -1.
int Archive_MatchWildcard(const DxaArchive* archive, const void* name, const void* pattern);
int Archive_SplitSearchPattern(const DxaArchive* archive, const void* pattern, void* namePart,
                               size_t nameBytes, void* directoryPart, size_t directoryBytes);

// ---- Stored data ----
// Reads size bytes at filePosition (-1 = where the stream is), waits until the stream is idle
// and XORs them at keyPosition unless key is null. 0, or -1 on a short read.
int Archive_ReadAndXor(void* buffer, int64_t size, void* diskStream, const unsigned char* key,
                       int64_t filePosition, int64_t keyPosition);
// XORs the stored data of every file under the directory in place (the image must be there).
int Archive_XorAllFileData(DxaArchive* archive, const DxaDirectoryEntry* directory);

// ---- Entry streams ----
int ArchiveStream_Open(DxaEntryStream* stream, DxaArchive* archive, const void* path, int async);
int64_t ArchiveStream_Read(DxaEntryStream* stream, void* buffer, int64_t length);
// Origin 1 current, 2 end, any other value the start; clamped to 0..data size.
int ArchiveStream_Seek(DxaEntryStream* stream, int64_t offset, int origin);
int64_t ArchiveStream_Tell(DxaEntryStream* stream);
// -1 when a read met the end, else 0.
int ArchiveStream_Eof(DxaEntryStream* stream);
int ArchiveStream_IdleCheck(DxaEntryStream* stream);
int ArchiveStream_Close(DxaEntryStream* stream);

}  // namespace DiVod
