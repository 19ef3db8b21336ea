// Works the windows of one program for whole-program tests, as a user would:
//   window_helper PROGRAM COMMAND ...
// PROGRAM is the full Windows path of the program's file (a test's own copy of Game.exe in its own
// folder): only top-level windows of processes running that file are seen, so tests running
// side by side in one Wine session never answer, read or close each other's windows.
//   answer COUNT TIMEOUT_MS
//     answers up to COUNT message boxes (dialog class "#32770") one after another, each awaited
//     for at most TIMEOUT_MS: prints "BOX <caption>\t<text>" (UTF-8, line breaks as "\n") and
//     presses the box's default button. Ends when a box does not come in time.
//   wait CLASS_PART TIMEOUT_MS
//     waits for a top-level window whose class name holds CLASS_PART.
//   close CLASS_PART WAIT_MS TIMEOUT_MS [OUT.ppm]
//     waits for a top-level window whose class name holds CLASS_PART, lets it run WAIT_MS,
//     optionally saves its client area (read with GDI) as a binary PPM once two reads half a
//     second apart agree and show more than one colour (the game has drawn a steady picture;
//     at most 40 reads), then posts WM_CLOSE.
//   info CLASS_PART TIMEOUT_MS [OUT.ppm]
//     waits for a top-level window whose class name holds CLASS_PART and prints
//     "INFO <client width> <client height>\t<title>" (UTF-8); optionally saves its client area as
//     close does.
//   shot CLASS_PART TIMEOUT_MS OUT.ppm
//     waits for a top-level window whose class name holds CLASS_PART and saves its client area at
//     once, without waiting for a steady picture (a movie never holds still).
//   place CLASS_PART TIMEOUT_MS [X Y]
//     waits for a top-level window whose class name holds CLASS_PART, moves it (keeping its size)
//     so that its top-left corner lies at (X, Y) on the desktop when they are given, and prints
//     "PLACE <left> <top> <width> <height>" of its window rectangle.
//   poke CLASS_PART TIMEOUT_MS FOR_MS
//     waits for a top-level window whose class name holds CLASS_PART, then sends it a message that
//     does nothing (WM_NULL) every 20 ms for FOR_MS, as a desktop's traffic keeps a waiting thread
//     busy; prints "POKED <count answered>".
//   answers CLASS_PART TIMEOUT_MS COUNT
//     waits for a top-level window whose class name holds CLASS_PART, then sends it COUNT
//     messages that do nothing (WM_NULL), each once the one before was answered: its thread has
//     processed its messages that often since (a game busy with a file answers once it is done,
//     however long that takes); prints "ANSWERED <count>" (fewer when the window went).
// Exit code 0 when the asked work was done, 1 when the window or box never came or the picture
// could not be saved: then a line "FAILED <step>: <why>" names the step and what was seen.
// A saved picture is told by a line "SAVED <width> <height>", so a helper that ended without
// finishing (its Wine session ended under it, which gives exit code 0) shows by its absence.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct Search {
  std::wstring program;
  std::wstring classPart;
  HWND found = nullptr;
};

// Whether the window belongs to a process running the program's file.
bool OfTheProgram(HWND window, const std::wstring& program) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const BOOL named = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  return named && CompareStringOrdinal(path, static_cast<int>(size), program.c_str(),
                                       static_cast<int>(program.size()), TRUE) == CSTR_EQUAL;
}

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
  Search& search = *reinterpret_cast<Search*>(parameter);
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t className[256] = {};
  GetClassNameW(window, className, 256);
  if (std::wstring(className).find(search.classPart) != std::wstring::npos && OfTheProgram(window, search.program)) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForWindow(Search search, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    search.found = nullptr;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(50);
  }
  return nullptr;
}

// What the program has at the moment, for a failure report: its top-level windows with class,
// visibility and client size, or that it has none.
std::string ProgramWindows(const std::wstring& program) {
  struct Listing {
    const std::wstring* program;
    std::string text;
  } listing{&program, std::string()};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        Listing& seen = *reinterpret_cast<Listing*>(parameter);
        if (!OfTheProgram(window, *seen.program)) return TRUE;
        wchar_t className[256] = {};
        GetClassNameW(window, className, 256);
        RECT client = {};
        GetClientRect(window, &client);
        char line[160];
        std::snprintf(line, sizeof line, "; \"%s\" %s%s %ldx%ld", Utf8(className).c_str(),
                      IsWindowVisible(window) ? "shown" : "hidden", IsIconic(window) ? " minimised" : "",
                      client.right, client.bottom);
        seen.text += line;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&listing));
  return listing.text.empty() ? "; the program has no top-level window" : listing.text;
}

int Failed(const char* step, const std::string& why) {
  std::printf("FAILED %s: %s\n", step, why.c_str());
  std::fflush(stdout);
  return 1;
}

int NoWindow(const std::wstring& program, const std::wstring& classPart, DWORD timeoutMs) {
  return Failed("wait", "no shown top-level window of class \"" + Utf8(classPart) + "\" in " +
                            std::to_string(timeoutMs) + " ms" + ProgramWindows(program));
}

// The box's text: its static control (id 0xFFFF), else the first static child.
std::wstring BoxText(HWND box) {
  HWND text = GetDlgItem(box, 0xFFFF);
  if (text == nullptr) text = FindWindowExW(box, nullptr, L"Static", nullptr);
  return text != nullptr ? WindowText(text) : std::wstring();
}

int Answer(const std::wstring& program, int count, DWORD timeoutMs) {
  Search search{program, L"#32770"};
  for (int answered = 0; answered < count; ++answered) {
    HWND box = WaitForWindow(search, timeoutMs);
    if (box == nullptr) return answered > 0 ? 0 : NoWindow(program, search.classPart, timeoutMs);
    // Answered from the box's own message loop, which runs once the box has set up its controls
    // and their texts.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result);
    std::printf("BOX %s\t%s\n", Escaped(Utf8(WindowText(box))).c_str(), Escaped(Utf8(BoxText(box))).c_str());
    std::fflush(stdout);
    const LRESULT defaultId = SendMessageW(box, DM_GETDEFID, 0, 0);
    const int id = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : IDOK;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
    const DWORD start = GetTickCount();
    while (IsWindow(box) && GetTickCount() - start < timeoutMs) Sleep(50);
  }
  return 0;
}

struct ClientPixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

ClientPixels ReadClient(HWND window) {
  ClientPixels out;
  RECT client = {};
  GetClientRect(window, &client);
  out.width = client.right;
  out.height = client.bottom;
  if (out.width <= 0 || out.height <= 0) return out;
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = out.width;
  info.bmiHeader.biHeight = -out.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, out.width, out.height, source, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* pixels = static_cast<const unsigned char*>(bits);
  const size_t count = static_cast<size_t>(out.width) * out.height;
  out.rgb.resize(count * 3);
  for (size_t i = 0; i < count; ++i) {
    out.rgb[i * 3] = pixels[i * 4 + 2];
    out.rgb[i * 3 + 1] = pixels[i * 4 + 1];
    out.rgb[i * 3 + 2] = pixels[i * 4];
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return out;
}

bool OneColour(const ClientPixels& pixels) {
  for (size_t i = 3; i < pixels.rgb.size(); ++i)
    if (pixels.rgb[i] != pixels.rgb[i % 3]) return false;
  return true;
}

int SavePpm(const ClientPixels& pixels, const char* path) {
  if (pixels.rgb.empty()) return Failed("read", "the client area is empty");
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return Failed("write", std::string("cannot open ") + path);
  std::fprintf(file, "P6\n%d %d\n255\n", pixels.width, pixels.height);
  const size_t written = std::fwrite(pixels.rgb.data(), 1, pixels.rgb.size(), file);
  if (std::fclose(file) != 0 || written != pixels.rgb.size())
    return Failed("write", std::string("cannot write ") + path);
  std::printf("SAVED %d %d\n", pixels.width, pixels.height);
  std::fflush(stdout);
  return 0;
}

// Above every other window of the session, so the screen read shows this window alone; a
// minimised window is restored first, since it has no client area to read.
void BringToTop(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// Reads the client area until two reads half a second apart agree and show more than one colour
// (at most 40 reads), and saves the last read. A window destroyed meanwhile (a screen-mode change
// makes the game's window anew) is looked for again, and an empty read (a window between its
// creation and its first size) is read again.
int SaveSteadyClient(const Search& search, HWND& window, DWORD timeoutMs, const char* path) {
  ClientPixels last = ReadClient(window);
  for (int read = 0; read < 40; ++read) {
    Sleep(500);
    if (!IsWindow(window) || !IsWindowVisible(window)) {
      window = WaitForWindow(search, timeoutMs);
      if (window == nullptr) return NoWindow(search.program, search.classPart, timeoutMs);
      BringToTop(window);
      last = ClientPixels();
    }
    ClientPixels next = ReadClient(window);
    const bool steady = next.rgb == last.rgb && !next.rgb.empty() && !OneColour(next);
    last = std::move(next);
    if (steady) break;
  }
  if (last.rgb.empty())
    return Failed("read", "the client area stayed empty for 20 s" + ProgramWindows(search.program));
  return SavePpm(last, path);
}

int Shot(const std::wstring& program, const std::wstring& classPart, DWORD timeoutMs, const char* out) {
  Search search{program, classPart};
  HWND window = WaitForWindow(search, timeoutMs);
  if (window == nullptr) return NoWindow(program, classPart, timeoutMs);
  BringToTop(window);
  return SavePpm(ReadClient(window), out);
}

int Close(const std::wstring& program, const std::wstring& classPart, DWORD waitMs, DWORD timeoutMs, const char* out) {
  Search search{program, classPart};
  HWND window = WaitForWindow(search, timeoutMs);
  if (window == nullptr) return NoWindow(program, classPart, timeoutMs);
  Sleep(waitMs);
  if (out != nullptr) {
    BringToTop(window);
    if (SaveSteadyClient(search, window, timeoutMs, out) != 0) return 1;
  } else if (!IsWindow(window)) {
    window = WaitForWindow(search, timeoutMs);
    if (window == nullptr) return NoWindow(program, classPart, timeoutMs);
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  std::printf("CLOSED\n");
  return 0;
}

int Info(const std::wstring& program, const std::wstring& classPart, DWORD timeoutMs, const char* out) {
  Search search{program, classPart};
  HWND window = WaitForWindow(search, timeoutMs);
  if (window == nullptr) return NoWindow(program, classPart, timeoutMs);
  if (out != nullptr) {
    BringToTop(window);
    if (SaveSteadyClient(search, window, timeoutMs, out) != 0) return 1;
  }
  RECT client = {};
  GetClientRect(window, &client);
  std::printf("INFO %ld %ld\t%s\n", client.right, client.bottom, Utf8(WindowText(window)).c_str());
  return 0;
}

int Place(const std::wstring& program, const std::wstring& classPart, DWORD timeoutMs, const POINT* to) {
  HWND window = WaitForWindow(Search{program, classPart}, timeoutMs);
  if (window == nullptr) return NoWindow(program, classPart, timeoutMs);
  if (to != nullptr && !SetWindowPos(window, nullptr, to->x, to->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return Failed("place", "SetWindowPos failed: " + std::to_string(GetLastError()));
  RECT rect = {};
  GetWindowRect(window, &rect);
  std::printf("PLACE %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  return 0;
}

int Poke(const std::wstring& program, const std::wstring& classPart, DWORD timeoutMs, DWORD forMs) {
  HWND window = WaitForWindow(Search{program, classPart}, timeoutMs);
  if (window == nullptr) return NoWindow(program, classPart, timeoutMs);
  int answered = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < forMs && IsWindow(window)) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0) ++answered;
    Sleep(20);
  }
  std::printf("POKED %d\n", answered);
  return 0;
}

int Answers(const std::wstring& program, const std::wstring& classPart, DWORD timeoutMs, int count) {
  HWND window = WaitForWindow(Search{program, classPart}, timeoutMs);
  if (window == nullptr) return NoWindow(program, classPart, timeoutMs);
  int answered = 0;
  for (DWORD_PTR result = 0; answered < count; ++answered) {
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) == 0) break;
  }
  std::printf("ANSWERED %d\n", answered);
  return answered == count ? 0 : Failed("answers", "the window answered " + std::to_string(answered) + " of " +
                                                       std::to_string(count) + " messages");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The program, then the command (word[0]) and its arguments (word[1] on).
  const std::wstring program = argc >= 2 ? argv[1] : L"";
  wchar_t** word = argv + 2;
  const int words = argc - 2;
  const std::wstring command = words >= 1 ? word[0] : L"";
  if (words >= 3 && command == L"answer") return Answer(program, _wtoi(word[1]), static_cast<DWORD>(_wtoi(word[2])));
  if (words >= 3 && command == L"wait") {
    const DWORD timeoutMs = static_cast<DWORD>(_wtoi(word[2]));
    return WaitForWindow(Search{program, word[1]}, timeoutMs) != nullptr ? 0 : NoWindow(program, word[1], timeoutMs);
  }
  if (words >= 4 && command == L"close") {
    const std::string out = words >= 5 ? Utf8(word[4]) : std::string();
    return Close(program, word[1], static_cast<DWORD>(_wtoi(word[2])), static_cast<DWORD>(_wtoi(word[3])),
                 out.empty() ? nullptr : out.c_str());
  }
  if (words >= 3 && command == L"info") {
    const std::string out = words >= 4 ? Utf8(word[3]) : std::string();
    return Info(program, word[1], static_cast<DWORD>(_wtoi(word[2])), out.empty() ? nullptr : out.c_str());
  }
  if (words >= 4 && command == L"shot")
    return Shot(program, word[1], static_cast<DWORD>(_wtoi(word[2])), Utf8(word[3]).c_str());
  if (words >= 3 && command == L"place") {
    const POINT to{words >= 5 ? _wtoi(word[3]) : 0, words >= 5 ? _wtoi(word[4]) : 0};
    return Place(program, word[1], static_cast<DWORD>(_wtoi(word[2])), words >= 5 ? &to : nullptr);
  }
  if (words >= 4 && command == L"answers")
    return Answers(program, word[1], static_cast<DWORD>(_wtoi(word[2])), _wtoi(word[3]));
  if (words >= 4 && command == L"poke")
    return Poke(program, word[1], static_cast<DWORD>(_wtoi(word[2])), static_cast<DWORD>(_wtoi(word[3])));
  std::fprintf(stderr, "usage: window_helper PROGRAM answer COUNT TIMEOUT_MS | wait CLASS_PART TIMEOUT_MS | close CLASS_PART WAIT_MS TIMEOUT_MS [OUT] | info CLASS_PART TIMEOUT_MS [OUT] | shot CLASS_PART TIMEOUT_MS OUT | place CLASS_PART TIMEOUT_MS [X Y] | poke CLASS_PART TIMEOUT_MS FOR_MS | answers CLASS_PART TIMEOUT_MS COUNT\n");
  return 2;
}
