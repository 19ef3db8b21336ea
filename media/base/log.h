#pragma once

#include <cstdarg>
#include <cstddef>

// The library's running text log, Log.txt: UTF-8 with a signature, CR LF line ends, each line
// stamped with the milliseconds since the log start and indented by nesting. Every append opens,
// writes and closes the file so that the log survives a crash.
namespace DiVod {

// Wide texts are in the library's current wide code (UTF-16 by default); narrow texts in the
// current narrow code. Each returns 0, or -1 when an error code was given or the append failed.
int Log_AddWideCore(int errorCode, const wchar_t* text);
int Log_AddWide(const wchar_t* text);
int Log_AddUtf16(const char16_t* text);
int Log_AddUtf16WithErrorCode(int errorCode, const char16_t* text);
int Log_AddCp932(const char* text);
int Log_AddNarrow(const char* text);
int Log_AddError(const char* text);
int Log_AddFormatWide(const wchar_t* format, ...);
int Log_AddFormatUtf16(const char16_t* format, ...);
int Log_AddFormatUtf16WithErrorCode(int errorCode, const char16_t* format, ...);
int Log_AddFormatCp932(const char* format, ...);

// Convenience for UTF-16 literals written as wide literals (wchar_t is 16 bits on Windows).
int Log_AddUtf16(const wchar_t* text);
int Log_AddFormatUtf16(const wchar_t* format, ...);
int Log_AddFormatUtf16WithErrorCode(int errorCode, const wchar_t* format, ...);

int Log_Indent();
int Log_Unindent();
int Log_SetFileOutput(int flag);
int Log_CreateFile();
wchar_t* Log_BuildFilePath(wchar_t* buffer, int bufferBytes);
int Log_Terminate();

// The folder of Log.txt is fixed at the log's first start from the current folder; this sets it
// beforehand (tests point it at their own folder). Ends a running log so that the next append
// starts a new file there. A null or empty folder returns to the current-folder rule.
int Log_SetFolder(const wchar_t* folder);
int Log_GetIndent();

// Platform side: create the file anew with the UTF-8 signature, append one assembled line.
int LogWin_CreateFile(const wchar_t* path);
int LogWin_AppendLine(const wchar_t* path, const wchar_t* text);

// On-screen log: never shown in this program, but started and ended with the library.
int ScreenLog_Initialize();
int ScreenLog_Terminate();
int ScreenLog_IsEnabled();
// Draws the stored lines over the current draw target; 0.
int ScreenLog_Draw();
// 1 when the main window and the graphics device are up, so the on-screen log may start.
int LogWin_MayStart();

}  // namespace DiVod
