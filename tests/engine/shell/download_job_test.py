"""Serves a 1 MiB random file through Python's http.server on 127.0.0.1 and has
download_job_test.exe fetch it under Wine into Save/Net/ of a scratch game folder; the program
compares the stored file with the served one byte for byte."""
import http.server
import os
import sys
import tempfile
import threading
import unittest
from functools import partial
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
from tests.support.wine_program import run_program, windows_path  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/engine/shell/download_job_test.exe"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class PythonServedDownload(unittest.TestCase):
    def test_mebibyte_file_is_stored_byte_identical(self):
        with tempfile.TemporaryDirectory() as folder:
            served = Path(folder) / "served.bin"
            served.write_bytes(os.urandom(1 << 20))
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=folder))
            thread = threading.Thread(target=server.serve_forever, daemon=True)
            thread.start()
            try:
                result = run_program(PROGRAM, "--gtest_filter=DownloadJobTest.FileServedByPythonHttpServer",
                                     variables={"GAME_DOWNLOAD_URL": f"http://127.0.0.1:{server.server_port}/served.bin",
                                                "GAME_DOWNLOAD_EXPECTED": windows_path(str(served))},
                                     timeout=240)
            finally:
                server.shutdown()
                server.server_close()
        output = result.stdout
        self.assertEqual(0, result.returncode, output)
        self.assertIn("[  PASSED  ] 1 test", output)
        self.assertNotIn("SKIPPED", output)


if __name__ == "__main__":
    unittest.main()
