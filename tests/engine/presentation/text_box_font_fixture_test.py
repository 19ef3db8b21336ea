"""The committed box face of the text renderer tests is exactly what make_text_box_font.py writes now."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

try:
    import fontTools  # noqa: F401
except ImportError:
    # fontTools comes from the system's package (tools/setup.sh).
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_text_box_font  # noqa: E402


class TextBoxFontFixtureTest(unittest.TestCase):
    def test_committed_face_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = make_text_box_font.build(Path(work) / "boxes.ttf")
            self.assertEqual(make_text_box_font.DEFAULT_OUT.read_bytes(), fresh.read_bytes())


if __name__ == "__main__":
    unittest.main()
