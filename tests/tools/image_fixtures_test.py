#!/usr/bin/env python3
"""The committed image reader fixtures are what their generators in tools/image/ make: the
generated PNG set (make_png_fixtures.py) and the JPEG/TIFF reference decodes with their derived
files (make_codec_oracles.py, which needs the reference tools (libjpeg 9's djpeg and cjpeg from the
set-up's cache) and the libraries' sample images)."""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools", "image")
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "image")


def same_folder(test, fresh, committed, names):
    for name in names:
        test.assertTrue(filecmp.cmp(os.path.join(fresh, name), os.path.join(committed, name), shallow=False),
                        "%s is stale: run its generator in tools/image/" % name)


class ImageFixtures(unittest.TestCase):
    def test_png_set_matches_its_generator(self):
        committed = os.path.join(FIXTURES, "png")
        with open(os.path.join(committed, "zlib-version.txt")) as f:
            made_with = f.read().strip()
        if made_with != zlib.ZLIB_RUNTIME_VERSION:
            self.skipTest("made with zlib %s, this Python has %s" % (made_with, zlib.ZLIB_RUNTIME_VERSION))
        with tempfile.TemporaryDirectory() as fresh:
            subprocess.run([sys.executable, os.path.join(TOOLS, "make_png_fixtures.py"), fresh], check=True)
            self.assertEqual(sorted(os.listdir(fresh)), sorted(os.listdir(committed)))
            same_folder(self, fresh, committed, os.listdir(committed))

    def test_codec_oracles_match_the_reference_tools(self):
        data = os.environ.get("GAME_TESTDATA_DIR")
        if not data:
            self.skipTest("needs GAME_TESTDATA_DIR")
        # libjpeg 9's own tools: the set-up builds them beside the test images.
        native = os.path.join(os.path.dirname(data), "native", "bin")
        for tool in ("djpeg", "cjpeg"):
            self.assertTrue(os.access(os.path.join(native, tool), os.X_OK), "the set-up did not build %s" % tool)
        missing = [tool for tool in ("tiff2rgba", "tiffcp", "tiffinfo") if shutil.which(tool) is None]
        if missing:
            self.skipTest("needs %s" % " ".join(missing))
        with tempfile.TemporaryDirectory() as fresh:
            subprocess.run([sys.executable, os.path.join(TOOLS, "make_codec_oracles.py"), fresh], check=True)
            same_folder(self, fresh, FIXTURES, ["codec_oracles.txt"])
            for kind in ("jpeg", "tiff"):
                self.assertEqual(sorted(os.listdir(os.path.join(fresh, kind))),
                                 sorted(os.listdir(os.path.join(FIXTURES, kind))))
                same_folder(self, os.path.join(fresh, kind), os.path.join(FIXTURES, kind),
                            os.listdir(os.path.join(FIXTURES, kind)))


if __name__ == "__main__":
    unittest.main()
