#pragma once

// Small services of the engine that many subsystems share: the rule that keeps paths from game
// data inside the game folder, folder creation and moving, the error log, text files,
// encodings, the clipboard, integer text, replace-all, the executable's folder, chip numbers of
// the tile commands and movie file names.

#include <cstdint>
#include <string>
#include <string_view>

// printf-style formatting into a UTF-8 text.
std::string FormatText(const char* format, ...);

// False when the path may leave the game folder: a leading '/' or '\', ".." anywhere but at the
// very start, ':', '%', "./" or ".\" anywhere. The strictness flag changes no result, so reads
// and writes are held to one rule.
bool IsPathInsideGameFolder(int32_t strictness, std::string_view path);
// The report of a path refused by that rule, in the game's language.
std::string OutsideGameFolderText();

// Makes the folder (UTF-8) the process's current folder; false when it cannot.
bool SetCurrentFolder(const std::string& folder);

// Creates every folder level of a relative path ('/' or '\' separated) under the base folder,
// which becomes the current folder; returns the part after the last separator (the file name).
std::string CreateFolderPath(const std::string& path, const std::string& baseFolder);

// Moves the entries of the source folder into the destination (paths in the system's code
// page): folders by recursion and then removed, files copied over whole (CopyFileWhole) and then
// deleted; entries whose names start with '.' stay. 1 when all were moved, 0 at the first failure.
int32_t MoveFolderContents(const char* sourceFolder, const char* destinationFolder);

// At start-up: moves the contents of the data folder's "_NetDownloadData" into the data folder
// and removes it, so downloaded files replace the game's files of the same names, each whole
// (CopyFileWhole): a copy stopped part way leaves the game's file and the downloaded one.
void ApplyNetDownloadData();

// Appends one entry (and CR LF) to "Game_ErrorLog.txt" in the current folder; false when the log
// could not be opened and had to be recreated.
bool AppendErrorLog(const std::string& text);

// What a whole-file rewrite came to: the file written, or left as it was; inUse when another
// program held the file (or wrote it) for the whole bounded while, which a report should name.
struct FileRewrite {
  bool written = false;
  bool inUse = false;
  operator bool() const { return written; }  // read as "was it written"
};

// Replaces the file whole with the bytes (SystemReplaceFileWhole): they are written into a file
// beside it and swapped in only when all of them are on the disk, keeping the old file's attributes
// and access rights, so that a write that fails part way (a full disk, a kill, a holder of the old
// file) leaves the file as it was; a symbolic link is written through, to the file it points to; two
// programs writing one file take turns, each swapping in a whole file. Text mode stores each line
// feed as CR LF. Not written when the file is unchanged (a read-only file or a folder at once);
// nothing is left beside it then.
FileRewrite ReplaceFileWhole(const std::wstring& path, std::string_view bytes, bool textMode);
// The file from replaces the file to whole, as ReplaceFileWhole does; not written when from cannot
// be read whole or to cannot be replaced.
FileRewrite CopyFileWhole(const std::wstring& from, const std::wstring& to);
// The line a report of a rewrite adds when another program held the file.
std::string FileInUseText();

// Writes the text in text mode (line feeds become CR LF), replacing the file whole; false after a
// message box when it cannot be written (naming a file another program holds).
bool WriteTextFile(const std::string& text, const std::string& path);

// Standard Base64 with '=' fill and no line breaks; "" when the system encoder fails.
std::string EncodeBase64(const uint8_t* bytes, uint32_t count);
std::string UrlEncode(std::string_view text);

// Puts the text on the clipboard as Unicode text; false for an empty text or a busy clipboard.
bool CopyTextToClipboard(const std::string& text);

// Decimal text in a ring of 10 buffers: the result stays valid for 9 further calls.
const char* IntToText(int32_t value);

// Every occurrence replaced, left to right; inserted replacements are not searched again.
std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement);

// Drive and folder of the executable, with the trailing separator.
std::wstring GetExeFolderW();
std::string GetExeFolder();

// Chip numbers of the tile commands: 8 and above + 24, 0 to 7 unchanged, -34 to -11 to 8 to 31;
// any other number gives 0 after an error box.
int32_t ConvertChipNumber(int32_t chipNumber);

// True for names ending in ".avi", ".mp4", ".mpg" or ".ogv", letters in any case.
bool IsMovieFileName(std::string_view fileName);
