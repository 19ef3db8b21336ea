"""Runs a test program under Wine that prints "READY <window title>" once its window is up, finds
that window with xdotool, gives it the keyboard focus and lets the caller type into it; returns
the program's output and exit code. Keys left down are released whatever happens."""
import os
import subprocess
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)


def run_with_keys(test, program_path, environment, act, release_keys=()):
    """program_path is relative to the build folder; act(window) types. Returns (output, code)."""
    build = os.environ.get("GAME_BUILD_DIR", os.path.join(REPO, "build", "test"))
    program = os.path.join(build, *program_path.split("/"))
    process = subprocess.Popen([os.path.join(REPO, "tools", "wine-run.sh"), program], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=dict(os.environ, **environment))
    lines = []
    ready = threading.Event()
    title = []

    def read():
        for line in process.stdout:
            lines.append(line)
            if line.startswith("READY "):
                title.append(line.split(" ", 1)[1].strip())
                ready.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        test.assertTrue(ready.wait(120), "".join(lines))
        window = ""
        for _ in range(100):
            found = windows_of(process, title[0], only_visible=False)
            if found:
                window = found[0]
                break
            time.sleep(0.1)
        test.assertTrue(window, "no window titled " + title[0])
        xdotool("windowfocus", window)
        act(window)
        process.wait(timeout=120)
    finally:
        for key in release_keys:
            xdotool("keyup", key)
        if process.poll() is None:
            process.kill()
    reader.join(10)
    return "".join(lines), process.returncode


def windows_of(process, name, only_visible=True):
    """The X windows of a program a test started (its Popen, the Wine process itself) whose titles
    match name: Wine marks each window with its process id, so windows of the programs other tests
    run in the session are left out."""
    found = xdotool("search", "--all", *(["--onlyvisible"] if only_visible else []), "--pid", str(process.pid),
                    "--name", name)
    return found.stdout.split()
