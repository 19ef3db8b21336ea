"""The DXBC checker against Wine's d3dcompiler: d3d11_compiler_blob_test.exe compiles shaders
with D3DCompile and writes the blobs; the checker must compute the checksum each blob carries,
accept the blob and refuse it with one byte changed."""
import glob
import os
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
sys.path.insert(0, os.path.join(REPO, "tools", "shaders"))

import dxbc_check  # noqa: E402
from tests.support.wine_program import build_folder, run_program, windows_path  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/media/windows/d3d11/d3d11_compiler_blob_test.exe"


class CompilerBlobs(unittest.TestCase):
    def test_checker_agrees_with_wines_compiler(self):
        program = os.path.join(build_folder(), PROGRAM)
        # A program that is not built fails the test (a skipped test would pass without it).
        self.assertTrue(os.path.exists(program), "d3d11_compiler_blob_test.exe is not built")
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(PROGRAM, variables={"DV_D3D11_BLOB_FOLDER": windows_path(folder)}, timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            paths = sorted(glob.glob(os.path.join(folder, "*.cso")))
            self.assertEqual(len(paths), 4)
            for path in paths:
                with self.subTest(os.path.basename(path)):
                    with open(path, "rb") as stream:
                        blob = stream.read()
                    self.assertEqual(dxbc_check.checksum(blob), blob[4:20])
                    dxbc_check.check(blob)
                    changed = bytearray(blob)
                    changed[-1] ^= 0x80
                    with self.assertRaises(dxbc_check.DxbcError):
                        dxbc_check.check(bytes(changed))


if __name__ == "__main__":
    unittest.main()
