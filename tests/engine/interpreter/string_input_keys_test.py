# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Types "Ann" and Return into the first input box of the string command in
string_input_keys_test.exe with xdotool, then Escape into the second; the program reports the
variables: the typed text, and the text kept by the cancel. Each key waits until the program has
told that its box is open and that the last letter arrived."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.xdotool_session import run_with_keys, xdotool  # noqa: E402

# Generous: a loaded machine runs the program slowly, and each key waits for the last one's effect.
SECONDS_A_STEP = 60


class StringInputKeys(unittest.TestCase):
    def test_typed_text_and_a_cancel_reach_the_variables(self):
        def type_text(window, output):
            # A key typed before its box is open goes nowhere: each waits for what the program
            # tells of the box.
            seen = output.wait_for("BOX 1\n", SECONDS_A_STEP)
            self.assertIsNotNone(seen, "the first input box never opened; the output:\n%s" % output.text())
            typed = ""
            for letter in "Ann":
                xdotool("type", letter)
                typed += letter
                seen = output.wait_for("TEXT [%s]\n" % typed, SECONDS_A_STEP, seen + 1)
                self.assertIsNotNone(seen, "%r never shown in the box; the output:\n%s" % (typed, output.text()))
            xdotool("key", "Return")
            seen = output.wait_for("BOX 2\n", SECONDS_A_STEP, seen + 1)
            self.assertIsNotNone(seen, "the second input box never opened; the output:\n%s" % output.text())
            xdotool("key", "Escape")
        output, code = run_with_keys(self, "tests/engine/interpreter/string_input_keys_test.exe",
                                     {"GAME_STRING_INPUT_KEYS": "1"}, type_text)
        self.assertIn("TYPED [Ann] [kept] -1", output)
        self.assertEqual(0, code, output)


if __name__ == "__main__":
    unittest.main()
