# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Presses Z, Right, Up and F5 with xdotool into the window of polled_keys_test.exe, which polls
the engine's input state through the library; the program reports whether decide was held, both
directions reached dir4 and F5 was pressed."""
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.xdotool_session import run_with_keys, xdotool  # noqa: E402

KEYS = ("z", "Right", "Up", "F5")


class PolledKeys(unittest.TestCase):
    def test_keys_reach_the_input_state(self):
        def press(window):
            # Each key is held long enough for several polls.
            for key in KEYS:
                xdotool("keydown", key)
                time.sleep(0.4)
                xdotool("keyup", key)
                time.sleep(0.2)
        output, code = run_with_keys(self, "tests/engine/shell/polled_keys_test.exe", {"GAME_POLLED_KEYS": "1"},
                                     press, KEYS)
        self.assertIn("SEEN\n", output)
        self.assertNotIn("NOT SEEN", output)
        self.assertEqual(0, code, output)


if __name__ == "__main__":
    unittest.main()
