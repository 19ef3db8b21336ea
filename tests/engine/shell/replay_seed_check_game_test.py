# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Game.exe run whole under Wine on the game of tools/fixture_game/replay_game.py, replaying a
recording that holds a seed check the running game cannot match, as a recording from another
build does. The check is reported once in the error box; the box is dismissed with the live
decide key (the box's own polls read the keyboard, not the replay), and the replay plays on to
the game's own end: the question answered, slot 1 loaded, result.txt written."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import STEP_FRAMES, install_game, read_file, run_game_to_end, wait_on_game  # noqa: E402
from tests.support.xdotool_session import hold_keys_until, windows_of  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.save import save_file  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
MISMATCH = "乱数シードが違います"
SEED = 4242
# A stored seed no generator state gives back: the running game's seed is never this.
FOREIGN_SEED = -1


def entries_with_seed_check(runs, polls_before_check):
    """The replay entries of the runs, with the idle run after the walk cut into one-poll runs
    and a seed check placed after polls_before_check of them: past the first ten entries, which
    are never compared, and while the map is running. The polls played are the runs' own."""
    entries = save_file.replay_entries(runs[:2], SEED)
    idle_polls, idle_value = runs[2]
    entries += [(1, idle_value)] * polls_before_check
    entries.append((save_file.SEED_CHECK, FOREIGN_SEED))
    tail = [(idle_polls - polls_before_check, idle_value)] + list(runs[3:])
    return entries + save_file.replay_entries(tail, SEED)[1:]


class ReplaySeedCheckGame(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="replay_seed_check_")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_a_seed_check_that_fails_is_reported_once_and_the_replay_plays_to_its_end(self):
        folder = str(replay_game.build_replay_game(os.path.join(self.work, "game")))
        install_game(folder, GAME_INI)
        # The first run saves slot 1 and ends by itself.
        code, output = run_game_to_end(folder)
        self.assertEqual(code, 0, output[-2000:])
        with open(os.path.join(folder, "Save", "SaveData01.sav"), "rb") as file:
            raw = save_file.with_replay_entries(file.read(), entries_with_seed_check(replay_game.WALK_TO_ANSWER, 20))
        with open(os.path.join(folder, "Save", "SaveData02.sav"), "wb") as file:
            file.write(raw)

        def log():
            return (read_file(folder, "Game_ErrorLog.txt") or b"").decode("utf-8", "replace")

        def dismiss_the_report(game):
            wait_on_game(game, lambda: MISMATCH in log(), STEP_FRAMES)
            if game.poll() is not None or MISMATCH not in log():
                return
            windows = windows_of(game, replay_game.TITLE)
            if not windows:
                return
            # Held until the replay has moved on past the box: the answer is written after it.
            hold_keys_until(self, windows[0], ["Return"],
                            lambda: read_file(folder, "choice.txt") is not None or game.poll() is not None,
                            "the replay going on after the box", game)

        code, output = run_game_to_end(folder, watch=dismiss_the_report)
        self.assertEqual(code, 0, output[-2000:])
        self.assertEqual(log().count(MISMATCH), 1, log())
        self.assertIn("%s 保存=%d 現在=" % (MISMATCH, FOREIGN_SEED), log())
        # The replay went on to the end the full recording reaches.
        result = read_file(folder, "result.txt")
        self.assertIsNotNone(result, log())
        fields = dict(item.split("=", 1) for item in result.decode().split())
        self.assertEqual(fields["choice"], replay_game.ANSWERS[1])
        self.assertEqual(fields["fixed"], "1234")
        self.assertEqual((int(fields["map"]), int(fields["x"]), int(fields["y"])), replay_game.START)


if __name__ == "__main__":
    unittest.main()
