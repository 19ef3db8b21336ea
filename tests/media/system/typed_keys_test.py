# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Holds Z with xdotool while the library runs, once read through the Windows key state and once
through the DirectInput keyboard; the test program reports whether it saw the key held. Then
types "abc" and Enter into a key-input handle of at most 8 bytes, which must finish with "abc"; each
letter waits until the program has told the last one in its text. Z is held until the program
ends, having seen it."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.xdotool_session import run_with_keys, xdotool  # noqa: E402

# Generous: a loaded machine runs the program slowly.
SECONDS_A_STEP = 60


class TypedKeys(unittest.TestCase):
    def run_program(self, mode, act, expected):
        output, code = run_with_keys(self, "tests/media/system/typed_keys_test.exe", {"DV_TYPED_KEYS_MODE": mode},
                                     act, ("z",))
        self.assertIn(expected + "\n", output)
        self.assertNotIn("NOT " + expected, output)
        self.assertEqual(0, code, output)

    def hold_z(self, mode):
        self.run_program(mode, lambda window, output: xdotool("keydown", "z"), "HELD")

    def test_z_held_through_the_windows_key_state(self):
        self.hold_z("keyboard-state")

    def test_z_held_through_directinput(self):
        self.hold_z("directinput")

    def test_typed_line_ends_the_key_input(self):
        def type_line(window, output):
            # Each key once the program has told the last one's letter in its text.
            seen = -1
            for typed in ("a", "ab", "abc"):
                xdotool("type", typed[-1])
                seen = output.wait_for("TEXT [%s]\n" % typed, SECONDS_A_STEP, seen + 1)
                self.assertIsNotNone(seen, "%r never shown; the output:\n%s" % (typed, output.text()))
            xdotool("key", "Return")
        self.run_program("text", type_line, "TYPED")


if __name__ == "__main__":
    unittest.main()
