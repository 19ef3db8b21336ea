"""Watches a game running under Wine and, when it stops, writes where every thread of it stands:
    python3 tools/stall_watch.py PID PROGRAM.exe SECONDS
PID is the Linux process of the game (Wine runs a Windows process as one Linux process, whose
first thread is the program's main thread), PROGRAM.exe its file. The player counts the frames it
hands to the display in a variable of its own (DiVod::g_ScreenFramesShown); the watch reads it from
the process's memory, at the address the program's symbols give it in the image as Wine mapped it.
The shipped player has no symbol table: its link writes its symbols into the program's map
(Game.map beside the built Game.exe), which the watch takes from beside the program or, for a copy
of it, from the build folders (GAME_BUILD_DIR, build/test, build/play) whose map has the program's
sections; a program with a symbol table of its own (a test program) is read from that. A game that
has shown no new frame in SECONDS has stopped for its player: in a dead lock, a wait that never
ends, a loop that never returns or a modal box. A program without the count (or before its image is
mapped) is watched by its main thread's processor time instead: none in SECONDS means it waits and
draws nothing.
Then Wine's debugger attaches to the program (found among the session's processes by its file)
and writes the backtrace of each of its threads, the main thread's first, each frame of the
program named from the program's symbols (Wine's debugger reads only debug information). The
report says how much processor time the main thread ran for meanwhile (none: it is blocked; some:
it spins or waits in a loop). The command ends when the game ends, or after the one report. It runs
in the game's Wine environment (WINEPREFIX and the rest, as tools/wine-env.sh sets them).

Library use: watch(pid, program, seconds, out), report_unended(pid, program, seconds, out),
FrameCount(pid, program) and thread_stacks(program, pid)."""
import bisect
import os
import re
import subprocess
import struct
import sys
import tempfile
import time

WINE = os.environ.get("GAME_WINE", "/usr/lib/wine/wine64")
NM = "x86_64-w64-mingw32-nm"
DEMANGLE = "x86_64-w64-mingw32-c++filt"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A frame of the debugger's backtrace in a module without debug information.
BARE_FRAME = re.compile(r"^(\s*(?:=>)?[0-9]+ 0x[0-9a-fA-F]+) in ([^ ]+) \(\+0x([0-9a-fA-F]+)\)(.*)$")
# The player's count of frames shown, by its name among its symbols (DiVod::g_ScreenFramesShown).
FRAME_COUNT_SYMBOL = "_ZN5DiVod19g_ScreenFramesShownE"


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


def pe_sections(data):
    """(PE header offset, [(name, virtual address, virtual size, table entry offset)]) of a
    program's bytes; None when they are no PE image."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        return None
    count, optional = struct.unpack_from("<H", data, header + 6)[0], struct.unpack_from("<H", data, header + 20)[0]
    table = header + 24 + optional
    sections = []
    for index in range(count):
        entry = table + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("latin-1")
        size, address = struct.unpack_from("<II", data, entry + 8)
        sections.append((name, address, size, entry))
    return header, sections


def read_map(path):
    """(sections {name: (address, size)}, symbols [(address, mangled name, section)]) of a link map
    as LLVM's linker writes it (addresses relative to the image's start); None when it cannot be read."""
    sections, symbols, section = {}, [], None
    try:
        with open(path, errors="replace") as stream:
            for line in stream:
                match = re.match(r"^([0-9a-fA-F]+) ([0-9a-fA-F]+) +[0-9]+ (.*)$", line.rstrip("\n"))
                if not match:
                    continue
                address, size, rest = int(match.group(1), 16), int(match.group(2), 16), match.group(3)
                if rest.startswith(" " * 16):
                    symbols.append((address, rest.strip(), section))
                elif not rest.startswith(" "):
                    section = rest.strip()
                    sections[section] = (address, size)
    except OSError:
        return None
    return sections, symbols


def program_map(program):
    """The symbols of the link map made with the program: the map beside it (its name with .map),
    else the map of that name in a build folder whose sections are the program's (a copy of the
    build's program in a game folder); None when none is found."""
    try:
        with open(program, "rb") as file:
            found = pe_sections(file.read())
    except (OSError, struct.error):
        return None
    if found is None:
        return None
    wanted = {name: (address, size) for name, address, size, _ in found[1]}
    name = os.path.splitext(os.path.basename(program))[0] + ".map"
    folders = [os.path.dirname(os.path.abspath(program)), os.environ.get("GAME_BUILD_DIR", ""),
               os.path.join(REPO, "build", "test"), os.path.join(REPO, "build", "play")]
    for folder in folders:
        if not folder:
            continue
        read = read_map(os.path.join(folder, name))
        if read is None:
            continue
        sections, symbols = read
        if sections and all(wanted.get(section) == place for section, place in sections.items() if section in wanted) \
                and any(section in wanted for section in sections):
            return symbols
    return None


class Symbols:
    """The program's functions by their offsets into its image, from its symbol table or else its
    link map."""

    def __init__(self, program):
        self.addresses, self.names = [], []
        symbols = []
        try:
            table = subprocess.run([NM, "--defined-only", program], capture_output=True, text=True,
                                   errors="replace", timeout=120).stdout
            base = image_base(program)
            for line in table.splitlines():
                parts = line.split(" ", 2)
                if len(parts) == 3 and parts[1] in "Tt":
                    symbols.append((int(parts[0], 16) - base, parts[2]))
            if not symbols:
                symbols = [(address, name) for address, name, section in program_map(program) or ()
                           if section == ".text"]
            names = subprocess.run([DEMANGLE], input="\n".join(name for _, name in symbols), capture_output=True,
                                   text=True, errors="replace", timeout=120).stdout.split("\n")
            if len(names) >= len(symbols):
                symbols = [(address, names[index]) for index, (address, _) in enumerate(symbols)]
        except (OSError, struct.error, subprocess.TimeoutExpired):
            pass
        symbols.sort()
        self.addresses = [address for address, _ in symbols]
        self.names = [name for _, name in symbols]

    def name(self, offset):
        """"function+0xN" of an offset into the program's image; None where no function lies."""
        index = bisect.bisect_right(self.addresses, offset) - 1
        if index < 0:
            return None
        return "%s+0x%x" % (self.names[index], offset - self.addresses[index])


def image_base(program):
    """The address the program's image asks to be loaded at (its optional header's)."""
    with open(program, "rb") as file:
        data = file.read(4096)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<Q", data, header + 24 + 24)[0]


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


def linux_threads(pid):
    """One line a Linux thread of the process: its id, name, state and the kernel function it
    sleeps in; what is left to see of a process the debugger no longer lists (one in its end, say)."""
    lines = []
    try:
        tasks = sorted(os.listdir("/proc/%d/task" % pid), key=int)
    except OSError:
        return "its Linux process %d is gone too" % pid
    for task in tasks:
        folder = "/proc/%d/task/%s/" % (pid, task)
        try:
            with open(folder + "stat") as stat:
                name, rest = stat.read().split("(", 1)[1].rsplit(")", 1)
            with open(folder + "wchan") as wchan:
                sleeps_in = wchan.read().strip() or "-"
        except (OSError, IndexError):
            continue
        lines.append("  %s %s state %s in %s" % (task, name, rest.split()[0], sleeps_in))
    return "its Linux process %d still has %d threads:\n%s" % (pid, len(lines), "\n".join(lines))


def thread_stacks(program, pid=None):
    """The backtrace of every thread of the process running the program, the main thread's first,
    as text; a line saying why when the debugger could not give them (with the Linux process's
    threads, when its pid is given)."""
    found = program_threads(program)
    # A debugger started on a loaded machine now and then lists the session's processes without
    # one that is still running: it is asked again while the process is there.
    for _ in range(2):
        if found is not None or pid is None or main_thread_run_time(pid) is None:
            break
        found = program_threads(program)
    if found is None:
        missing = "no process of %s found in the Wine session" % program
        return missing if pid is None else "%s; %s" % (missing, linux_threads(pid))
    process, threads = found
    commands = ["attach 0x%s" % process]
    for thread in threads:
        commands += ["echo ---- thread 0x%s%s" % (thread, " (the main thread)" if thread == threads[0] else ""),
                     "bt 0x%s" % thread]
    output = debugger(commands + ["detach"])
    # A main thread caught answering a message (a window of another program activated, say) is in a
    # call back from Wine's own code, past which the debugger finds no frame of the program: the
    # stacks are taken again, a few times, for the place it waits in.
    for _ in range(CALLBACK_RETRIES):
        if not ends_in_callback(main_thread_trace(output)):
            break
        time.sleep(CALLBACK_RETRY_SECONDS)
        output = debugger(commands + ["detach"])
    return named_frames(output, program, Symbols(program))


# How often, and how far apart, the stacks are taken again while the main thread is in a call back.
CALLBACK_RETRIES = 5
CALLBACK_RETRY_SECONDS = 0.2


def main_thread_trace(output):
    """The main thread's part of the debugger's output of thread_stacks' commands."""
    part = output.split("---- thread ", 2)
    return part[1] if len(part) > 1 else ""


def ends_in_callback(trace):
    """Whether a thread's backtrace ends at the system's dispatcher of calls back into user code."""
    frames = [line for line in trace.splitlines() if re.match(r"^\s*(?:=>)?[0-9]+ 0x", line)]
    return bool(frames) and "KiUserCallbackDispatcher" in frames[-1]


def symbol_offset(program, symbol):
    """Offset into the program's image, as loaded, of a symbol (its name as the symbol table holds
    it) from the file's COFF symbol table, else from its link map (program_map); None when neither
    has it."""
    offset = table_symbol_offset(program, symbol)
    if offset is None:
        offset = next((address for address, name, _ in program_map(program) or () if name == symbol), None)
    return offset


def table_symbol_offset(program, symbol):
    """Offset into the program's image, as loaded, of a symbol from the file's COFF symbol table;
    None when the file has no such symbol. Searched in the file's bytes rather than through nm,
    which takes most of a second for the player."""
    try:
        with open(program, "rb") as file:
            data = file.read()
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            return None
        sections, _, table, count, optional = struct.unpack_from("<HIIIH", data, header + 6)
        section_table = header + 24 + optional
        strings = table + 18 * count
        name = symbol.encode()
        if len(name) <= 8:
            keys = [name.ljust(8, b"\0")]
        else:
            # A long name lies in the string table (after its 4-byte size); the symbol holds a zero
            # word and the name's offset there.
            keys, at = [], data.find(name + b"\0", strings + 4)
            while at >= 0:
                if at == strings + 4 or data[at - 1] == 0:
                    keys.append(b"\0\0\0\0" + struct.pack("<I", at - strings))
                at = data.find(name + b"\0", at + 1)
        for key in keys:
            at = data.find(key, table, strings)
            while at >= 0:
                if (at - table) % 18 == 0:
                    value, section = struct.unpack_from("<Ih", data, at + 8)
                    if 1 <= section <= sections:
                        return struct.unpack_from("<I", data, section_table + 40 * (section - 1) + 12)[0] + value
                at = data.find(key, at + 1, strings)
    except (OSError, struct.error):
        pass
    return None


class FrameCount:
    """The count of frames the program in the process has shown, read from its memory."""

    def __init__(self, pid, program):
        self.pid, self.file = pid, os.path.realpath(program)
        self.offset = symbol_offset(program, FRAME_COUNT_SYMBOL)
        self.address = None

    def image_base(self):
        """Where Wine mapped the program's image: its file's mapping from the file's start."""
        try:
            with open("/proc/%d/maps" % self.pid) as maps:
                for line in maps:
                    fields = line.split(None, 5)
                    if len(fields) == 6 and int(fields[2], 16) == 0 and fields[5].strip() == self.file:
                        return int(fields[0].split("-")[0], 16)
        except (OSError, ValueError):
            pass
        return None

    def read(self):
        """The count; None while it cannot be read (no such variable, the image not yet mapped, the
        process ended)."""
        if self.offset is None:
            return None
        if self.address is None:
            base = self.image_base()
            if base is None:
                return None
            self.address = base + self.offset
        try:
            with open("/proc/%d/mem" % self.pid, "rb") as memory:
                memory.seek(self.address)
                value = memory.read(8)
        except (OSError, ValueError, OverflowError):
            return None
        return struct.unpack("<Q", value)[0] if len(value) == 8 else None


def watch(pid, program, seconds, out=sys.stderr, poll=0.5):
    """Watches the game until it ends; when it has shown no new frame in seconds (a program without
    the frame count: when its main thread has run for no processor time in seconds), writes every
    thread's stack to out once and returns True. False when the game ended without that."""
    frames = FrameCount(pid, program)
    run_time = main_thread_run_time(pid)
    # What moves while the game goes on: its frame count once that can be read, else its main
    # thread's processor time.
    shown = frames.read()
    progress = (shown, None if shown is not None else run_time)
    changed, run_time_then = time.monotonic(), run_time
    while run_time is not None:
        time.sleep(poll)
        run_time = main_thread_run_time(pid)
        if run_time is None:
            return False
        shown = frames.read()
        now = (shown, None if shown is not None else run_time)
        if now != progress:
            progress, changed, run_time_then = now, time.monotonic(), run_time
        elif time.monotonic() - changed >= seconds:
            ran = "%d ms of processor time" % ((run_time - run_time_then) // 1000000)
            if shown is not None:
                what = "has shown no new frame in %g s (%d frames before; its main thread ran for %s " \
                       "meanwhile)" % (seconds, shown, ran)
            else:
                what = "has run for no processor time on its main thread in %g s" % seconds
            out.write("stall-watch: %s (process %d) %s; its threads stand at:\n%s\n"
                      % (program, pid, what, thread_stacks(program, pid)))
            out.flush()
            return True
    return False


def report_unended(pid, program, seconds, out=sys.stderr):
    """Writes, as watch does, where every thread of a program stands that has not ended in the
    seconds it was given (one that spins as much as one that waits)."""
    out.write("stall-watch: %s (process %d) has not ended in %g s; its threads stand at:\n%s\n"
              % (program, pid, seconds, thread_stacks(program, pid)))
    out.flush()


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        return 2
    watch(int(arguments[0]), arguments[1], float(arguments[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
