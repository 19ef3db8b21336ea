/* The debugger Wine starts for a program that crashes in the project's Wine prefixes (see
   tools/wine-prefix.reg):  game-crash-report PID EVENT
   Runs Wine's debugger on the crashed process with the backtrace of each of its threads, the main
   thread's first, after the fault and the faulting thread's backtrace that it writes by itself;
   then the process is ended. Wine's own "winedbg --auto" writes the faulting thread's alone, and
   whether a crash lies wholly inside Wine is told from every thread (tools/test_tries.py).
   tools/wine-session.sh builds it into each prefix's Windows folder. */
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

typedef struct {
  DWORD id;
  ULONGLONG made;
} ThreadRecord;

static int by_creation(const void *left, const void *right) {
  const ThreadRecord *a = left, *b = right;
  return a->made < b->made ? -1 : a->made > b->made;
}

/* The threads of the process, the earliest made (the main thread) first; their count. */
static size_t process_threads(DWORD process, ThreadRecord **threads) {
  size_t count = 0, room = 0;
  *threads = NULL;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) continue;
    if (count == room) {
      room = room ? room * 2 : 16;
      ThreadRecord *grown = realloc(*threads, room * sizeof **threads);
      if (!grown) break;
      *threads = grown;
    }
    FILETIME made = {0, 0}, ended, kernel, user;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread) {
      GetThreadTimes(thread, &made, &ended, &kernel, &user);
      CloseHandle(thread);
    }
    (*threads)[count].id = entry.th32ThreadID;
    (*threads)[count].made = ((ULONGLONG)made.dwHighDateTime << 32) | made.dwLowDateTime;
    count++;
  }
  CloseHandle(snapshot);
  qsort(*threads, count, sizeof **threads, by_creation);
  return count;
}

/* A handle of this process, inheritable, to the standard error of the process; INVALID_HANDLE_VALUE
   when it has none. The handle is read from its process parameters (at 0x30 on 64-bit Windows). */
static HANDLE program_error(DWORD process) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  HANDLE program = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process);
  if (!program) return copy;
  PROCESS_BASIC_INFORMATION basic;
  ULONG size;
  PVOID parameters;
  HANDLE error;
  SIZE_T read;
  if (NtQueryInformationProcess(program, ProcessBasicInformation, &basic, sizeof basic, &size) == 0 &&
      ReadProcessMemory(program, (const char *)basic.PebBaseAddress + 0x20, &parameters, sizeof parameters, &read) &&
      ReadProcessMemory(program, (const char *)parameters + 0x30, &error, sizeof error, &read) && error &&
      !DuplicateHandle(program, error, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    copy = INVALID_HANDLE_VALUE;
  CloseHandle(program);
  return copy;
}

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: game-crash-report PID EVENT\n");
    return 2;
  }
  ThreadRecord *threads;
  size_t count = process_threads(wcstoul(argv[1], NULL, 10), &threads);
  wchar_t folder[MAX_PATH], commands[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"crs", 0, commands)) return 1;
  FILE *file = _wfopen(commands, L"w");
  if (!file) return 1;
  fprintf(file, "echo ---- every thread of the crashed process:\n");
  for (size_t index = 0; index < count; index++)
    fprintf(file, "echo ---- thread 0x%04lx%s\nbt 0x%lx\n", threads[index].id,
            index == 0 ? " (the main thread)" : "", threads[index].id);
  fprintf(file, "kill\nquit\n");
  fclose(file);
  free(threads);

  /* The event is the crashed process's, inherited: the debugger sets it once it has attached. */
  wchar_t command[3 * MAX_PATH];
  swprintf(command, sizeof command / sizeof *command, L"winedbg --file \"%ls\" %ls %ls", commands, argv[1], argv[2]);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  /* The report goes where the crashed program's own output goes, its standard error: a program
     without a console, as the player is, leaves the debugger Wine starts for it without one. */
  HANDLE output = program_error(wcstoul(argv[1], NULL, 10));
  if (output != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION debugger;
  DWORD status = 1;
  if (CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &debugger)) {
    WaitForSingleObject(debugger.hProcess, INFINITE);
    GetExitCodeProcess(debugger.hProcess, &status);
    CloseHandle(debugger.hThread);
    CloseHandle(debugger.hProcess);
  }
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  DeleteFileW(commands);
  return (int)status;
}
