# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Holds Z with xdotool while the library runs, once read through the Windows key state and once
through the DirectInput keyboard; the test program reports whether it saw the key held. Then
types "abc" and Enter into a key-input handle of at most 8 bytes, which must finish with "abc"."""
import os
import subprocess
import threading
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)


class TypedKeys(unittest.TestCase):
    def run_program(self, mode, act, expected):
        build = os.environ.get("GAME_BUILD_DIR", os.path.join(REPO, "build", "test"))
        program = os.path.join(build, "tests", "media", "system", "typed_keys_test.exe")
        environment = dict(os.environ, DV_TYPED_KEYS_MODE=mode)
        process = subprocess.Popen([os.path.join(REPO, "tools", "wine-run.sh"), program],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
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
            self.assertTrue(ready.wait(120), "".join(lines))
            window = ""
            for _ in range(100):
                found = xdotool("search", "--name", title[0])
                if found.stdout.strip():
                    window = found.stdout.split()[0]
                    break
                time.sleep(0.1)
            self.assertTrue(window, "no window titled " + title[0])
            xdotool("windowfocus", window)
            act(window)
            process.wait(timeout=120)
        finally:
            xdotool("keyup", "z")
            if process.poll() is None:
                process.kill()
        reader.join(10)
        output = "".join(lines)
        self.assertIn(expected + "\n", output)
        self.assertNotIn("NOT " + expected, output)
        self.assertEqual(0, process.returncode, output)

    def hold_z(self, mode):
        self.run_program(mode, lambda window: xdotool("keydown", "z"), "HELD")

    def test_z_held_through_the_windows_key_state(self):
        self.hold_z("keyboard-state")

    def test_z_held_through_directinput(self):
        self.hold_z("directinput")

    def test_typed_line_ends_the_key_input(self):
        def type_line(window):
            xdotool("type", "--delay", "50", "abc")
            xdotool("key", "Return")
        self.run_program("text", type_line, "TYPED")


if __name__ == "__main__":
    unittest.main()
