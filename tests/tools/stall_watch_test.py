"""A game that stops shows where: Game.exe in a folder without game data stops at its start-up
message box, which nobody answers here, its main thread waiting and drawing nothing. The watch the
test support puts on every game it starts (tools/stall_watch.py) notices within its bound and
writes the backtrace of each of the game's threads, the main thread's first, with the player's own
function names."""
import os
import sys
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support.wine_program import RENDERERS, install_game, start_windows_program  # noqa: E402

BOUND_SECONDS = 5


class StallWatch(unittest.TestCase):
    def test_a_game_stopped_at_a_box_shows_its_threads_stacks_main_thread_first(self):
        with tempfile.TemporaryDirectory() as work:
            install_game(work, RENDERERS["software"])
            with start_windows_program(os.path.join(work, "Game.exe"), stall_seconds=BOUND_SECONDS) as game:
                deadline = time.monotonic() + 240
                while game.stall_report is None and game.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.2)
                report = game.stall_report
        self.assertIsNotNone(report, "the stopped game was never reported")
        threads = report.split("---- thread ")[1:]
        self.assertGreater(len(threads), 0, report)
        main = threads[0]
        self.assertIn("(the main thread)", main.splitlines()[0], report)
        # The player's frames are named from its symbol table: the entry and the box it waits in.
        frames = [line for line in main.splitlines() if " in game (+0x" in line.lower()]
        self.assertTrue(any("WinMain" in line for line in frames), main)
        self.assertTrue(any("ShowMessageBoxW" in line for line in frames), main)


if __name__ == "__main__":
    unittest.main()
