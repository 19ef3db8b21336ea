"""Serves a 1 MiB random file through Python's http.server on 127.0.0.1 and has
download_job_test.exe fetch it under Wine into Save/Net/ of a scratch game folder; the program
compares the stored file with the served one byte for byte."""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import unittest
from functools import partial
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class PythonServedDownload(unittest.TestCase):
    def test_mebibyte_file_is_stored_byte_identical(self):
        build = Path(os.environ.get("GAME_BUILD_DIR", REPO / "build" / "test"))
        program = build / "tests" / "engine" / "shell" / "download_job_test.exe"
        with tempfile.TemporaryDirectory() as folder:
            served = Path(folder) / "served.bin"
            served.write_bytes(os.urandom(1 << 20))
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=folder))
            thread = threading.Thread(target=server.serve_forever, daemon=True)
            thread.start()
            try:
                environment = dict(os.environ,
                                   GAME_DOWNLOAD_URL=f"http://127.0.0.1:{server.server_port}/served.bin",
                                   GAME_DOWNLOAD_EXPECTED="Z:" + str(served))
                result = subprocess.run([str(REPO / "tools" / "wine-run.sh"), str(program),
                                         "--gtest_filter=DownloadJobTest.FileServedByPythonHttpServer"],
                                        env=environment, capture_output=True, text=True, timeout=240)
            finally:
                server.shutdown()
                server.server_close()
        output = result.stdout + result.stderr
        self.assertEqual(0, result.returncode, output)
        self.assertIn("[  PASSED  ] 1 test", output)
        self.assertNotIn("SKIPPED", output)


if __name__ == "__main__":
    unittest.main()
