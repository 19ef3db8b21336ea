"""Game.exe run whole under Wine on the game of tools/fixture_game/replay_game.py, with no key,
mouse or window input from outside except the WM_CLOSE that ends a run waiting in an error box.
Step 1: the game saves slot 1, writes a variable into slot 3 and ends by itself; tools/save
checks both files. Step 2: tools/save writes a replay block into a copy of slot 1 (slot 2).
Step 3: the game starts that replay; a replay whose check byte was flipped is refused and moved
aside, and a replay that runs out reports its end once. The full replay walks the player into
the event, takes the second answer, loads slot 1 and writes result.txt, the same bytes on every
run and on the folder and archive forms."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, output_at_its_end, read_file, window_helper  # noqa: E402
from tests.support.wine_program import run_to_end, start_windows_program, wait_on_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.save import save_file  # noqa: E402

# Every case runs Game.exe on a game of the same title, one at a time: a second instance of a
# game is refused, so the cases stay in this one file.
# The software path: a player's Game.ini that asks for it (the folder tests run without a GPU).
GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
ENDED = "リプレイデータが終了しました"
TAMPERED = "ファイル Save/SaveData02.sav が改竄されたか、破損している可能性があります。"
SEED = 4242


def game_folder(work, name, archive=False):
    folder = replay_game.build_replay_game(os.path.join(work, name), archive=archive)
    install_game(folder, GAME_INI)
    return str(folder)


def ini_start(folder):
    for line in read_file(folder, "Game.ini").decode("utf-8", "replace").splitlines():
        if line.startswith("Start="):
            return line.split("=", 1)[1].strip()
    return None


def run_until_report(folder, text):
    """Runs the game until its error log holds text, then closes its window; the exit code and
    the log."""
    with start_windows_program(os.path.join(folder, "Game.exe")) as game:
        try:
            wait_on_game(game, lambda: text.encode() in (read_file(folder, "Game_ErrorLog.txt") or b""))
            # The box waits for a key: the window is closed from outside.
            window_helper(game, "close", replay_game.TITLE, "1000", "60000")
            output = output_at_its_end(game, "its window closed at the report's box")
        except subprocess.TimeoutExpired:
            game.kill()
            output, _ = game.communicate()
    return game.returncode, (read_file(folder, "Game_ErrorLog.txt") or b"").decode("utf-8", "replace"), output


def write_replay(folder, runs, seed=SEED, damage=None):
    """Step 2: slot 2 is slot 1 with a replay block of the runs."""
    with open(os.path.join(folder, "Save", "SaveData01.sav"), "rb") as file:
        raw = save_file.with_replay(file.read(), runs, seed)
    if damage is not None:
        raw = damage(raw)
    with open(os.path.join(folder, "Save", "SaveData02.sav"), "wb") as file:
        file.write(raw)


class ReplayGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="replay_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        # Step 1 runs once on each form; every case works on a copy of the folder it left.
        cls.first = {}
        for archive in (False, True):
            folder = game_folder(cls.work, "first_%d" % archive, archive)
            cls.first[archive] = (folder, run_to_end(folder))

    def first_step(self, name, archive=False):
        """A copy of the folder of the form as step 1 left it, after checking how step 1 ended."""
        first, code = self.first[archive]
        self.assertEqual(code, 0)
        self.assertIn(read_file(first, "Game_ErrorLog.txt"), (None, b""))
        self.assertEqual(ini_start(first), "0")
        folder = os.path.join(self.work, name)
        shutil.copytree(first, folder)
        return folder

    def test_the_first_run_saves_slot_1_and_writes_a_variable_into_slot_3(self):
        for archive in (False, True):
            with self.subTest(archive=archive):
                folder = self.first_step("first_copy_%d" % archive, archive)
                slot1 = save_file.read_save(read_file(folder, "Save/SaveData01.sav"))
                self.assertTrue(slot1["check_ok"])
                self.assertEqual(slot1["title"], replay_game.TITLE)
                self.assertEqual(slot1["format"], 139)
                self.assertEqual(slot1["replay_flag"], 0)
                self.assertEqual(slot1["bytes_after_end"], 0)
                # The random number saved in variable 11 is the one the game wrote out.
                saved = int(read_file(folder, "saved.txt"))
                self.assertTrue(1 <= saved <= 999999)
                # Slot 3 was written from a fresh state with one variable set.
                slot3 = save_file.read_save(read_file(folder, "Save/SaveData03.sav"))
                self.assertTrue(slot3["check_ok"])
                self.assertEqual(slot3["title"], replay_game.TITLE)
                self.assertIsNone(read_file(folder, "result.txt"))

    def replayed_result(self, folder):
        """Steps 2 and 3 on a folder where step 1 ran: the result file of the replayed run."""
        for name in (replay_game.MARKER, "result.txt", "choice.txt"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        write_replay(folder, replay_game.WALK_TO_ANSWER)
        self.assertEqual(run_to_end(folder), 0)
        self.assertIn(read_file(folder, "Game_ErrorLog.txt"), (None, b""))
        self.assertEqual(ini_start(folder), "0")
        # The replay plays and never saves: slot 1 stays as step 1 wrote it.
        self.assertTrue(save_file.read_save(read_file(folder, "Save/SaveData01.sav"))["check_ok"])
        return read_file(folder, "result.txt")

    def test_the_replay_answers_the_question_and_loads_slot_1_the_same_way_every_time(self):
        for archive in (False, True):
            with self.subTest(archive=archive):
                folder = self.first_step("full_%d" % archive, archive)
                saved = read_file(folder, "saved.txt").decode()
                first = self.replayed_result(folder)
                self.assertIsNotNone(first, read_file(folder, "Game_ErrorLog.txt"))
                fields = dict(item.split("=", 1) for item in first.decode().split())
                # The second answer; the values, the map and the position of the loaded slot 1
                # (the start, not the place the player walked to); the variables read from
                # slots 1 and 3 without loading them.
                self.assertEqual(fields["choice"], replay_game.ANSWERS[1])
                self.assertEqual(fields["fixed"], "1234")
                self.assertEqual(fields["saved"], saved)
                self.assertEqual(fields["slot1"], saved)
                self.assertEqual(fields["slot3"], "777")
                self.assertEqual((int(fields["map"]), int(fields["x"]), int(fields["y"])), replay_game.START)
                self.assertTrue(1 <= int(fields["random"]) <= 999999)
                # Run again: byte for byte the same, the random number drawn after the load
                # included (the seed comes from the replay's seed entry; the load brings back
                # the generator state of slot 1, so it differs from one step 1 to another).
                self.assertEqual(self.replayed_result(folder), first)

    def test_a_replay_with_a_flipped_check_byte_is_refused_and_moved_aside(self):
        folder = self.first_step("tampered")
        write_replay(folder, replay_game.WALK_TO_ANSWER, damage=save_file.with_wrong_check_byte)
        code, log, output = run_until_report(folder, TAMPERED)
        self.assertEqual(code, 0, output[-2000:])
        self.assertEqual(log.count(TAMPERED), 1, log)
        self.assertIsNone(read_file(folder, "Save/SaveData02.sav"))
        self.assertIsNotNone(read_file(folder, "Save/SaveData02.sav.broken"))
        # The marker was written before the replay was asked for; slot 1 is untouched.
        self.assertIsNotNone(read_file(folder, replay_game.MARKER))
        self.assertTrue(save_file.read_save(read_file(folder, "Save/SaveData01.sav"))["check_ok"])
        self.assertEqual(ini_start(folder), "0")

    def test_a_replay_that_ends_halfway_reports_once(self):
        folder = self.first_step("early")
        write_replay(folder, replay_game.WALK_TO_ANSWER[:2])
        code, log, output = run_until_report(folder, ENDED)
        self.assertEqual(code, 0, output[-2000:])
        self.assertEqual(log.count(ENDED), 1, log)
        self.assertIsNotNone(read_file(folder, replay_game.MARKER))
        # The replay was read and played: the file stays, and nothing saves while it plays.
        self.assertTrue(save_file.read_save(read_file(folder, "Save/SaveData02.sav"))["check_ok"])
        self.assertIsNone(read_file(folder, "result.txt"))
        self.assertEqual(ini_start(folder), "0")


if __name__ == "__main__":
    unittest.main()
