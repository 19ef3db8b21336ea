"""Game.exe run whole under Wine on a game that ends as soon as it runs, with the Game.ini the player
keeps beside it. Game.ini is rewritten as the game starts and as it ends, written beside itself and
swapped in whole: the rewritten file keeps what the old one had besides its bytes, as a write in
place kept it, and a file the player made read-only is not written at all.

- A hidden Game.ini (the attribute Wine keeps in the file's "user.DOSATTRIB" attribute) is
  rewritten and stays hidden. Its game folder lies on the Wine prefix's drive, whose file system
  the games run on; one that keeps no attributes there fails the case. (The other games stay in
  the temporary folder, which the box helper finds them by.)
- A Game.ini that is a symbolic link stays one: the file it points to is rewritten.
- A Game.ini another program holds open (cmd.exe with its error output appended to it) keeps its
  bytes whole; the game's box says the file is in use. Once the holder has gone it is rewritten.
- A read-only Game.ini keeps its bytes; the game says it could not write it, in its box."""
import os
import shutil
import stat
import sys
import tempfile
import time
import unittest

# Imported first: it moves to the system's interpreter, which has PIL for the game's images.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import answer_boxes, game_output_at_end, install_game, read_file  # noqa: E402
from tests.support.wine_program import build_folder, start_windows_program, windows_path  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, end_game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
# The file attributes of a file as Wine keeps them beside its data: hexadecimal text.
DOS_ATTRIBUTES = "user.DOSATTRIB"
HIDDEN = 0x2


def build_game(folder):
    ends = {"name": "Ends", "trigger": 0x21, "condition_variable": NORMAL, "condition_value": 0,
            "commands": [end_game()]}
    description = replay_game.game_description(title="Rewritten Game Ini", common_events=[ends])
    return str(replay_game.build_replay_game(folder, description=description))


def wine_drive():
    """The C: drive of the Wine prefix the game runs in, as tools/wine-env.sh chooses it."""
    prefix = os.environ.get("WINEPREFIX", "")
    ours = os.path.join(build_folder(), "wineprefix")
    if prefix != ours and not prefix.startswith(ours + "-"):
        prefix = ours
    return os.path.join(prefix, "drive_c")


def dos_attributes(path):
    try:
        text = os.getxattr(path, DOS_ATTRIBUTES).split(b"\0")[0].decode()
    except OSError:
        return 0
    return int(text, 16)


def run_answering_boxes(folder):
    """(output, texts of the boxes answered) of the game run until it ends by itself."""
    with start_windows_program(os.path.join(folder, "Game.exe")) as game:
        boxes = answer_boxes(game, lambda: False)
        output, ended = game_output_at_end(game)
    if not ended:
        raise AssertionError("the game did not end by itself: " + output[-2000:])
    return output, boxes


class RewrittenGameIni(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="rewritten_game_ini_")
        cls.on_wine_drive = tempfile.mkdtemp(prefix="rewritten_game_ini_", dir=wine_drive())
        cls.made = build_game(os.path.join(cls.work, "made"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)
        shutil.rmtree(cls.on_wine_drive, True)

    def game_folder(self, name, on_wine_drive=False):
        folder = os.path.join(self.on_wine_drive if on_wine_drive else self.work, name)
        shutil.copytree(self.made, folder)
        install_game(folder, GAME_INI)
        return folder

    def test_a_hidden_game_ini_is_rewritten_and_stays_hidden(self):
        folder = self.game_folder("hidden", on_wine_drive=True)
        ini = os.path.join(folder, "Game.ini")
        try:
            os.setxattr(ini, DOS_ATTRIBUTES, b"0x%x" % HIDDEN)
        except OSError as error:
            self.fail("the Wine drive's file system keeps no attributes of files: %s" % error)
        output, boxes = run_answering_boxes(folder)
        self.assertEqual(boxes, [], output[-2000:])
        written = read_file(folder, "Game.ini")
        self.assertNotEqual(written, GAME_INI, "Game.ini was not rewritten")
        self.assertIn(b"FrameSkip=", written)
        self.assertEqual(dos_attributes(ini) & HIDDEN, HIDDEN, "Game.ini is no longer hidden")
        self.assertEqual([name for name in os.listdir(folder) if name.endswith(".part")], [])

    def test_a_game_ini_that_is_a_symbolic_link_is_written_where_it_points(self):
        folder = self.game_folder("linked")
        ini = os.path.join(folder, "Game.ini")
        settings = os.path.join(folder, "settings")
        os.mkdir(settings)
        os.rename(ini, os.path.join(settings, "Game.ini"))
        os.symlink(os.path.join("settings", "Game.ini"), ini)
        output, boxes = run_answering_boxes(folder)
        self.assertEqual(boxes, [], output[-2000:])
        self.assertTrue(os.path.islink(ini), "the link was replaced by a file")
        self.assertEqual(os.readlink(ini), os.path.join("settings", "Game.ini"))
        written = read_file(settings, "Game.ini")
        self.assertNotEqual(written, GAME_INI, "the file the link points to was not rewritten")
        self.assertIn(b"FrameSkip=", written)
        self.assertEqual([name for name in os.listdir(folder) + os.listdir(settings) if name.endswith(".part")], [])

    def test_a_game_ini_another_program_holds_stays_whole_and_the_game_says_it_is_in_use(self):
        folder = self.game_folder("held")
        held = os.path.join(folder, "held.txt")
        # A second cmd.exe gets Game.ini as its error output and holds it while its loop runs, until
        # release.txt is there; held.txt, written once it runs, says the file is open.
        with open(os.path.join(folder, "hold.bat"), "w") as batch:
            batch.write("@cd /d %~dp0\r\n@cmd /c loop.bat 2>>Game.ini\r\n")
        with open(os.path.join(folder, "loop.bat"), "w") as batch:
            batch.write("@echo held>held.txt\r\n:again\r\n@if exist release.txt exit /b\r\n@goto again\r\n")
        with start_windows_program("cmd", "/c", windows_path(os.path.join(folder, "hold.bat"))) as holder:
            while not os.path.exists(held) and holder.poll() is None:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(held), "the holder never opened Game.ini")
            output, boxes = run_answering_boxes(folder)
            with open(os.path.join(folder, "release.txt"), "w"):
                pass
            holder.wait()
        self.assertEqual(read_file(folder, "Game.ini"), GAME_INI, output[-2000:])
        self.assertTrue(boxes, "no box said Game.ini could not be written: " + output[-2000:])
        in_use = "ほかのプログラムがこのファイルを使用中です"
        self.assertTrue(all("Game.ini" in box and in_use in box for box in boxes), boxes)
        self.assertEqual([name for name in os.listdir(folder) if name.endswith(".part")], [])
        output, boxes = run_answering_boxes(folder)
        self.assertEqual(boxes, [], output[-2000:])
        self.assertIn(b"FrameSkip=", read_file(folder, "Game.ini"))

    def test_a_read_only_game_ini_keeps_its_bytes_and_the_game_says_so(self):
        folder = self.game_folder("read_only")
        ini = os.path.join(folder, "Game.ini")
        os.chmod(ini, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        output, boxes = run_answering_boxes(folder)
        self.assertEqual(read_file(folder, "Game.ini"), GAME_INI, output[-2000:])
        self.assertTrue(boxes, "no box said Game.ini could not be written: " + output[-2000:])
        self.assertTrue(all("Game.ini" in box for box in boxes), boxes)
        self.assertEqual([name for name in os.listdir(folder) if name.endswith(".part")], [])


if __name__ == "__main__":
    unittest.main()
