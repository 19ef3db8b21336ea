# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Holds Z with xdotool while the library runs, once read through the Windows key state and once
through the DirectInput keyboard; the test program reports whether it saw the key held."""
import os
import subprocess
import threading
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)


class TypedKeys(unittest.TestCase):
    def run_program(self, mode):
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
            xdotool("keydown", "z")
            process.wait(timeout=120)
        finally:
            xdotool("keyup", "z")
            if process.poll() is None:
                process.kill()
        reader.join(10)
        output = "".join(lines)
        self.assertIn("HELD\n", output)
        self.assertNotIn("NOT HELD", output)
        self.assertEqual(0, process.returncode, output)

    def test_z_held_through_the_windows_key_state(self):
        self.run_program("keyboard-state")

    def test_z_held_through_directinput(self):
        self.run_program("directinput")


if __name__ == "__main__":
    unittest.main()
