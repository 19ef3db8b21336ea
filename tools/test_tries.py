"""What the tries of a ctest run show, for tools/test.sh:
    python3 tools/test_tries.py REPORT LOG BUILD
REPORT is ctest's report of the run (its terminal output), LOG its Testing/Temporary/LastTest.log
(every try's whole output, a passed one's too) and BUILD the build folder, whose programs and
libraries are the project's modules. One line is printed for each test whose first try failed and
whose repeat passed, "NAME<TAB>KIND<TAB>WHY", and one for each repeat a test made itself and named
(a line "machine fault, repeated: WHY" in its output, a test framework's progress marks perhaps
before it), "NAME<TAB>named<TAB>WHY".

KIND says what the first try shows:
- machine: a fault of the machine, which the repeat is for: the program never started (no output
  at all), the display or the Wine session did not come up, or an unhandled fault whose traces,
  every thread's, lie wholly inside Wine;
- crash: a crash in the project's code: an unhandled fault with a frame of a module of the project
  in the trace of any of its threads (or that left no trace to tell), an abort or a failed
  assertion, before the program's first case as much as in one, a program killed or stopped
  before it had finished its cases, or killed at its exit;
- stall: a program that stopped: the stall watch's report (tools/stall_watch.py) that a game
  showed no new frame in its bound (or a program ran for no processor time, or did not end), a
  GoogleTest program that reached ctest's time-out (hung after its cases, in a teardown, or in a
  case), a Python test that reached it after its programs had stopped going on toward what it
  waits for (the support's "test-progress:" line: no output, no file written, none ended; a game
  that only drew new frames went on toward nothing), or a wait on a game that drew the frames it
  allows without what it waits for (the support's "game-wait:" line);
- slow: a Python test that reached ctest's time-out while its programs went on toward what it
  waits for (that line: a program wrote output, a game wrote into its folder, one ended; never
  frames alone, nor the test's own helpers): slow on a loaded machine, not hung;
- timeout: a test that reached ctest's time-out with nothing in its output to tell which;
- failure: a check that failed; nothing shows the machine at fault.
A crash, a stall or an untold time-out fails the run though its repeat passed; a machine fault, a
slow test or a failure that passes its repeat is named. A test that runs programs itself prints Wine's report of one that
crashed whole (tests/support/wine_program.py), however little of the program's output its own
messages show."""
import os
import re
import sys

RESULT = re.compile(r"^ *(?:[0-9]+/[0-9]+ )?Test +#[0-9]+: (\S+) \.*(.*?) +[0-9.]+ sec$")
# A frame of Wine's debugger's backtrace: "=>0 0x... Function+0x9() [file] in module (0x...)".
FRAME = re.compile(r"^\s*(?:=>)?[0-9]+ 0x[0-9a-fA-F]+(?: .*)? in ([^ ]+) \(")
UNHANDLED = re.compile(r"^wine: Unhandled (.*?) at address ([0-9A-Fa-f]+)|^Unhandled exception: (.*)$")
# What Wine's loader says when the session a program needs is gone or never came up: its prefix
# gone ("wine: chdir to ..."), its own libraries or its server out of reach ("wine: could not load
# kernel32.dll", "wine: could not exec wineserver"), a prefix it may not use. Its other lines (a
# configuration made or updated, a program file it cannot open) say nothing of the machine.
WINE_LOADER_LINE = re.compile(r"^wine: (?:chdir to |could not (?:load|exec|open|connect|create)|failed to "
                              r"(?:create|initialize|start)|.* is not owned by you)")
MACHINE_LINES = (
    "wine client error", "Make sure that your X server is running", "cannot open display",
    "Xvfb gave no display", "wineserver: could not", "err:winediag",
)


def machine_line(line):
    """Whether a line of a program's output says that its Wine session or display is gone or never
    came up."""
    return bool(WINE_LOADER_LINE.match(line)) or any(sign in line for sign in MACHINE_LINES)
# What the C and C++ runtimes print before they end a program that aborted.
ABORT_LINES = (
    "Assertion failed", "Assertion '", "terminate called", "requested the Runtime to terminate",
    "abnormal program termination", "pure virtual method called",
)
NAMED_REPEAT = "machine fault, repeated: "
# The stall watch's report of a game that stopped (tools/stall_watch.py).
# A test framework's progress marks (unittest's ".") may stand before it on its line.
STALL = re.compile(r"stall-watch: .*? (?:has shown no new frame|has run for no processor time|has not ended in).*?(?=; its threads|$)")
# The test support's line of what a Python test's programs did shortly before its time-out
# (tests/support/wine_program.py): progress made, or none.
PROGRESS = re.compile(r"test-progress: (.*)$")
NO_PROGRESS = "no program of the test went on"
WENT_ON = "its programs went on toward what it waits for:"
# The test support's line of a wait that a game's frames ended (tests/support/wine_program.py).
FRAMES_SPENT = re.compile(r"game-wait: .*$")
RUN = re.compile(r"^\[ RUN      \] (\S+)")
CASE_END = re.compile(r"^\[ +(?:OK|FAILED|SKIPPED) +\] (\S+)")
ALL_RAN = re.compile(r"^\[==========\] [0-9]+ tests? from .* ran\.")


def project_modules(build):
    """The names Wine's debugger gives the project's programs and libraries (file names without
    their extension, in lower case): every .exe and .dll of the build outside its Wine prefixes,
    and Game, whose copies the tests run from folders of their own."""
    names = {"game"}
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = [name for name in subfolders if not name.startswith("wineprefix")]
        for name in files:
            stem, extension = os.path.splitext(name)
            if extension.lower() in (".exe", ".dll"):
                names.add(stem.lower())
    return names


def crash_line(output):
    """The first line of the output that tells of a crash (Wine's line of an unhandled fault, or the
    runtime's of an abort or a failed assertion); None when there is none."""
    return next((line.strip() for line in output.splitlines()
                 if UNHANDLED.match(line) or any(sign in line for sign in ABORT_LINES)), None)


def classify(result, output, modules):
    """(kind, why) of a failed try from ctest's result text (e.g. "***Failed", "***Exception:
    SegFault", "***Timeout") and its output."""
    lines = output.splitlines()
    unhandled = next((match for match in map(UNHANDLED.match, lines) if match), None)
    if unhandled is not None:
        what = unhandled.group(1) or unhandled.group(3)
        # Every frame of the report: the faulting thread's and then every thread's of the process.
        frames = [match.group(1) for match in map(FRAME.match, lines) if match]
        ours = [module for module in frames if module.lower() in modules]
        if ours:
            return "crash", "an unhandled %s in a process of the project's module %s" % (what, ours[0])
        if frames:
            return "machine", "an unhandled %s whose threads' traces lie wholly in %s" % (
                what, ", ".join(sorted(set(frames))))
        return "crash", "an unhandled %s without a trace to tell whose it is" % what
    aborted = next((line.strip() for line in lines if any(sign in line for sign in ABORT_LINES)), None)
    if aborted is not None:
        return "crash", "the program aborted: %s" % aborted[-200:]
    stalled = next((match.group(0) for match in map(STALL.search, lines) if match), None)
    if stalled is not None:
        return "stall", "a game stopped: %s" % stalled[:300]
    spent = next((match.group(0) for match in map(FRAMES_SPENT.search, lines) if match), None)
    if spent is not None:
        return "stall", "a hang: a game drew on without what its test waits for: %s" % spent[:300]
    running = None
    for line in lines:
        started, ended = RUN.match(line), CASE_END.match(line)
        if started:
            running = started.group(1)
        elif ended and ended.group(1) == running:
            running = None
    if "Timeout" in result:
        return timed_out(lines, running)
    if running is not None:
        return "crash", "the program ended while its case %s ran" % running
    started_cases = any(RUN.match(line) for line in lines)
    if started_cases and not any(ALL_RAN.match(line) for line in lines):
        return "crash", "the program ended before it had run all its cases"
    if "Exception" in result or "killed" in result:
        return "crash", "the program was killed (%s)" % result.strip("* ")
    machine = next((line.strip() for line in lines if machine_line(line)), None)
    if machine is not None:
        return "machine", "Wine or the display did not come up: %s" % machine[:200]
    if not output.strip():
        return "machine", "the program never started (no output at all)"
    return "failure", "a check failed"


def timed_out(lines, running):
    """(kind, why) of a try that reached ctest's time-out, told by the progress its output shows: a
    Python test's line of what its programs did shortly before (frames shown, output written) tells
    a slow test from a hang; a GoogleTest program's lines tell whether a case was open."""
    progress = [match.group(1).strip() for match in map(PROGRESS.search, lines) if match]
    if progress and WENT_ON not in progress[-1]:
        return "stall", ("a hang: the test reached its time-out after its programs had stopped going on toward what "
                         "it waits for (%s)" % progress[-1][:300])
    if progress:
        return "slow", "slow, not a hang: the test reached its time-out while its programs went on (%s)" % (
            progress[-1][:300])
    if running is not None:
        return "stall", ("the program reached its time-out in its case %s (no line of it tells whether the case "
                         "still went on)" % running)
    if any(RUN.match(line) for line in lines):
        # Every case it started had ended: it wrote nothing more while it hung outside a case, in a
        # suite's teardown, the library's end or the program's exit, until ctest stopped it.
        return "stall", "the program reached its time-out with no case open (a hang after its cases ended)"
    return "timeout", "the test reached its time-out, and nothing in its output tells whether it still went on"


def report_results(path):
    """(name, result text) of every try of the report, in its order."""
    results = []
    with open(path, errors="replace") as report:
        for line in report:
            match = RESULT.match(line.rstrip("\n"))
            if match:
                results.append((match.group(1), match.group(2).strip()))
    return results


def logged_outputs(path):
    """(name, output) of every try the run's log holds, in its order."""
    tries = []
    if not os.path.exists(path):
        return tries
    name, output = None, None
    with open(path, errors="replace") as log:
        for line in log:
            if output is not None:
                if line.startswith("<end of output>"):
                    tries.append((name, "".join(output)))
                    name, output = None, None
                else:
                    output.append(line)
                continue
            match = re.match(r"^[0-9]+/[0-9]+ Test: (.+)$", line.rstrip("\n"))
            if match:
                name = match.group(1)
            elif line.startswith("Output:") and name is not None:
                next(log, None)  # the dashed line under it
                output = []
    return tries


def tries_told(report, log, build):
    """The lines described above, in the order of the tests' first tries."""
    outputs = {}
    for name, output in logged_outputs(log):
        outputs.setdefault(name, []).append(output)
    results = {}
    for name, result in report_results(report):
        results.setdefault(name, []).append(result)
    modules = project_modules(build)
    told = []
    for name, tries in results.items():
        passed = [index for index, result in enumerate(tries) if result == "Passed"]
        if passed and passed[0] > 0:
            first = outputs.get(name, [""])[0]
            kind, why = classify(tries[0], first, modules)
            told.append((name, kind, why))
    for name, tries in outputs.items():
        for output in tries:
            for line in output.splitlines():
                # A test framework's progress marks (unittest's ".") may stand before it on its line.
                at = line.find(NAMED_REPEAT)
                if at >= 0:
                    told.append((name, "named", line[at + len(NAMED_REPEAT):].strip()))
    return told


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        return 2
    for line in tries_told(*arguments):
        print("\t".join(line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
