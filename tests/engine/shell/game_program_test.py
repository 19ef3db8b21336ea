"""Game.exe run as a whole under Wine on games made by tools/fixture_game (game_screen_test.py
reads what it draws): its start-up message boxes (found and answered by tests/helpers/window_helper.exe) name what went wrong, and a failed
start ends with exit code 1 without touching the player's Game.ini.
The player refuses a second start while a window of its class is open in the session. A game a
test writes has a class of that test's own (tests/support/wine_program.py), but a game without
data written by a test (an empty folder, a committed archive) has one class in every test: the
tests that start one run one at a time: ctest: RESOURCE_LOCK game_window_class"""
import json
import os
import shutil
import sys
import tempfile
import threading
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.game_folders import FIXTURE_TITLE as TITLE  # noqa: E402
from tests.support.game_folders import FixtureGameRun as Run, fixture_game_folder as game_folder  # noqa: E402
from tests.support.wine_program import answer_boxes, build_folder, ini_values, output_at_its_end  # noqa: E402
from tests.support.wine_program import start_windows_program, window_helper  # noqa: E402

FIXTURES = os.path.join(REPO, "tests", "engine", "shell", "fixtures")
with open(os.path.join(REPO, "tools", "catalogue", "english.json"), encoding="utf-8") as _file:
    ENGLISH = json.load(_file)


def shown_as(key):
    """A catalogue key as a box shows it, in either message language, with line breaks as "\\n"."""
    return {text.replace("\r", "").replace("\n", "\\n") for text in (key, ENGLISH.get(key, key))}


class StartBoxes(unittest.TestCase):
    def check_box(self, run, caption_key, text_key, *names, boxes=1):
        """The last of the boxes (their number given) is the one of the caption and the text."""
        self.assertEqual(len(run.box_lines), boxes, f"{run.box_lines} {run.output[-2000:]}")
        caption, text = run.box_lines[-1]
        self.assertIn(caption, shown_as(caption_key))
        template = text_key.replace("\r", "").replace("\n", "\\n")
        english = ENGLISH.get(text_key, text_key).replace("\r", "").replace("\n", "\\n")
        for name in names:
            self.assertIn(name, text)
        prefix = [t.split("%s")[0] for t in (template, english)]
        self.assertTrue(any(text.startswith(p) for p in prefix), text)

    def test_failed_starts_name_the_data_and_end_with_code_1(self):
        with tempfile.TemporaryDirectory() as work:
            # An empty folder: neither Data.zorv nor Data/.
            empty = os.path.join(work, "empty")
            os.makedirs(empty)
            shutil.copy(os.path.join(build_folder(), "Game.exe"), empty)
            with open(os.path.join(empty, "Game.ini"), "wb") as ini:
                ini.write(b"Start=0\r\nSoftModeFlag=1\r\nFrameSkip=1\r\n")
            run = Run(empty, boxes=1, close=False)
            self.check_box(run, "Error!", "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                           "Data/")
            self.assertEqual(run.code, 1)
            with open(os.path.join(empty, "Game.ini"), "rb") as ini:
                self.assertEqual(ini.read(), b"Start=0\r\nSoftModeFlag=1\r\nFrameSkip=1\r\n",
                                 "a start that never read Game.ini must keep it")

            # Archives of kinds 0 and 300 in the data folder.
            kinds = game_folder(work, "kinds")
            shutil.copy(os.path.join(FIXTURES, "builtin0.zorv"), os.path.join(kinds, "Data", "a0.zorv"))
            shutil.copy(os.path.join(FIXTURES, "builtin300.zorv"), os.path.join(kinds, "Data", "b300.zorv"))
            run = Run(kinds, boxes=1, close=False)
            self.check_box(run, "Error!", "以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                           "a0.zorv", "b300.zorv")
            self.assertEqual(run.code, 1)

            # A single archive of version 7.
            old = os.path.join(work, "old")
            os.makedirs(old)
            shutil.copy(os.path.join(build_folder(), "Game.exe"), old)
            shutil.copy(os.path.join(FIXTURES, "version7.zorv"), os.path.join(old, "Data.zorv"))
            run = Run(old, boxes=1, close=False)
            self.check_box(run, "Error!", "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                           "Data.zorv")
            self.assertEqual(run.code, 1)

    def test_common_events_that_cannot_be_loaded_are_reported(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "nocommon")
            os.remove(os.path.join(folder, "Data", "BasicData", "CommonEvent.dat"))
            run = Run(folder, boxes=2, close=False)
            # The reader's own box about the missing file comes first.
            self.check_box(run, "Error!", "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s",
                           "CommonEvent.dat", boxes=2)
            self.assertEqual(run.code, 1, run.output[-2000:])
            self.assertEqual(ini_values(folder).get("Start"), "0")

    def test_a_stray_file_after_a_valid_archive_does_not_stop_the_game(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "stray")
            shutil.copy(os.path.join(FIXTURES, "builtin0.zorv"), os.path.join(folder, "Data", "a.zorv"))
            shutil.copy(os.path.join(FIXTURES, "notdxa.zorv"), os.path.join(folder, "Data", "z.zorv"))
            run = Run(folder, boxes=1)
            self.assertEqual(run.box_lines, [])
            self.assertEqual(run.code, 0, run.output[-2000:])
            self.assertEqual(run.close_result.returncode, 0)

    def test_midi_without_its_library_goes_on_without_midi(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "midi", midi=True)
            run = Run(folder, boxes=1)
            self.check_box(run, "初期化失敗", "実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。")
            self.assertEqual(run.code, 0, run.output[-2000:])
            self.assertEqual(run.close_result.returncode, 0)

    def test_a_failed_previous_start_brings_advice_and_the_software_path(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "again")
            with open(os.path.join(folder, "Game.ini"), "wb") as ini:
                ini.write(b"Start=1\r\nWindowModeFlag=0\r\n")
            run = Run(folder, boxes=1)
            self.check_box(run, "起動中です、初期化処理を行っています",
                           "前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。")
            self.assertEqual(run.code, 0, run.output[-2000:])
            values = ini_values(folder)
            self.assertEqual(values.get("Start"), "0")
            self.assertEqual(values.get("WindowModeFlag"), "1")
            self.assertEqual(values.get("SoftModeFlag"), "1")

    def test_a_second_instance_is_refused(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "twice")
            holder = {}
            # The first instance runs until the second has been refused, however long that takes.
            thread = threading.Thread(target=lambda: holder.setdefault("run", Run(folder, close=False)))
            thread.start()
            second = None
            try:
                waited = window_helper(os.path.join(folder, "Game.exe"), "wait", TITLE, "60000")
                self.assertEqual(waited.returncode, 0, "the first instance never opened its window")
                # The library's own box about the window already open may come first, while the
                # first instance still shows its start-up caption.
                second = Run(folder, boxes=2, close=False)
            finally:
                window_helper(os.path.join(folder, "Game.exe"), "close", TITLE, "0", "60000")
                thread.join()
            self.assertIn(len(second.box_lines), (1, 2), second.box_lines)
            self.check_box(second, "エラー", "起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。", boxes=len(second.box_lines))
            self.assertEqual(second.code, 1)
            self.assertEqual(holder["run"].code, 0)

    def test_a_helper_answers_only_the_boxes_of_its_own_game(self):
        # Two games of one session stopped at their start-up boxes, as games of tests run side by
        # side: answering the first game's boxes must leave the second's box up and its game
        # waiting, and the second game's answer must meet its own box, not the first game's next.
        with tempfile.TemporaryDirectory() as work:
            first = game_folder(work, "first")
            os.remove(os.path.join(first, "Data", "BasicData", "CommonEvent.dat"))
            # A title of its own: the player refuses a second game of one title (and one test).
            second = game_folder(work, "second", title="Second Fixture Game")
            os.remove(os.path.join(second, "Data", "BasicData", "DataBase.dat"))
            with start_windows_program(os.path.join(first, "Game.exe")) as one:
                self.assertEqual(window_helper(one, "wait", "#32770", "60000").returncode, 0, "no box of the first game")
                with start_windows_program(os.path.join(second, "Game.exe")) as other:
                    self.assertEqual(window_helper(other, "wait", "#32770", "60000").returncode, 0,
                                     "no box of the second game")
                    answered = window_helper(one, "answer", "1", "60000")
                    self.assertEqual(answered.stdout.count("BOX "), 1, answered.stdout)
                    self.assertNotIn("DataBase.dat", answered.stdout, "the second game's box was answered")
                    self.assertIsNone(other.poll(), "the second game went on past its box")
                    # The box the second game waits on is still its first, the missing database's.
                    still = window_helper(other, "answer", "1", "5000")
                    self.assertIn("DataBase.dat", still.stdout)
                    # The boxes that follow are answered as they come, until the game ends.
                    for game in (one, other):
                        answer_boxes(game, lambda: False)
                        output = output_at_its_end(game, "its boxes answered")
                        self.assertEqual(game.returncode, 1, output[-2000:])


if __name__ == "__main__":
    unittest.main()
