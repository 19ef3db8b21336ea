"""A game that stops shows where. Game.exe in a folder without game data stops at its start-up
message box, which nobody answers here: it shows no frame. Meanwhile the test sends the box a message
that does nothing every 20 ms from outside (tests/helpers/window_helper.exe poke), as a desktop's
traffic and a player's keys do, so the box's message loop keeps the main thread running: a game that stopped is not one
whose main thread runs for no processor time. The watch the test support puts on every game it
starts (tools/stall_watch.py) notices within its bound that no new frame was shown and writes the
backtrace of each of the game's threads, the main thread's first, with the player's own function
names (WinMain and the box it waits in)."""
import os
import sys
import tempfile
import threading
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support.wine_program import RENDERERS, install_game, start_windows_program, window_helper  # noqa: E402

BOUND_SECONDS = 4
# Long enough for a Wine start on a loaded machine, the bound and the debugger's attach.
REPORT_SECONDS = 240


def poke_the_box(game, pokes):
    """Sends the game's box messages from outside until the box goes (the game is ended); the
    helper's output."""
    seconds = str(REPORT_SECONDS * 1000)
    pokes.append(window_helper(game, "poke", "#32770", seconds, seconds, timeout=3 * REPORT_SECONDS).stdout)


def stall_report(game):
    """The game's stall report once the watch wrote it; None when the game ended or the time ran
    out first."""
    deadline = time.monotonic() + REPORT_SECONDS
    while game.stall_report is None and game.poll() is None and time.monotonic() < deadline:
        time.sleep(0.2)
    return game.stall_report


class StallWatch(unittest.TestCase):
    def test_a_game_stopped_at_a_box_shows_its_threads_stacks_main_thread_first(self):
        with tempfile.TemporaryDirectory() as work:
            install_game(work, RENDERERS["software"])
            with start_windows_program(os.path.join(work, "Game.exe"), stall_seconds=BOUND_SECONDS) as game:
                pokes = []
                poker = threading.Thread(target=poke_the_box, args=(game, pokes))
                poker.start()
                report = stall_report(game)
            # The game has ended: its box has gone, and with it the helper.
            poker.join()
        self.assertIsNotNone(report, "the stopped game was never reported")
        # The box was busy all along: the helper's messages were answered.
        self.assertRegex(pokes[0], r"POKED [1-9]", pokes)
        self.assertIn("has shown no new frame in %g s (0 frames before" % BOUND_SECONDS, report)
        threads = report.split("---- thread ")[1:]
        self.assertGreater(len(threads), 0, report)
        main = threads[0]
        self.assertIn("(the main thread)", main.splitlines()[0], report)
        for thread in threads:
            self.assertIn("Backtrace:", thread, report)
        self.assertTrue(all("(the main thread)" not in thread for thread in threads[1:]), report)
        # The player's frames are named from its symbol table: the entry and the box it waits in.
        frames = [line for line in main.splitlines() if " in game (+0x" in line.lower()]
        self.assertTrue(any(" WinMain+0x" in line for line in frames), main)
        self.assertTrue(any("DiVod::ShowMessageBoxW(" in line for line in frames), main)


if __name__ == "__main__":
    unittest.main()
