"""A game that stops shows where. Game.exe in a folder without game data stops at its start-up
message box, which nobody answers here: it shows no frame. Meanwhile the test sends the box a message
that does nothing every 20 ms from outside (tests/helpers/window_helper.exe poke), as a desktop's
traffic and a player's keys do, so the box's message loop keeps the main thread running: a game that stopped is not one
whose main thread runs for no processor time. Once the box is up (however long a loaded machine
takes to bring it), the watch (tools/stall_watch.py, which the test support puts on every game it
starts) notices within its bound that no new frame was shown and writes the backtrace of each of
the game's threads, the main thread's first, with the player's own function names (WinMain and the
box it waits in). The messages stop once the watch has found the game stopped, before it takes the
backtraces: a thread caught answering one is in a call back from Wine's own code, past which
Wine's debugger finds no frame (its stack would end at KiUserCallbackDispatcher); a message from
elsewhere (another program's window activated, which activates the box) can still come, and the
watch takes the stacks again while the main thread is in such a call.
The player refuses a second start while a window of its class is open in the session. A game a
test writes has a class of that test's own (tests/support/wine_program.py), but a game without
data written by a test (an empty folder, a committed archive) has one class in every test: the
tests that start one run one at a time: ctest: RESOURCE_LOCK game_window_class"""
import io
import os
import sys
import tempfile
import threading
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support.wine_program import RENDERERS, install_game, start_windows_program, window_helper  # noqa: E402
from tools import stall_watch  # noqa: E402

# The watch's bound, counted from the box being up: the game shows no frame from then on.
BOUND_SECONDS = 4
# Long enough for a Wine start on a loaded machine and the debugger's attach; the watch the test
# support puts on the game itself waits this long, out of the way of the watch under test.
REPORT_SECONDS = 240


# One run of the helper's messages; runs follow each other until the watch has found the game stopped.
POKE_MS = 500


def poke_the_box(game, pokes, enough):
    """Sends the game's box messages from outside, a run of the helper at a time, until enough is
    set or the box goes; the helpers' outputs."""
    while not enough.is_set():
        poked = window_helper(game, "poke", "#32770", str(REPORT_SECONDS * 1000), str(POKE_MS))
        pokes.append(poked.stdout)
        if poked.returncode != 0:
            return


class StallWatch(unittest.TestCase):
    def test_a_game_stopped_at_a_box_shows_its_threads_stacks_main_thread_first(self):
        with tempfile.TemporaryDirectory() as work:
            install_game(work, RENDERERS["software"])
            with start_windows_program(os.path.join(work, "Game.exe"), stall_seconds=REPORT_SECONDS) as game:
                waited = window_helper(game, "wait", "#32770", str(REPORT_SECONDS * 1000), timeout=2 * REPORT_SECONDS)
                self.assertEqual(waited.returncode, 0, "the game never showed its start-up box")
                pokes, enough = [], threading.Event()
                poker = threading.Thread(target=poke_the_box, args=(game, pokes, enough))
                poker.start()
                written = io.StringIO()
                take_stacks = stall_watch.thread_stacks

                def stacks_once_still(*arguments):
                    enough.set()
                    poker.join()
                    return take_stacks(*arguments)
                stall_watch.thread_stacks = stacks_once_still
                try:
                    reported = stall_watch.watch(game.pid, game.program, BOUND_SECONDS, written)
                finally:
                    stall_watch.thread_stacks = take_stacks
                    enough.set()
                report = written.getvalue()
            poker.join()
        self.assertTrue(reported, "the stopped game was never reported: %s" % report)
        # The box was busy all along: the helper's messages were answered.
        self.assertRegex("".join(pokes), r"POKED [1-9]", pokes)
        self.assertIn("has shown no new frame in %g s (0 frames before" % BOUND_SECONDS, report)
        threads = report.split("---- thread ")[1:]
        self.assertGreater(len(threads), 0, report)
        main = threads[0]
        self.assertIn("(the main thread)", main.splitlines()[0], report)
        for thread in threads:
            self.assertIn("Backtrace:", thread, report)
        self.assertTrue(all("(the main thread)" not in thread for thread in threads[1:]), report)
        # The player's frames are named from its symbols (its link map): the entry and the start's
        # box it waits in (the optimised library reaches the system's box through tail calls, which
        # leave no frame of their own, so the box is the system's frame right above the player's).
        lines = main.splitlines()
        frames = [line for line in lines if " in game (+0x" in line.lower()]
        self.assertTrue(any(" WinMain+0x" in line for line in frames), main)
        self.assertTrue(any("PrepareStart(" in line for line in frames), main)
        first = next(index for index, line in enumerate(lines) if " in game (+0x" in line.lower())
        self.assertIn(" MessageBoxW+0x", lines[first - 1], main)


# Backtraces as Wine's debugger writes them: a main thread in its wait, and one caught answering a
# message, whose trace ends at the dispatcher of calls back into user code.
WAITING = """Backtrace:
=>0 0x0000017005a1d4 in ntdll (+0x5a1d4) (0x00000000000001)
  1 0x00000140001234 in game (+0x1234) (0x00000000000001)
"""
IN_CALLBACK = """Backtrace:
=>0 0x000002c73ab984 in win32u (+0xb984) (0x00000000000001)
  1 0x000002169efb51 DefWindowProcW+0x131(hwnd=0000000000530066, msg=0x86) in user32 (0x00000000000001)
  2 0x00000170055d23 KiUserCallbackDispatcher+0xc3(id=[<register RSP not accessible>) in ntdll (0x0000000021eef0)
"""


class StallWatchStacks(unittest.TestCase):
    """thread_stacks on a debugger that gives the main thread's stack as listed, one answer a call."""

    def stacks(self, main_thread_traces):
        answers = list(main_thread_traces)
        calls = []

        def debugger(commands, timeout=120):
            calls.append(commands)
            trace = answers.pop(0) if len(answers) > 1 else answers[0]
            return "---- thread 0x0104 (the main thread)\n%s---- thread 0x0108\n%s" % (trace, WAITING)

        class Symbols:
            def __init__(self, program):
                pass

            def name(self, offset):
                return None

        saved = stall_watch.debugger, stall_watch.program_threads, stall_watch.Symbols
        stall_watch.debugger = debugger
        stall_watch.program_threads = lambda program: ("0100", ["0104", "0108"])
        stall_watch.Symbols = Symbols
        try:
            return stall_watch.thread_stacks("Game.exe"), len(calls)
        finally:
            stall_watch.debugger, stall_watch.program_threads, stall_watch.Symbols = saved

    def test_a_main_thread_caught_in_a_call_back_is_looked_at_again_a_bounded_number_of_times(self):
        cases = [
            ("in its wait at once", [WAITING], 1, False),
            ("in a call back twice, then in its wait", [IN_CALLBACK, IN_CALLBACK, WAITING], 3, False),
            ("in a call back every time", [IN_CALLBACK], 1 + stall_watch.CALLBACK_RETRIES, True),
        ]
        for name, traces, looks, cut in cases:
            with self.subTest(name):
                report, taken = self.stacks(traces)
                self.assertEqual(taken, looks)
                main = report.split("---- thread ")[1]
                self.assertEqual("KiUserCallbackDispatcher" in main, cut, report)
                self.assertEqual(" in game (+0x1234)" in main, not cut, report)


if __name__ == "__main__":
    unittest.main()
