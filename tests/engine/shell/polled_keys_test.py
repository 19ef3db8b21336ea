# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Presses Z, Right, Up and F5 with xdotool into the window of polled_keys_test.exe, which polls
the engine's input state through the library and tells each change of it; the program reports
whether decide was held, both directions reached dir4 and F5 was pressed. Each key is held until
the program has seen it and let go until the program has seen it go, however slowly it runs."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.xdotool_session import run_with_keys, xdotool  # noqa: E402

# Each key with the line the program prints while it is held and once it is let go.
KEYS = (("z", "decide 1 ", "decide 0 "), ("Right", " dir4 6\n", " dir4 0\n"), ("Up", " dir4 8\n", " dir4 0\n"),
        ("F5", " F5 1 ", " F5 0 "))
# Generous: a loaded machine runs the program slowly, and a key is held until it is seen.
SECONDS_A_STEP = 60


class PolledKeys(unittest.TestCase):
    def test_keys_reach_the_input_state(self):
        def press(window, output):
            # The first line comes once the program polls with its window active.
            seen = output.wait_for("decide ", SECONDS_A_STEP)
            self.assertIsNotNone(seen, output.text())
            for key, held, let_go in KEYS:
                xdotool("keydown", key)
                seen = output.wait_for(held, SECONDS_A_STEP, seen + 1)
                xdotool("keyup", key)
                self.assertIsNotNone(seen, "%s never seen held; the output:\n%s" % (key, output.text()))
                if key != KEYS[-1][0]:
                    seen = output.wait_for(let_go, SECONDS_A_STEP, seen + 1)
                    self.assertIsNotNone(seen, "%s never seen let go; the output:\n%s" % (key, output.text()))
        output, code = run_with_keys(self, "tests/engine/shell/polled_keys_test.exe", {"GAME_POLLED_KEYS": "1"},
                                     press, [key for key, _, _ in KEYS], seconds=len(KEYS) * 2 * SECONDS_A_STEP)
        self.assertIn("SEEN\n", output)
        self.assertNotIn("NOT SEEN", output)
        self.assertEqual(0, code, output)


if __name__ == "__main__":
    unittest.main()
