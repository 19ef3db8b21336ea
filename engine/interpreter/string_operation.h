#pragma once

// Command 122, the designer's string tool: set, append and cut strings, search, delete and replace
// inside them, read and write text files inside the game folder, list a folder, answer the
// "<<...>>" queries, and start keyboard input into a variable.

#include <cstdint>
#include <string>
#include <string_view>

class CommandInterpreter;

// 1 when complete; 0 when keyboard input is asked while another string input is open (the command
// runs again next frame).
bool ExecuteStringOperation(CommandInterpreter& interpreter);

// Every match of pattern removed from text, searching again from the start after each removal
// (so a match the removal joins goes too); matches never start inside a text-code run.
std::string RemoveEveryMatch(std::string_view text, std::string_view pattern);
// Every match of pattern replaced, the search going on after each inserted text.
std::string ReplaceEveryMatch(std::string_view text, std::string_view pattern, std::string_view replacement);

// What the file operations and queries ask of the rest of the engine and the library; null
// members restore the defaults (the library's sound loading, the presentation's input-box font).
struct StringOperationServices {
  // The sound's length in milliseconds, -1 when it cannot be loaded.
  int64_t (*soundLengthMs)(const std::string& path) = nullptr;
  // Sets the library's default font to the presentation's for the text input box.
  void (*prepareInputBoxFont)() = nullptr;
};
StringOperationServices SetStringOperationServices(const StringOperationServices& services);

// --- Helpers shared by the command's files (string_operation_files.cpp) ---

// Operation 5: the file's text or a query's answer into text; false when the path was refused
// (nothing is stored).
bool ReadTextFileOrQuery(CommandInterpreter& interpreter, std::string& text, int32_t encoding,
                         bool encodingGiven);
// Operation 14: the file's bytes as Base64; false when the path was refused.
bool ReadFileAsBase64(std::string& text);
// Operation 6: writes destinationText to the file named by fileName.
void WriteTextFileInsideGame(std::string fileName, const std::string& destinationText, int32_t encoding);
// Operation 7: the folder's entries, one a line; false when nothing is stored.
bool ListFolder(std::string& text);
// The input box's font, through the services.
void PrepareInputBoxFont();
