"""Runs effect_commands_fixture_test.exe under Wine twice from here: once against a file that
Python's http.server serves on 127.0.0.1, the downloaded copy compared with cmp; and once for the
restart, whose first run writes run1.txt and starts the program again, which writes run2.txt."""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from functools import partial
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
from tests.support.wine_program import processes_with, run_program, windows_path  # noqa: E402

PROGRAM = "tests/engine/interpreter/effect_commands_fixture_test.exe"
# The bound on the restarted run's writing its file and ending: a hang guard far above what a
# loaded machine takes to start a Wine program.
SECOND_RUN_SECONDS = 300


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class EffectCommandsFixture(unittest.TestCase):
    def test_downloaded_file_equals_the_served_one(self):
        with tempfile.TemporaryDirectory() as served_folder, tempfile.TemporaryDirectory() as out:
            served = Path(served_folder) / "served.bin"
            served.write_bytes(os.urandom(300000))
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=served_folder))
            thread = threading.Thread(target=server.serve_forever, daemon=True)
            thread.start()
            try:
                result = run_program(PROGRAM, "--gtest_filter=EffectCommandsFixtureTest.CommonEventsLeaveEachEffect",
                                     variables={"GAME_EFFECTS_PORT": str(server.server_port),
                                                "GAME_EFFECTS_OUT": windows_path(out)})
            finally:
                server.shutdown()
                server.server_close()
            self.assertEqual(0, result.returncode, result.stdout)
            self.assertIn("[  PASSED  ] 1 test", result.stdout)
            compared = subprocess.run(["cmp", str(served), os.path.join(out, "served.bin")], capture_output=True)
            self.assertEqual(0, compared.returncode, compared.stdout + compared.stderr)

    def test_restart_starts_the_program_once_more(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(PROGRAM, "--gtest_filter=EffectCommandsFixtureTest.RestartRunsTheProgramOnceMore",
                                 variables={"GAME_RESTART_FOLDER": windows_path(folder)})
            self.assertEqual(0, result.returncode, result.stdout)
            self.assertEqual("first run", Path(folder, "run1.txt").read_text(encoding="utf-8-sig").strip())
            # The second run, which the first started, writes its file and ends by itself: the test
            # waits for its end, found by its file and the variable it took over. Its start may trail the first
            # run's end: the wait is for the file and no second run left, a long hang guard only
            # ending a run that never comes or never ends.
            second = Path(folder, "run2.txt")
            marker = "GAME_RESTART_FOLDER=" + windows_path(folder)

            def running():
                return processes_with(marker, os.path.basename(PROGRAM))
            deadline = time.monotonic() + SECOND_RUN_SECONDS
            while (not second.exists() or second.stat().st_size == 0 or running()) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual([], running(), "the second run did not end in %d s" % SECOND_RUN_SECONDS)
            self.assertTrue(second.exists(), "the second run wrote no run2.txt in %d s" % SECOND_RUN_SECONDS)
            self.assertEqual("second run", second.read_text())
            self.assertTrue(Path(folder, "Game.ini").exists(), "Game.ini written before the restart")


if __name__ == "__main__":
    unittest.main()
