/*
 * Declares one global record of Windows function pointers and the functions that fill it, empty
 * it, list it and call through it. Macro lists pair each function name with its pointer type,
 * grouped by library, and the record's fields are expanded from those lists, so names, types and
 * order have a single source. A caller first runs WinApi_EnsureLoaded, then either tests and calls
 * an entry directly or uses a wrapper that chooses between the wide and narrow entry.
 * WinApi_Release ends that state, and the entries stay null until the next load. COM creation has
 * its own path, which can hand the work from a loader thread to the main thread.
 */
#pragma once

// The table of Windows functions that the library reaches by name: 19 system libraries are
// loaded and their entry points looked up at run time, so a function the running system lacks
// stays null and its callers test for it. The wide-character wrappers call the W function when
// wide functions work, else convert their strings to the current narrow code and call the A one.
//
// Platform header: include it only from media/windows/.
// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>
#include <imm.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mmsystem.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <usp10.h>
// clang-format on

#include <type_traits>

// Socket types stay opaque here so that this header does not impose winsock2.h on its users.
struct sockaddr;
// An incomplete type is enough here because the getaddrinfo and freeaddrinfo entries use it
// through pointers only. It must be declared outside DiVod, since the lists name it as ::addrinfo;
// inside the namespace it would be a different type from the system's.
struct addrinfo;
// Returned by pointer from gethostbyaddr and gethostbyname. Code that reads its fields has to
// include the socket headers itself.
struct hostent;
// This is the structure tag behind the WSADATA typedef, so a caller's WSADATA* converts to the
// WSAStartup entry's parameter without a cast. Socket handles appear as UINT_PTR in the lists for
// the same reason: SOCKET would need the socket headers.
struct WSAData;

namespace DiVod {

// Each library's functions in lookup order: X(name, pointer type).
// ws2_32.dll (24)
#define DV_WINAPI_LIB_WS2_32(X)                                                           \
  X(WSAGetLastError, int(WINAPI*)())                                                      \
  X(WSAStartup, int(WINAPI*)(WORD, ::WSAData*))                                           \
  X(WSACleanup, int(WINAPI*)())                                                           \
  X(WSAAsyncSelect, int(WINAPI*)(UINT_PTR, HWND, UINT, LONG))                             \
  X(getaddrinfo, int(WINAPI*)(const char*, const char*, const ::addrinfo*, ::addrinfo**)) \
  X(freeaddrinfo, void(WINAPI*)(::addrinfo*))                                             \
  X(gethostbyaddr, ::hostent*(WINAPI*)(const char*, int, int))                            \
  X(gethostbyname, ::hostent*(WINAPI*)(const char*))                                      \
  X(gethostname, int(WINAPI*)(char*, int))                                                \
  X(ntohs, USHORT(WINAPI*)(USHORT))                                                       \
  X(htons, USHORT(WINAPI*)(USHORT))                                                       \
  X(connect, int(WINAPI*)(UINT_PTR, const ::sockaddr*, int))                              \
  X(socket, UINT_PTR(WINAPI*)(int, int, int))                                             \
  X(send, int(WINAPI*)(UINT_PTR, const char*, int, int))                                  \
  X(sendto, int(WINAPI*)(UINT_PTR, const char*, int, int, const ::sockaddr*, int))        \
  X(recvfrom, int(WINAPI*)(UINT_PTR, char*, int, int, ::sockaddr*, int*))                 \
  X(accept, UINT_PTR(WINAPI*)(UINT_PTR, ::sockaddr*, int*))                               \
  X(closesocket, int(WINAPI*)(UINT_PTR))                                                  \
  X(shutdown, int(WINAPI*)(UINT_PTR, int))                                                \
  X(listen, int(WINAPI*)(UINT_PTR, int))                                                  \
  X(bind, int(WINAPI*)(UINT_PTR, const ::sockaddr*, int))                                 \
  X(inet_addr, ULONG(WINAPI*)(const char*))                                               \
  X(recv, int(WINAPI*)(UINT_PTR, char*, int, int))                                        \
  X(setsockopt, int(WINAPI*)(UINT_PTR, int, int, const char*, int))

// Imm32.dll (11)
#define DV_WINAPI_LIB_IMM32(X)                                         \
  X(ImmAssociateContext, decltype(&::ImmAssociateContext))             \
  X(ImmGetContext, decltype(&::ImmGetContext))                         \
  X(ImmReleaseContext, decltype(&::ImmReleaseContext))                 \
  X(ImmGetOpenStatus, decltype(&::ImmGetOpenStatus))                   \
  X(ImmGetConversionStatus, decltype(&::ImmGetConversionStatus))       \
  X(ImmNotifyIME, decltype(&::ImmNotifyIME))                           \
  X(ImmSetOpenStatus, decltype(&::ImmSetOpenStatus))                   \
  X(ImmGetCandidateListW, decltype(&::ImmGetCandidateListW))           \
  X(ImmGetCandidateListCountW, decltype(&::ImmGetCandidateListCountW)) \
  X(ImmGetCompositionStringW, decltype(&::ImmGetCompositionStringW))   \
  X(ImmSetCompositionStringW, decltype(&::ImmSetCompositionStringW))

// winmm.dll (15)
#define DV_WINAPI_LIB_WINMM(X)                                   \
  X(timeSetEvent, decltype(&::timeSetEvent))                     \
  X(timeKillEvent, decltype(&::timeKillEvent))                   \
  X(timeBeginPeriod, decltype(&::timeBeginPeriod))               \
  X(timeEndPeriod, decltype(&::timeEndPeriod))                   \
  X(timeGetTime, decltype(&::timeGetTime))                       \
  X(timeGetDevCaps, decltype(&::timeGetDevCaps))                 \
  X(joyGetPosEx, decltype(&::joyGetPosEx))                       \
  X(joyGetDevCapsW, decltype(&::joyGetDevCapsW))                 \
  X(mciSendCommandW, decltype(&::mciSendCommandW))               \
  X(waveOutOpen, decltype(&::waveOutOpen))                       \
  X(waveOutClose, decltype(&::waveOutClose))                     \
  X(waveOutPrepareHeader, decltype(&::waveOutPrepareHeader))     \
  X(waveOutUnprepareHeader, decltype(&::waveOutUnprepareHeader)) \
  X(waveOutWrite, decltype(&::waveOutWrite))                     \
  X(waveOutReset, decltype(&::waveOutReset))

// kernel32.dll (93)
#define DV_WINAPI_LIB_KERNEL32(X)                                      \
  X(GetModuleHandleA, decltype(&::GetModuleHandleA))                   \
  X(GetModuleHandleW, decltype(&::GetModuleHandleW))                   \
  X(LoadLibraryW, decltype(&::LoadLibraryW))                           \
  X(GetProcAddress, decltype(&::GetProcAddress))                       \
  X(FreeLibrary, decltype(&::FreeLibrary))                             \
  X(VerifyVersionInfoA, decltype(&::VerifyVersionInfoA))               \
  X(VerifyVersionInfoW, decltype(&::VerifyVersionInfoW))               \
  X(VerSetConditionMask, decltype(&::VerSetConditionMask))             \
  X(CreateEventA, decltype(&::CreateEventA))                           \
  X(SetEvent, decltype(&::SetEvent))                                   \
  X(ResetEvent, decltype(&::ResetEvent))                               \
  X(CreateThread, decltype(&::CreateThread))                           \
  X(SetThreadPriority, decltype(&::SetThreadPriority))                 \
  X(GetThreadPriority, decltype(&::GetThreadPriority))                 \
  X(ExitThread, decltype(&::ExitThread))                               \
  X(GetExitCodeThread, decltype(&::GetExitCodeThread))                 \
  X(GetCurrentThread, decltype(&::GetCurrentThread))                   \
  X(GetCurrentThreadId, decltype(&::GetCurrentThreadId))               \
  X(SuspendThread, decltype(&::SuspendThread))                         \
  X(ResumeThread, decltype(&::ResumeThread))                           \
  X(WaitForSingleObject, decltype(&::WaitForSingleObject))             \
  X(WaitForMultipleObjects, decltype(&::WaitForMultipleObjects))       \
  X(GetProcessHeap, decltype(&::GetProcessHeap))                       \
  X(HeapAlloc, decltype(&::HeapAlloc))                                 \
  X(HeapFree, decltype(&::HeapFree))                                   \
  X(VirtualAlloc, decltype(&::VirtualAlloc))                           \
  X(VirtualFree, decltype(&::VirtualFree))                             \
  X(VirtualQuery, decltype(&::VirtualQuery))                           \
  X(GlobalAlloc, decltype(&::GlobalAlloc))                             \
  X(GlobalFree, decltype(&::GlobalFree))                               \
  X(GlobalLock, decltype(&::GlobalLock))                               \
  X(GlobalUnlock, decltype(&::GlobalUnlock))                           \
  X(GlobalSize, decltype(&::GlobalSize))                               \
  X(CreateSemaphoreA, decltype(&::CreateSemaphoreA))                   \
  X(ReleaseSemaphore, decltype(&::ReleaseSemaphore))                   \
  X(GetVersionExA, decltype(&::GetVersionExA))                         \
  X(GetVersionExW, decltype(&::GetVersionExW))                         \
  X(GetSystemInfo, decltype(&::GetSystemInfo))                         \
  X(lstrlenA, decltype(&::lstrlenA))                                   \
  X(lstrlenW, decltype(&::lstrlenW))                                   \
  X(lstrcmpA, decltype(&::lstrcmpA))                                   \
  X(lstrcmpW, decltype(&::lstrcmpW))                                   \
  X(lstrcpyA, decltype(&::lstrcpyA))                                   \
  X(lstrcpyW, decltype(&::lstrcpyW))                                   \
  X(lstrcpynA, decltype(&::lstrcpynA))                                 \
  X(lstrcpynW, decltype(&::lstrcpynW))                                 \
  X(GetTickCount, decltype(&::GetTickCount))                           \
  X(QueryPerformanceCounter, decltype(&::QueryPerformanceCounter))     \
  X(QueryPerformanceFrequency, decltype(&::QueryPerformanceFrequency)) \
  X(CloseHandle, decltype(&::CloseHandle))                             \
  X(GetTempPathA, decltype(&::GetTempPathA))                           \
  X(GetTempPathW, decltype(&::GetTempPathW))                           \
  X(GetTempFileNameA, decltype(&::GetTempFileNameA))                   \
  X(GetTempFileNameW, decltype(&::GetTempFileNameW))                   \
  X(CreateFileA, decltype(&::CreateFileA))                             \
  X(CreateFileW, decltype(&::CreateFileW))                             \
  X(DeleteFileA, decltype(&::DeleteFileA))                             \
  X(DeleteFileW, decltype(&::DeleteFileW))                             \
  X(GetFileSize, decltype(&::GetFileSize))                             \
  X(WriteFile, decltype(&::WriteFile))                                 \
  X(ReadFile, decltype(&::ReadFile))                                   \
  X(SetFilePointer, decltype(&::SetFilePointer))                       \
  X(FindFirstFileA, decltype(&::FindFirstFileA))                       \
  X(FindFirstFileW, decltype(&::FindFirstFileW))                       \
  X(FindNextFileA, decltype(&::FindNextFileA))                         \
  X(FindNextFileW, decltype(&::FindNextFileW))                         \
  X(FindClose, decltype(&::FindClose))                                 \
  X(SetCurrentDirectoryA, decltype(&::SetCurrentDirectoryA))           \
  X(SetCurrentDirectoryW, decltype(&::SetCurrentDirectoryW))           \
  X(GetCurrentDirectoryA, decltype(&::GetCurrentDirectoryA))           \
  X(GetCurrentDirectoryW, decltype(&::GetCurrentDirectoryW))           \
  X(Sleep, decltype(&::Sleep))                                         \
  X(InitializeCriticalSection, decltype(&::InitializeCriticalSection)) \
  X(DeleteCriticalSection, decltype(&::DeleteCriticalSection))         \
  X(EnterCriticalSection, decltype(&::EnterCriticalSection))           \
  X(LeaveCriticalSection, decltype(&::LeaveCriticalSection))           \
  X(ExitProcess, decltype(&::ExitProcess))                             \
  X(LoadResource, decltype(&::LoadResource))                           \
  X(FindResourceA, decltype(&::FindResourceA))                         \
  X(FindResourceW, decltype(&::FindResourceW))                         \
  X(LockResource, decltype(&::LockResource))                           \
  X(SizeofResource, decltype(&::SizeofResource))                       \
  X(GetOEMCP, decltype(&::GetOEMCP))                                   \
  X(OutputDebugStringA, decltype(&::OutputDebugStringA))               \
  X(OutputDebugStringW, decltype(&::OutputDebugStringW))               \
  X(GlobalMemoryStatus, decltype(&::GlobalMemoryStatus))               \
  X(MulDiv, decltype(&::MulDiv))                                       \
  X(GetLocalTime, decltype(&::GetLocalTime))                           \
  X(GetSystemPowerStatus, decltype(&::GetSystemPowerStatus))           \
  X(FileTimeToLocalFileTime, decltype(&::FileTimeToLocalFileTime))     \
  X(FileTimeToSystemTime, decltype(&::FileTimeToSystemTime))           \
  X(GetLastError, decltype(&::GetLastError))                           \
  X(MultiByteToWideChar, decltype(&::MultiByteToWideChar))

// ole32.dll (7)
#define DV_WINAPI_LIB_OLE32(X)                                 \
  X(CoCreateInstance, decltype(&::CoCreateInstance))           \
  X(CoTaskMemAlloc, decltype(&::CoTaskMemAlloc))               \
  X(CoTaskMemFree, decltype(&::CoTaskMemFree))                 \
  X(CoInitializeEx, decltype(&::CoInitializeEx))               \
  X(CoFreeUnusedLibraries, decltype(&::CoFreeUnusedLibraries)) \
  X(CoUninitialize, decltype(&::CoUninitialize))               \
  X(CLSIDFromString, decltype(&::CLSIDFromString))

// oleaut32.dll (4)
#define DV_WINAPI_LIB_OLEAUT32(X)                \
  X(SysAllocString, decltype(&::SysAllocString)) \
  X(SysFreeString, decltype(&::SysFreeString))   \
  X(VariantClear, decltype(&::VariantClear))     \
  X(VariantInit, decltype(&::VariantInit))

// comctl32.dll (1)
#define DV_WINAPI_LIB_COMCTL32(X) X(InitCommonControls, decltype(&::InitCommonControls))

// Ole32.dll (2)
#define DV_WINAPI_LIB_OLE32_2(X)                       \
  X(CoSetProxyBlanket, decltype(&::CoSetProxyBlanket)) \
  X(PropVariantClear, decltype(&::PropVariantClear))

// User32.dll (138)
#define DV_WINAPI_LIB_USER32(X)                                          \
  X(WINNLSEnableIME, BOOL(WINAPI*)(HWND, BOOL))                          \
  X(UpdateLayeredWindow, decltype(&::UpdateLayeredWindow))               \
  X(CreateWindowExA, decltype(&::CreateWindowExA))                       \
  X(CreateWindowExW, decltype(&::CreateWindowExW))                       \
  X(DestroyWindow, decltype(&::DestroyWindow))                           \
  X(IsWindow, decltype(&::IsWindow))                                     \
  X(ShowWindow, decltype(&::ShowWindow))                                 \
  X(UpdateWindow, decltype(&::UpdateWindow))                             \
  X(BringWindowToTop, decltype(&::BringWindowToTop))                     \
  X(SetForegroundWindow, decltype(&::SetForegroundWindow))               \
  X(GetWindowThreadProcessId, decltype(&::GetWindowThreadProcessId))     \
  X(SetActiveWindow, decltype(&::SetActiveWindow))                       \
  X(GetForegroundWindow, decltype(&::GetForegroundWindow))               \
  X(GetDesktopWindow, decltype(&::GetDesktopWindow))                     \
  X(FindWindowA, decltype(&::FindWindowA))                               \
  X(FindWindowW, decltype(&::FindWindowW))                               \
  X(MoveWindow, decltype(&::MoveWindow))                                 \
  X(SetWindowPos, decltype(&::SetWindowPos))                             \
  X(GetClientRect, decltype(&::GetClientRect))                           \
  X(AdjustWindowRectEx, decltype(&::AdjustWindowRectEx))                 \
  X(GetWindowRect, decltype(&::GetWindowRect))                           \
  X(SetWindowLongA, decltype(&::SetWindowLongA))                         \
  X(SetWindowLongW, decltype(&::SetWindowLongW))                         \
  X(SetWindowLongPtrA, decltype(&::SetWindowLongPtrA))                   \
  X(SetWindowLongPtrW, decltype(&::SetWindowLongPtrW))                   \
  X(GetWindowLongA, decltype(&::GetWindowLongA))                         \
  X(GetWindowLongW, decltype(&::GetWindowLongW))                         \
  X(GetWindowLongPtrA, decltype(&::GetWindowLongPtrA))                   \
  X(GetWindowLongPtrW, decltype(&::GetWindowLongPtrW))                   \
  X(SetWindowTextA, decltype(&::SetWindowTextA))                         \
  X(SetWindowTextW, decltype(&::SetWindowTextW))                         \
  X(ClientToScreen, decltype(&::ClientToScreen))                         \
  X(EnumDisplayDevicesA, decltype(&::EnumDisplayDevicesA))               \
  X(EnumDisplayDevicesW, decltype(&::EnumDisplayDevicesW))               \
  X(ShutdownBlockReasonCreate, decltype(&::ShutdownBlockReasonCreate))   \
  X(ShutdownBlockReasonDestroy, decltype(&::ShutdownBlockReasonDestroy)) \
  X(SetTimer, decltype(&::SetTimer))                                     \
  X(PostThreadMessageA, decltype(&::PostThreadMessageA))                 \
  X(PostThreadMessageW, decltype(&::PostThreadMessageW))                 \
  X(PeekMessageA, decltype(&::PeekMessageA))                             \
  X(PeekMessageW, decltype(&::PeekMessageW))                             \
  X(GetMessageA, decltype(&::GetMessageA))                               \
  X(GetMessageW, decltype(&::GetMessageW))                               \
  X(SendMessageA, decltype(&::SendMessageA))                             \
  X(SendMessageW, decltype(&::SendMessageW))                             \
  X(PostMessageA, decltype(&::PostMessageA))                             \
  X(PostMessageW, decltype(&::PostMessageW))                             \
  X(PostQuitMessage, decltype(&::PostQuitMessage))                       \
  X(DefWindowProcA, decltype(&::DefWindowProcA))                         \
  X(DefWindowProcW, decltype(&::DefWindowProcW))                         \
  X(TranslateAcceleratorA, decltype(&::TranslateAcceleratorA))           \
  X(TranslateAcceleratorW, decltype(&::TranslateAcceleratorW))           \
  X(TranslateMessage, decltype(&::TranslateMessage))                     \
  X(DispatchMessageA, decltype(&::DispatchMessageA))                     \
  X(DispatchMessageW, decltype(&::DispatchMessageW))                     \
  X(MsgWaitForMultipleObjects, decltype(&::MsgWaitForMultipleObjects))   \
  X(GetQueueStatus, decltype(&::GetQueueStatus))                         \
  X(RegisterWindowMessageA, decltype(&::RegisterWindowMessageA))         \
  X(RegisterWindowMessageW, decltype(&::RegisterWindowMessageW))         \
  X(RegisterClassA, decltype(&::RegisterClassA))                         \
  X(RegisterClassW, decltype(&::RegisterClassW))                         \
  X(RegisterClassExA, decltype(&::RegisterClassExA))                     \
  X(RegisterClassExW, decltype(&::RegisterClassExW))                     \
  X(UnregisterClassA, decltype(&::UnregisterClassA))                     \
  X(UnregisterClassW, decltype(&::UnregisterClassW))                     \
  X(SetClassLongA, decltype(&::SetClassLongA))                           \
  X(SetClassLongW, decltype(&::SetClassLongW))                           \
  X(SetClassLongPtrA, decltype(&::SetClassLongPtrA))                     \
  X(SetClassLongPtrW, decltype(&::SetClassLongPtrW))                     \
  X(GetDC, decltype(&::GetDC))                                           \
  X(ReleaseDC, decltype(&::ReleaseDC))                                   \
  X(BeginPaint, decltype(&::BeginPaint))                                 \
  X(EndPaint, decltype(&::EndPaint))                                     \
  X(MessageBoxA, decltype(&::MessageBoxA))                               \
  X(MessageBoxW, decltype(&::MessageBoxW))                               \
  X(GetSystemMetrics, decltype(&::GetSystemMetrics))                     \
  X(ChangeDisplaySettingsA, decltype(&::ChangeDisplaySettingsA))         \
  X(ChangeDisplaySettingsW, decltype(&::ChangeDisplaySettingsW))         \
  X(ShowCursor, decltype(&::ShowCursor))                                 \
  X(SetCursorPos, decltype(&::SetCursorPos))                             \
  X(GetCursorPos, decltype(&::GetCursorPos))                             \
  X(SetCursor, decltype(&::SetCursor))                                   \
  X(LoadCursorA, decltype(&::LoadCursorA))                               \
  X(LoadCursorW, decltype(&::LoadCursorW))                               \
  X(LoadIconA, decltype(&::LoadIconA))                                   \
  X(LoadIconW, decltype(&::LoadIconW))                                   \
  X(ClipCursor, decltype(&::ClipCursor))                                 \
  X(LoadMenuA, decltype(&::LoadMenuA))                                   \
  X(LoadMenuW, decltype(&::LoadMenuW))                                   \
  X(CreateMenu, decltype(&::CreateMenu))                                 \
  X(DeleteMenu, decltype(&::DeleteMenu))                                 \
  X(DestroyMenu, decltype(&::DestroyMenu))                               \
  X(EnableMenuItem, decltype(&::EnableMenuItem))                         \
  X(GetSubMenu, decltype(&::GetSubMenu))                                 \
  X(SetMenuItemInfoA, decltype(&::SetMenuItemInfoA))                     \
  X(SetMenuItemInfoW, decltype(&::SetMenuItemInfoW))                     \
  X(GetMenuItemInfoA, decltype(&::GetMenuItemInfoA))                     \
  X(GetMenuItemInfoW, decltype(&::GetMenuItemInfoW))                     \
  X(SetMenu, decltype(&::SetMenu))                                       \
  X(DrawMenuBar, decltype(&::DrawMenuBar))                               \
  X(GetMenuItemCount, decltype(&::GetMenuItemCount))                     \
  X(InsertMenuItemA, decltype(&::InsertMenuItemA))                       \
  X(InsertMenuItemW, decltype(&::InsertMenuItemW))                       \
  X(SetWindowRgn, decltype(&::SetWindowRgn))                             \
  X(FillRect, decltype(&::FillRect))                                     \
  X(SystemParametersInfoA, decltype(&::SystemParametersInfoA))           \
  X(SystemParametersInfoW, decltype(&::SystemParametersInfoW))           \
  X(AttachThreadInput, decltype(&::AttachThreadInput))                   \
  X(UnhookWindowsHookEx, decltype(&::UnhookWindowsHookEx))               \
  X(GetKeyboardState, decltype(&::GetKeyboardState))                     \
  X(KillTimer, decltype(&::KillTimer))                                   \
  X(EnumDisplaySettingsA, decltype(&::EnumDisplaySettingsA))             \
  X(EnumDisplaySettingsW, decltype(&::EnumDisplaySettingsW))             \
  X(EnumDisplayMonitors, decltype(&::EnumDisplayMonitors))               \
  X(IsDialogMessageA, decltype(&::IsDialogMessageA))                     \
  X(IsDialogMessageW, decltype(&::IsDialogMessageW))                     \
  X(OpenClipboard, decltype(&::OpenClipboard))                           \
  X(CloseClipboard, decltype(&::CloseClipboard))                         \
  X(EmptyClipboard, decltype(&::EmptyClipboard))                         \
  X(SetClipboardData, decltype(&::SetClipboardData))                     \
  X(GetClipboardData, decltype(&::GetClipboardData))                     \
  X(IsClipboardFormatAvailable, decltype(&::IsClipboardFormatAvailable)) \
  X(CreateAcceleratorTableA, decltype(&::CreateAcceleratorTableA))       \
  X(CreateAcceleratorTableW, decltype(&::CreateAcceleratorTableW))       \
  X(DestroyAcceleratorTable, decltype(&::DestroyAcceleratorTable))       \
  X(CopyAcceleratorTableA, decltype(&::CopyAcceleratorTableA))           \
  X(CopyAcceleratorTableW, decltype(&::CopyAcceleratorTableW))           \
  X(GetMonitorInfoA, decltype(&::GetMonitorInfoA))                       \
  X(GetMonitorInfoW, decltype(&::GetMonitorInfoW))                       \
  X(CharLowerBuffA, decltype(&::CharLowerBuffA))                         \
  X(CharLowerBuffW, decltype(&::CharLowerBuffW))                         \
  X(GetRawInputDeviceList, decltype(&::GetRawInputDeviceList))           \
  X(GetRawInputDeviceInfoA, decltype(&::GetRawInputDeviceInfoA))         \
  X(CloseTouchInputHandle, decltype(&::CloseTouchInputHandle))           \
  X(GetTouchInputInfo, decltype(&::GetTouchInputInfo))                   \
  X(IsTouchWindow, decltype(&::IsTouchWindow))                           \
  X(RegisterTouchWindow, decltype(&::RegisterTouchWindow))               \
  X(UnregisterTouchWindow, decltype(&::UnregisterTouchWindow))

// gdi32.dll (39)
#define DV_WINAPI_LIB_GDI32(X)                                     \
  X(AddFontMemResourceEx, decltype(&::AddFontMemResourceEx))       \
  X(RemoveFontMemResourceEx, decltype(&::RemoveFontMemResourceEx)) \
  X(GetFontUnicodeRanges, decltype(&::GetFontUnicodeRanges))       \
  X(GetDeviceCaps, decltype(&::GetDeviceCaps))                     \
  X(EnumFontFamiliesExA, decltype(&::EnumFontFamiliesExA))         \
  X(EnumFontFamiliesExW, decltype(&::EnumFontFamiliesExW))         \
  X(CreateFontA, decltype(&::CreateFontA))                         \
  X(CreateFontW, decltype(&::CreateFontW))                         \
  X(GetTextMetricsA, decltype(&::GetTextMetricsA))                 \
  X(GetTextMetricsW, decltype(&::GetTextMetricsW))                 \
  X(GetTextExtentPoint32A, decltype(&::GetTextExtentPoint32A))     \
  X(GetTextExtentPoint32W, decltype(&::GetTextExtentPoint32W))     \
  X(GetCharacterPlacementA, decltype(&::GetCharacterPlacementA))   \
  X(GetCharacterPlacementW, decltype(&::GetCharacterPlacementW))   \
  X(GetGlyphOutlineA, decltype(&::GetGlyphOutlineA))               \
  X(GetGlyphOutlineW, decltype(&::GetGlyphOutlineW))               \
  X(TextOutA, decltype(&::TextOutA))                               \
  X(TextOutW, decltype(&::TextOutW))                               \
  X(SetTextColor, decltype(&::SetTextColor))                       \
  X(SetBkColor, decltype(&::SetBkColor))                           \
  X(SetBkMode, decltype(&::SetBkMode))                             \
  X(CreateCompatibleDC, decltype(&::CreateCompatibleDC))           \
  X(CreateDCA, decltype(&::CreateDCA))                             \
  X(CreateDCW, decltype(&::CreateDCW))                             \
  X(GetObjectA, decltype(&::GetObjectA))                           \
  X(GetObjectW, decltype(&::GetObjectW))                           \
  X(GetStockObject, decltype(&::GetStockObject))                   \
  X(SelectObject, decltype(&::SelectObject))                       \
  X(DeleteObject, decltype(&::DeleteObject))                       \
  X(DeleteDC, decltype(&::DeleteDC))                               \
  X(CreateSolidBrush, decltype(&::CreateSolidBrush))               \
  X(Rectangle, decltype(&::Rectangle))                             \
  X(BitBlt, decltype(&::BitBlt))                                   \
  X(CreateDIBSection, decltype(&::CreateDIBSection))               \
  X(StretchDIBits, decltype(&::StretchDIBits))                     \
  X(SetDIBitsToDevice, decltype(&::SetDIBitsToDevice))             \
  X(CreateRectRgn, decltype(&::CreateRectRgn))                     \
  X(CombineRgn, decltype(&::CombineRgn))                           \
  X(GetKerningPairsW, decltype(&::GetKerningPairsW))

// advapi32.dll (8)
#define DV_WINAPI_LIB_ADVAPI32(X)                    \
  X(RegOpenKeyA, decltype(&::RegOpenKeyA))           \
  X(RegOpenKeyW, decltype(&::RegOpenKeyW))           \
  X(RegEnumKeyA, decltype(&::RegEnumKeyA))           \
  X(RegEnumKeyW, decltype(&::RegEnumKeyW))           \
  X(RegOpenKeyExA, decltype(&::RegOpenKeyExA))       \
  X(RegOpenKeyExW, decltype(&::RegOpenKeyExW))       \
  X(RegQueryValueExA, decltype(&::RegQueryValueExA)) \
  X(RegQueryValueExW, decltype(&::RegQueryValueExW))

// shell32.dll (4)
#define DV_WINAPI_LIB_SHELL32(X)                 \
  X(DragQueryFileA, decltype(&::DragQueryFileA)) \
  X(DragQueryFileW, decltype(&::DragQueryFileW)) \
  X(DragFinish, decltype(&::DragFinish))         \
  X(DragAcceptFiles, decltype(&::DragAcceptFiles))

// ntdll.dll (1)
#define DV_WINAPI_LIB_NTDLL(X) X(RtlGetVersion, LONG(WINAPI*)(OSVERSIONINFOW*))

// Mfplat.dll (8)
#define DV_WINAPI_LIB_MFPLAT(X)                                                            \
  X(MFStartup, decltype(&::MFStartup))                                                     \
  X(MFShutdown, decltype(&::MFShutdown))                                                   \
  X(MFCreateMediaType, decltype(&::MFCreateMediaType))                                     \
  X(MFCreateWaveFormatExFromMFMediaType, decltype(&::MFCreateWaveFormatExFromMFMediaType)) \
  X(MFCreateAttributes, decltype(&::MFCreateAttributes))                                   \
  X(MFCreateAsyncResult, decltype(&::MFCreateAsyncResult))                                 \
  X(MFInvokeCallback, decltype(&::MFInvokeCallback))                                       \
  X(MFCreateSourceResolver, decltype(&::MFCreateSourceResolver))

// Mfreadwrite.dll (3)
#define DV_WINAPI_LIB_MFREADWRITE(X)                                                     \
  X(MFCreateSourceReaderFromURL, decltype(&::MFCreateSourceReaderFromURL))               \
  X(MFCreateSourceReaderFromByteStream, decltype(&::MFCreateSourceReaderFromByteStream)) \
  X(MFCreateSourceReaderFromMediaSource, decltype(&::MFCreateSourceReaderFromMediaSource))

// Propsys.dll (1)
#define DV_WINAPI_LIB_PROPSYS(X) X(PropVariantToInt64, decltype(&::PropVariantToInt64))

// usp10.dll (3)
#define DV_WINAPI_LIB_USP10(X)                     \
  X(ScriptItemize, decltype(&::ScriptItemize))     \
  X(ScriptShape, decltype(&::ScriptShape))         \
  X(ScriptFreeCache, decltype(&::ScriptFreeCache))

// shcore.dll (3)
#define DV_WINAPI_LIB_SHCORE(X)                                  \
  X(SetProcessDpiAwareness, decltype(&::SetProcessDpiAwareness)) \
  X(GetProcessDpiAwareness, decltype(&::GetProcessDpiAwareness)) \
  X(GetDpiForMonitor, decltype(&::GetDpiForMonitor))

// dwmapi.dll (2)
#define DV_WINAPI_LIB_DWMAPI(X)                              \
  X(DwmEnableComposition, decltype(&::DwmEnableComposition)) \
  X(DwmGetWindowAttribute, decltype(&::DwmGetWindowAttribute))

// Master list: L(file name, function list) is applied once per library. The second argument is the
// bare name of a function-like macro, which the preprocessor leaves alone until L's body puts
// parentheses after it. The order here is the lookup order, so moving a line shifts the library
// and function indexes behind it. ole32 appears twice under different case; Windows ignores case
// in module names, so both slots refer to one module, and each successful load adds a reference
// that needs its own release.
#define DV_WINAPI_LIBRARIES(L)                    \
  L("ws2_32.dll", DV_WINAPI_LIB_WS2_32)           \
  L("Imm32.dll", DV_WINAPI_LIB_IMM32)             \
  L("winmm.dll", DV_WINAPI_LIB_WINMM)             \
  L("kernel32.dll", DV_WINAPI_LIB_KERNEL32)       \
  L("ole32.dll", DV_WINAPI_LIB_OLE32)             \
  L("oleaut32.dll", DV_WINAPI_LIB_OLEAUT32)       \
  L("comctl32.dll", DV_WINAPI_LIB_COMCTL32)       \
  L("Ole32.dll", DV_WINAPI_LIB_OLE32_2)           \
  L("User32.dll", DV_WINAPI_LIB_USER32)           \
  L("gdi32.dll", DV_WINAPI_LIB_GDI32)             \
  L("advapi32.dll", DV_WINAPI_LIB_ADVAPI32)       \
  L("shell32.dll", DV_WINAPI_LIB_SHELL32)         \
  L("ntdll.dll", DV_WINAPI_LIB_NTDLL)             \
  L("Mfplat.dll", DV_WINAPI_LIB_MFPLAT)           \
  L("Mfreadwrite.dll", DV_WINAPI_LIB_MFREADWRITE) \
  L("Propsys.dll", DV_WINAPI_LIB_PROPSYS)         \
  L("usp10.dll", DV_WINAPI_LIB_USP10)             \
  L("shcore.dll", DV_WINAPI_LIB_SHCORE)           \
  L("dwmapi.dll", DV_WINAPI_LIB_DWMAPI)

// Must equal the number of L lines in DV_WINAPI_LIBRARIES, because it sizes the modules array;
// valid library indexes are 0 to 18. Adding a library means changing both places.
constexpr int kWinApiLibraryCount = 19;
// The sum of the list sizes: 24+11+15+93+7+4+1+2+138+39+8+4+1+8+3+1+3+3+2 = 367, so function
// indexes run from 0 to 366. Nothing in this header derives it from the lists, so adding or
// removing an X line means updating it by hand, along with the count noted above that list.
constexpr int kWinApiFunctionCount = 367;

// Holds the load state, the module handles and one typed pointer per listed function. An entry is
// null when its library or the function itself was not found, so code that calls an entry directly
// must test it first. The entries point into the loaded modules, so a copy kept in another
// variable becomes stale once WinApi_Release has freed the libraries.
struct WinApiTable {
  // Nonzero while the table is filled. It makes a repeated WinApi_Load return at once, and it is
  // the condition on which WinApi_EnsureLoaded does nothing.
  int loaded;
  // Decides which form the wrappers call. It is separate from the null tests because a system can
  // export a W function that does nothing, so a non-null W entry does not prove that the wide call
  // works.
  int wideFunctionsWork;
  // The position matches the library's place in the master list: slot 0 is ws2_32.dll, slot 3
  // kernel32.dll and slot 18 dwmapi.dll. The two ole32 lines fill slots 4 and 7.
  HMODULE modules[kWinApiLibraryCount];  // in load order; null when not loaded
// A type such as int(WINAPI*)() cannot simply be followed by a member name, because the declarator
// syntax wants the name inside the parentheses. std::type_identity_t turns it into an ordinary
// type name, so one pattern serves both the spelled-out pointer types and the decltype ones. The
// commas inside those types do not split the macro arguments, as they sit within parentheses.
#define DV_WINAPI_FIELD(name, type) std::type_identity_t<type> name;
// Drops the library name, which a field declaration does not need, and applies the library's list
// to the field macro. Other expansions of the master list can use the name while keeping the same
// order.
#define DV_WINAPI_LIBRARY_FIELDS(libraryName, functions) functions(DV_WINAPI_FIELD)
  // Expands in two steps to one member per listed function. The first L line calls
  // DV_WINAPI_LIB_WS2_32(DV_WINAPI_FIELD), whose first X line becomes
  // std::type_identity_t<int(WINAPI*)()> WSAGetLastError. The members therefore stand in lookup
  // order, and a function name may occur once only across the lists, since a second would
  // redeclare the member.
  DV_WINAPI_LIBRARIES(DV_WINAPI_LIBRARY_FIELDS)
#undef DV_WINAPI_LIBRARY_FIELDS
#undef DV_WINAPI_FIELD
};

// The process-wide table; read only after it was loaded.
extern WinApiTable WinApi;

// Fills the table once (later calls return 0 at once); a fresh load also declares the process
// system-DPI-aware when the system has SetProcessDpiAwareness.
int WinApi_Load();
// Frees the libraries and clears every handle and entry; 0 also when nothing was loaded.
int WinApi_Release();
// The set-up step every entry point runs first: loads the table when it is not loaded.
void WinApi_EnsureLoaded();

// Entry listing, in lookup order, for checks and diagnostics.
const char* WinApi_GetLibraryName(int libraryIndex);
// The index counts through the lists without restarting at each library. Index 0 is
// WSAGetLastError; ws2_32.dll has 24 functions, so index 24 is ImmAssociateContext, and after the
// 11 of Imm32.dll index 35 is timeSetEvent.
const char* WinApi_GetFunctionName(int functionIndex);
// Maps a function index to the library index that WinApi_GetLibraryName takes. Indexes 0 to 23
// belong to library 0, 24 to 34 to library 1 and 35 to 49 to library 2.
int WinApi_GetFunctionLibrary(int functionIndex);
// Gives the address without its type. Before calling through it, cast it back to the exact pointer
// type in the list, including WINAPI: on 32-bit x86 a wrong calling convention unbalances the
// stack. A null result means that the table has no address for that function, whether through a
// missing library, a missing export or a table that is not loaded.
void* WinApi_GetFunctionEntry(int functionIndex);

// The library loader and the name lookup the table is filled through: WinApi_LoadLibrary_PF
// (LoadLibraryA) and WinApi_GetProcAddress_PF (GetProcAddress; the library's name comes along).
HMODULE WinApi_LoadLibrary_PF(const char* libraryName);
// The module handle says where to search; the library name only identifies the library to the
// lookup, for example to a substitute that works from names instead of real module handles. The
// result is the generic FARPROC and has to be converted to the field's own type before it is
// called.
FARPROC WinApi_GetProcAddress_PF(HMODULE module, const char* libraryName, const char* functionName);
using WinApiLoadLibraryFunction = HMODULE (*)(const char* libraryName);
using WinApiGetProcFunction = FARPROC (*)(HMODULE module, const char* libraryName, const char* functionName);
// Its type matches WinApi_LoadLibrary_PF, so that function or a substitute with the same signature
// can be stored here. A change has no effect on a table that is already loaded, because
// WinApi_Load then returns at once; set it before the first load, or release the table and load it
// again.
extern WinApiLoadLibraryFunction g_WinApiLoadLibrary;
// The lookup counterpart of g_WinApiLoadLibrary. Exchange the two together when the substitute
// loader returns handles that the real GetProcAddress would not understand.
extern WinApiGetProcFunction g_WinApiGetProcAddress;

// Wide-interface wrappers: the arguments and result of the W function of the same name.
DWORD WinApi_CharLowerBuff(LPWSTR text, DWORD length);
// The device context belongs to the caller, who ends it with the table's DeleteDC; ReleaseDC is
// for contexts obtained with GetDC. Null means failure.
HDC WinApi_CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
// Failure is INVALID_HANDLE_VALUE, not null, so a plain null test would take a failed open for a
// good handle. Reading, writing and closing involve no strings and therefore have no wrapper; they
// go straight to the table's ReadFile, WriteFile and CloseHandle.
HANDLE WinApi_CreateFile(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                         DWORD creation, DWORD flags, HANDLE templateFile);
// The sign of height matters: a positive value is matched against the cell height, a negative one
// against the character height, which leaves out the internal leading. The caller owns the font
// and frees it with DeleteObject, after selecting another font into any context that still uses
// it.
HFONT WinApi_CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                        DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
// className may be a class atom carried in the low word of the pointer instead of a string, so it
// must not be read as text without checking. The window procedure already receives messages such
// as WM_CREATE during this call, before the caller has the returned handle. Null means that no
// window was made.
HWND WinApi_CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// The default handling has to be of the same kind, wide or narrow, as the registered class;
// otherwise text messages such as WM_SETTEXT are read with the wrong character size. Going through
// this wrapper and WinApi_RegisterClassEx keeps the two together, as one flag decides for both.
LRESULT WinApi_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns what the window procedure returned, which message loops normally ignore. Pass it a
// message fetched with WinApi_PeekMessage, so that fetching and dispatching use the same character
// form.
LRESULT WinApi_DispatchMessage(const MSG* message);
// The result is 32 bits wide. In a 64-bit process, pointers and handles such as the window
// procedure or the user data must be read through the table's GetWindowLongPtrW or
// GetWindowLongPtrA, or their upper half is lost. Zero can be a stored value as well as a failure.
LONG WinApi_GetWindowLong(HWND window, int index);
// Nonzero means that the message was a dialog message and has been dealt with; it must then not be
// translated or dispatched again.
BOOL WinApi_IsDialogMessage(HWND dialog, LPMSG message);
// name can be a resource number packed into the pointer, as with IDC_ARROW, so it is not always
// readable as a string. The predefined system cursors are loaded with a null instance.
HCURSOR WinApi_LoadCursor(HINSTANCE instance, LPCWSTR name);
// As with WinApi_LoadCursor, name is either a string or a packed resource number, and a null
// instance selects the predefined icons. The icon is a shared one, so the caller does not destroy
// it.
HICON WinApi_LoadIcon(HINSTANCE instance, LPCWSTR name);
// Returns at once, with zero when no message is waiting, so a frame loop can go on drawing. With
// PM_REMOVE the message leaves the queue; without it the next call sees the same one again.
// WM_QUIT arrives here as an ordinary message with a nonzero result, unlike with GetMessage, so
// the loop must test for it.
BOOL WinApi_PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Only queues the message and returns before it is handled. Anything lParam points to must
// therefore still exist when the receiver gets to it; a local variable of the sender would be gone
// by then.
BOOL WinApi_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns only after the window procedure has handled the message. Sent to a window of another
// thread, it blocks until that thread processes messages, so two threads that wait for each other
// in this way deadlock.
LRESULT WinApi_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Changes a value shared by the windows of the class and returns the previous one. value holds 32
// bits only, so in a 64-bit process handles and pointers such as the class cursor need the table's
// SetClassLongPtrW or SetClassLongPtrA.
DWORD WinApi_SetClassLong(HWND window, int index, LONG value);
// Returns the previous value, so zero may mean either failure or a previous value of zero. The
// 32-bit limit of WinApi_GetWindowLong applies here too. After a style change, cached frame data
// is refreshed by a SetWindowPos call with SWP_FRAMECHANGED.
LONG WinApi_SetWindowLong(HWND window, int index, LONG value);
// The type behind data depends on action: a BOOL, a RECT, a structure or text. Where it contains
// text, as the font names in NONCLIENTMETRICSW do, callers supply the wide form.
BOOL WinApi_SystemParametersInfo(UINT action, UINT param, PVOID data, UINT winIni);
// Nonzero means that the keystroke was turned into a command and already sent to the window; the
// loop must then skip TranslateMessage and the dispatch, or the key acts twice.
int WinApi_TranslateAccelerator(HWND window, HACCEL table, LPMSG message);
// Zero means failure. A file that is still open without FILE_SHARE_DELETE cannot be deleted, so
// close its handle first.
BOOL WinApi_DeleteFile(LPCWSTR path);
// Index 0xFFFFFFFF asks for the number of dropped files. With a null file pointer the result is
// the path length without its terminator, so the buffer needs one character more: a 12-character
// path needs fileChars 13. Free the drop with DragFinish after the last query.
UINT WinApi_DragQueryFile(HDROP drop, UINT index, LPWSTR file, UINT fileChars);
// displayDevice->cb must hold the structure size before the call. To list the devices, raise
// deviceIndex from 0 until the result is zero. A null device lists the adapters; an adapter's name
// lists its monitors.
BOOL WinApi_EnumDisplayDevices(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice,
                               DWORD flags);
// Set mode->dmSize before calling. Counting modeIndex up from 0 until the result is zero visits
// the modes; ENUM_CURRENT_SETTINGS asks for the one in use. A null device means the display of the
// calling thread.
BOOL WinApi_EnumDisplaySettings(LPCWSTR device, DWORD modeIndex, DEVMODEW* mode);
// The callback is declared with wide structures, so it reads wide face names. It stops the listing
// by returning zero, and the result of the whole call is the callback's last return value.
int WinApi_EnumFontFamiliesEx(HDC dc, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM param, DWORD flags);
// Like WinApi_CreateFile, it reports failure with INVALID_HANDLE_VALUE rather than null. The first
// match is already in findData on return, so process it before asking for the next. The handle is
// closed with the table's FindClose, not with CloseHandle.
HANDLE WinApi_FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW findData);
// Zero ends the loop both after the last match and on an error; GetLastError tells them apart,
// giving ERROR_NO_MORE_FILES at the normal end. Do not rely on the order of the names, which
// depends on the file system.
BOOL WinApi_FindNextFile(HANDLE find, LPWIN32_FIND_DATAW findData);
// A null argument matches anything, so passing null for windowName finds the first top-level
// window of the class. Child windows are not searched.
HWND WinApi_FindWindow(LPCWSTR className, LPCWSTR windowName);
// The caller sets the structure size, the array pointers and the array length in results
// beforehand. Each array must have room for the glyph count given there. Zero means failure.
DWORD WinApi_GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, LPGCP_RESULTSW results,
                                   DWORD flags);
// The size comes first and counts characters, terminator included. On success the result leaves
// the terminator out, but when the buffer is too small it is the size needed with it. For a
// 7-character path, a buffer of 8 gives 7 and a buffer of 7 gives 8, so success means a nonzero
// result below bufferChars.
DWORD WinApi_GetCurrentDirectory(DWORD bufferChars, LPWSTR buffer);
// Called twice as a rule: with a null buffer and zero bytes it returns the size needed, then it
// fills a buffer of that size. Failure is GDI_ERROR, which as a DWORD is a huge number and must be
// excluded before allocating. A size of zero can be valid, as for a space, which has no outline.
DWORD WinApi_GetGlyphOutline(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferBytes,
                             LPVOID buffer, const MAT2* matrix);
// info->cbSize and fMask must be set first. When the item's text is asked for, dwTypeData points
// to the caller's wide buffer and cch gives its capacity in characters on entry and the text
// length on return.
BOOL WinApi_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
// A null name gives the module of the running program. The call adds no reference, so its result
// must not be passed to FreeLibrary, and null for a named module means that it is not loaded in
// this process.
HMODULE WinApi_GetModuleHandle(LPCWSTR moduleName);
// info->cbSize tells which structure the pointer leads to. With the size of MONITORINFOEXW a
// device name is written behind the basic fields, so the size must match the memory really
// provided.
BOOL WinApi_GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info);
// With unique 0 the system picks a free name and creates an empty file, which the caller must
// later delete. With another value it only composes the name, without checking that it is free.
// tempFile must have room for MAX_PATH characters.
UINT WinApi_GetTempFileName(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFile);
// Uses the same size and result rules as WinApi_GetCurrentDirectory. The path ends in a backslash,
// so a file name can be appended directly. The folder is not checked for existence.
DWORD WinApi_GetTempPath(DWORD bufferChars, LPWSTR buffer);
// count is a number of UTF-16 units, not bytes, and text needs no terminator. The measure depends
// on the font selected into dc, so select the font first.
BOOL WinApi_GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, LPSIZE size);
// Describes the font currently selected into dc. Character fields such as tmFirstChar and
// tmDefaultChar are wide in this structure, while in the narrow one they are single bytes.
BOOL WinApi_GetTextMetrics(HDC dc, LPTEXTMETRICW metrics);
// version->dwOSVersionInfoSize must be set first, or the call fails. From Windows 8.1 on, the
// answer is capped by what the program's manifest declares; the table's RtlGetVersion entry is not
// limited in that way.
BOOL WinApi_GetVersionEx(LPOSVERSIONINFOW version);
// Returns the identifier of the button pressed, such as IDOK, and zero when no box could be shown.
// The call runs its own message loop, so window procedures of this thread can be entered before it
// returns.
int WinApi_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The box's narrow form, for systems whose wide functions do nothing: text and caption converted
// as every wrapper converts its strings; 0, and no box, when a conversion buffer cannot be had.
int WinApi_MessageBoxNarrow(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Produces no result and no line break, so the caller ends the text with one where separate lines
// are wanted.
void WinApi_OutputDebugString(LPCWSTR text);
// The registry functions return an error code, where 0 (ERROR_SUCCESS) means success, the reverse
// of the BOOL wrappers. Raise index from 0 until ERROR_NO_MORE_ITEMS. nameChars counts characters
// including the terminator.
LONG WinApi_RegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD nameChars);
// 0 means success. With a null or empty subKey, result receives the same handle as key instead of
// a newly opened one.
LONG WinApi_RegOpenKey(HKEY key, LPCWSTR subKey, PHKEY result);
// Unlike WinApi_RegOpenKey, it lets the caller ask for no more rights than it needs: KEY_READ
// succeeds on keys where a request to write would be refused.
LONG WinApi_RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// dataBytes counts bytes, holding the capacity on entry and the stored size on return: the text
// "abc" with its terminator takes 8 bytes in wide form. A null data pointer asks for the size
// alone. ERROR_MORE_DATA means that the buffer was too small. Stored text need not end in a
// terminator, so the reader must add one or respect the size.
LONG WinApi_RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD dataBytes);
// cbSize must be filled in beforehand. Whether the wide or the narrow function registers the class
// decides the form in which its windows receive characters and text. Zero means failure, for
// instance when the class name is already registered for the same module.
ATOM WinApi_RegisterClassEx(const WNDCLASSEXW* windowClass);
// The current directory belongs to the whole process, so a change also affects relative paths used
// by other threads.
BOOL WinApi_SetCurrentDirectory(LPCWSTR path);
// For a window of this process it works by sending WM_SETTEXT, so the window procedure runs before
// the call returns.
BOOL WinApi_SetWindowText(HWND window, LPCWSTR text);
// As in WinApi_TextOut's measuring counterpart, count is in UTF-16 units and no terminator is
// required. Font, colours and background mode come from dc and must be set before the call.
BOOL WinApi_TextOut(HDC dc, int x, int y, LPCWSTR text, int count);
// Fails while a window of the class still exists, so destroy the windows first. className can be
// the atom that WinApi_RegisterClassEx returned.
BOOL WinApi_UnregisterClass(LPCWSTR className, HINSTANCE instance);
// typeMask names the fields of version to test, and conditionMask, built with VerSetConditionMask,
// says how to compare each of them. Zero means failure or an unmet condition; GetLastError gives
// ERROR_OLD_WIN_VERSION in the second case.
BOOL WinApi_VerifyVersionInfo(LPOSVERSIONINFOEXW version, DWORD typeMask, DWORDLONG conditionMask);

// Wide string functions for the movie-filter code.
int WinApi_lstrcmpW(LPCWSTR a, LPCWSTR b);
// There is no size argument, so dest must have room for the whole of src and its terminator. Use
// the variant with maxChars when the source length is not known.
LPWSTR WinApi_lstrcpyW(LPWSTR dest, LPCWSTR src);
// As in the Windows function it is named after, maxChars includes the terminator, so at most
// maxChars - 1 characters are copied: "movie" with maxChars 4 gives "mov". Longer text is cut
// without notice.
LPWSTR WinApi_lstrcpynW(LPWSTR dest, LPCWSTR src, int maxChars);
// The length is in UTF-16 units without the terminator. To size a buffer in bytes, add 1 and
// multiply by sizeof(WCHAR): a length of 5 needs 12 bytes.
int WinApi_lstrlenW(LPCWSTR text);

// CoCreateInstance; a loader thread (its asynchronous-loading data, or null for a direct call)
// has the object created on the main thread and waits for the result.
HRESULT WinApi_CreateComObject(REFCLSID classId, LPUNKNOWN outer, DWORD classContext, REFIID interfaceId,
                               LPVOID* result, void* loaderThread);
// The main-thread side: unpacks the ids and calls CoCreateInstance.
struct MainThreadRequest;
// Because the loader thread waits for the result, the main thread must keep serving its requests;
// if it waited for the loader instead, neither would continue. CoCreateInstance runs here under
// the main thread's COM initialisation rather than the loader's. The request type is only
// declared, so this header does not depend on its layout.
int WinApi_CreateComObjectOnMain(MainThreadRequest* request);

}  // namespace DiVod
