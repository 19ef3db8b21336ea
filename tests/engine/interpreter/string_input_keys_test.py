# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Types "Ann" and Return into the first input box of the string command in
string_input_keys_test.exe with xdotool, then Escape into the second; the program reports the
variables: the typed text, and the text kept by the cancel."""
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.xdotool_session import run_with_keys, xdotool  # noqa: E402


class StringInputKeys(unittest.TestCase):
    def test_typed_text_and_a_cancel_reach_the_variables(self):
        def type_text(window, output):
            time.sleep(0.5)
            xdotool("type", "--delay", "120", "Ann")
            time.sleep(0.3)
            xdotool("key", "Return")
            time.sleep(0.8)
            xdotool("key", "Escape")
        output, code = run_with_keys(self, "tests/engine/interpreter/string_input_keys_test.exe",
                                     {"GAME_STRING_INPUT_KEYS": "1"}, type_text)
        self.assertIn("TYPED [Ann] [kept] -1", output)
        self.assertEqual(0, code, output)


if __name__ == "__main__":
    unittest.main()
