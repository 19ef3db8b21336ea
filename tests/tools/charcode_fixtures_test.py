#!/usr/bin/env python3
"""The committed character-code reference files are what tools/charcode/make_fixtures.py makes,
and they hold what the C++ conversion tests rely on."""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "charcode", "make_fixtures.py")
COMMITTED = os.path.join(ROOT, "tests", "fixtures", "charcode")
NAMES = ("unicode.txt", "cp932.txt", "cp1252.txt")


def rows(name):
    with open(os.path.join(COMMITTED, name)) as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]


class CharCodeFixtures(unittest.TestCase):
    def test_committed_files_match_the_generator(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, SCRIPT, folder], check=True)
            for name in NAMES:
                with self.subTest(name=name):
                    self.assertTrue(filecmp.cmp(os.path.join(folder, name), os.path.join(COMMITTED, name), shallow=False),
                                    "%s is stale: run tools/charcode/make_fixtures.py" % name)

    def test_unicode_rows_cover_every_encoding_length(self):
        lengths = {len(bytes.fromhex(row[1])) for row in rows("unicode.txt")}
        self.assertEqual(lengths, {1, 2, 3, 4})
        points = [int(row[0], 16) for row in rows("unicode.txt")]
        for boundary in (0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF):
            self.assertIn(boundary, points)
        self.assertFalse(any(0xD800 <= p <= 0xDFFF for p in points))

    def test_code_page_rows_decode_with_python(self):
        for name, codec in (("cp932.txt", "cp932"), ("cp1252.txt", "cp1252")):
            table = rows(name)
            self.assertGreater(len(table), 200)
            for sequence, point in table:
                self.assertEqual(bytes.fromhex(sequence).decode(codec), chr(int(point, 16)))
            # Two-byte rows never end in a zero byte.
            self.assertFalse(any(len(s) == 4 and s.endswith("00") for s, _ in table))


if __name__ == "__main__":
    unittest.main()
