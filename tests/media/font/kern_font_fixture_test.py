"""The committed kerning face is exactly what make_kern_font.py writes now."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import fontTools  # noqa: E402,F401

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_kern_font  # noqa: E402


class KernFontFixtureTest(unittest.TestCase):
    def test_committed_face_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = make_kern_font.build(Path(work) / "kern3.ttf")
            self.assertEqual(make_kern_font.DEFAULT_OUT.read_bytes(), fresh.read_bytes())


if __name__ == "__main__":
    unittest.main()
