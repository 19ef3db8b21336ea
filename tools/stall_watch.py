"""Watches a game running under Wine and, when it stops, writes where every thread of it stands:
    python3 tools/stall_watch.py PID PROGRAM.exe SECONDS
PID is the Linux process of the game (Wine runs a Windows process as one Linux process, whose
first thread is the program's main thread), PROGRAM.exe its file. A game draws its frames on the
main thread, which runs for some processor time every frame; a main thread that has run for none
in SECONDS draws nothing (a game that stopped in a wait, as a dead lock or a modal box leaves it).
Then Wine's debugger attaches to the program (found among the session's processes by its file)
and writes the backtrace of each of its threads, the main thread's first, each frame of the
program named by the program's own symbol table (the build keeps it; Wine's debugger reads only
debug information). The command ends when the game ends, or after the one report. It runs in the
game's Wine environment (WINEPREFIX and the rest, as tools/wine-env.sh sets them).

Library use: watch(pid, program, seconds, out) and thread_stacks(program)."""
import bisect
import os
import re
import subprocess
import sys
import tempfile
import time

WINE = os.environ.get("GAME_WINE", "/usr/lib/wine/wine64")
NM = "x86_64-w64-mingw32-nm"
OBJDUMP = "x86_64-w64-mingw32-objdump"
# A frame of the debugger's backtrace in a module without debug information.
BARE_FRAME = re.compile(r"^(\s*(?:=>)?[0-9]+ 0x[0-9a-fA-F]+) in ([^ ]+) \(\+0x([0-9a-fA-F]+)\)(.*)$")


def main_thread_run_time(pid):
    """Nanoseconds the process's main thread has run for; None once it has ended (a process that
    ended and is not yet reaped keeps its last figure)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] in "ZX":
                return None
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as stat:
            return int(stat.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def debugger(commands, timeout=120):
    """The output of Wine's debugger running the commands (one a line) from a file."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as script:
        script.write("\n".join(commands + ["quit", ""]))
    try:
        return subprocess.run([WINE, "winedbg", "--file", script.name], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=timeout).stdout
    except subprocess.TimeoutExpired as expired:
        return (expired.stdout or b"").decode("utf-8", "replace") if isinstance(expired.stdout, bytes) \
            else (expired.stdout or "")
    finally:
        os.remove(script.name)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def program_threads(program):
    """(Windows process id, its thread ids in the debugger's order, the main thread first) of the
    process running the program's file; None when none does."""
    name = os.path.basename(program).lower()
    listed = debugger(["info process"])
    candidates = [match.group(1) for match in re.finditer(r"^[ =]*([0-9a-fA-F]{8}) +[0-9]+ +(?:\\_ )*'([^']*)'",
                                                          listed, re.M) if match.group(2).lower() == name]
    wanted = windows_path(program).lower()
    for process in candidates:
        shown = debugger(["attach 0x%s" % process, "info thread", "detach"])
        threads, inside = [], False
        for line in shown.splitlines():
            if re.match(r"^[0-9a-fA-F]{8} ", line):
                inside = "(D)" in line and line.split("(D)", 1)[1].strip().lower() == wanted
            elif inside and line.startswith("\t"):
                thread = line.split()[0]
                # The debugger's own thread, made to stop the process, is marked "<==".
                if "<==" not in line:
                    threads.append(thread)
        if threads:
            return process, threads
    return None


class Symbols:
    """The program's functions by address, from its symbol table."""

    def __init__(self, program):
        self.addresses, self.names, self.base = [], [], 0
        try:
            headers = subprocess.run([OBJDUMP, "-p", program], capture_output=True, text=True, timeout=60).stdout
            table = subprocess.run([NM, "--demangle", "--defined-only", program], capture_output=True, text=True,
                                   errors="replace", timeout=120).stdout
        except (OSError, subprocess.TimeoutExpired):
            return
        base = re.search(r"^ImageBase\s+([0-9a-fA-F]+)", headers, re.M)
        self.base = int(base.group(1), 16) if base else 0
        symbols = []
        for line in table.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "Tt":
                symbols.append((int(parts[0], 16), parts[2]))
        symbols.sort()
        self.addresses = [address for address, _ in symbols]
        self.names = [name for _, name in symbols]

    def name(self, offset):
        """"function+0xN" of an offset into the program's image; None where no function lies."""
        address = self.base + offset
        index = bisect.bisect_right(self.addresses, address) - 1
        if index < 0:
            return None
        return "%s+0x%x" % (self.names[index], address - self.addresses[index])


def named_frames(backtrace, program, symbols):
    """The debugger's backtrace with each bare frame of the program given its function's name."""
    module = os.path.splitext(os.path.basename(program))[0].lower()
    lines = []
    for line in backtrace.splitlines():
        match = BARE_FRAME.match(line)
        if match and match.group(2).lower() == module:
            name = symbols.name(int(match.group(3), 16))
            if name:
                line = "%s %s in %s (+0x%s)%s" % (match.group(1), name, match.group(2), match.group(3),
                                                  match.group(4))
        lines.append(line)
    return "\n".join(lines)


def thread_stacks(program):
    """The backtrace of every thread of the process running the program, the main thread's first,
    as text; a line saying why when the debugger could not give them."""
    found = program_threads(program)
    if found is None:
        return "no process of %s found in the Wine session" % program
    process, threads = found
    commands = ["attach 0x%s" % process]
    for thread in threads:
        commands += ["echo ---- thread 0x%s%s" % (thread, " (the main thread)" if thread == threads[0] else ""),
                     "bt 0x%s" % thread]
    output = debugger(commands + ["detach"])
    return named_frames(output, program, Symbols(program))


def watch(pid, program, seconds, out=sys.stderr, poll=0.5):
    """Watches the game until it ends; when its main thread has run for no processor time in
    seconds, writes every thread's stack to out once and returns True. False when the game
    ended without that."""
    last = main_thread_run_time(pid)
    changed = time.monotonic()
    while last is not None:
        time.sleep(poll)
        now = main_thread_run_time(pid)
        if now is None:
            return False
        if now != last:
            last, changed = now, time.monotonic()
        elif time.monotonic() - changed >= seconds:
            out.write("stall-watch: the main thread of %s (process %d) has run for no processor time in %d s; "
                      "its threads stand at:\n%s\n" % (program, pid, seconds, thread_stacks(program)))
            out.flush()
            return True
    return False


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        return 2
    watch(int(arguments[0]), arguments[1], float(arguments[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
