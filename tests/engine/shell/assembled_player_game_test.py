"""Game.exe run whole under Wine on the game of tools/fixture_game/assembled_game.py, folder and
archive form: the game runs by itself and writes result.txt, which shows the per-frame command
budget, the frame time variable, the screen mode variable read and switched, a picture loaded
from a string variable that names a sub-folder, and a map event that keeps moving during a message
only while autonomous movement during events is on, and still in the game that a parallel common
event saved and loaded beside the message. In the folder form a second run plays an input replay
(written by tools/save into a copy of the slot the first run saved) that walks the player right;
walk.txt shows the player-between-cells variable and the frame time variable changing on the
way. The archive form reads the same maps and loads a save in its first run already, so its walk
would play the same replay on the same renderer again."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.game_folders import assembled_game_folder as game_folder  # noqa: E402
from tests.support.wine_program import read_file as read, run_until_it_ends  # noqa: E402
from tools.fixture_game import assembled_game  # noqa: E402
from tools.save import save_file  # noqa: E402


class AssembledPlayerGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="assembled_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)

    def run_game(self, archive):
        folder = game_folder(self.work, archive)
        return folder, self.fields(folder, "result.txt")

    def fields(self, folder, name):
        """Runs the game in folder until it ends by itself; the fields of the file it wrote."""
        output = run_until_it_ends(self, folder)
        result = read(folder, name)
        self.assertIsNotNone(result, output[-2000:])
        return dict(item.split("=", 1) for item in result.decode().split())

    def test_the_game_sees_the_real_services(self):
        for archive in (False, True):
            with self.subTest(archive=archive):
                folder, fields = self.run_game(archive)
                # 5.6 million commands over 400 frames without the endless-loop report; the
                # count of system variable 108 is the last frame's, not the total.
                self.assertEqual(int(fields["budget"]), assembled_game.FRAMES * assembled_game.TURNS_PER_FRAME)
                self.assertLess(int(fields["frame"]), 100)
                # Milliseconds since the frame counter's second: below the 1,999 it stops at.
                for value in fields["ms"].split(","):
                    self.assertTrue(0 <= int(value) < 1999, fields["ms"])
                # Window, then virtual full screen, then window again.
                self.assertEqual(fields["mode"], "0,1,0")
                # The picture of the sub-folder was loaded: it has its width.
                self.assertEqual(int(fields["picture"]), assembled_game.PICTURE_SIZE[0])
                # The map's message kept the main interpreter busy; the walker stood with the
                # flag off and walked with it on.
                # After a save and a load made beside the message, the loaded game shows the
                # message again and the walker keeps walking: the flag came back on with it.
                self.assertEqual(fields["busy"], "1,1")
                off, on, after_load = (int(value) for value in fields["moves"].split(","))
                self.assertEqual(off, 0, fields["moves"])
                self.assertGreater(on, 0, fields["moves"])
                self.assertGreater(after_load, 0, fields["moves"])
                # The result came from the loaded game, not from the run that loaded.
                self.assertEqual(fields["loaded"], "0")
                if archive:
                    continue

                # The walk: slot 2 is the saved slot 1 with a replay that holds right.
                saved = read(folder, "Save/SaveData%02d.sav" % assembled_game.SAVED_SLOT)
                with open(os.path.join(folder, "Save", "SaveData%02d.sav" % assembled_game.REPLAY_SLOT), "wb") as file:
                    file.write(save_file.with_replay(saved, assembled_game.WALK_RIGHT, 4242))
                walk = self.fields(folder, "walk.txt")
                # The player walked right from the start; between cells in some frames, not all.
                self.assertGreater(int(walk["x"]), assembled_game.replay_game.START[1], walk)
                self.assertTrue(0 < int(walk["between"]) < assembled_game.WALK_FRAMES, walk)
                # The frame time went on changing from frame to frame.
                self.assertGreater(int(walk["ms"]), 0, walk)


if __name__ == "__main__":
    unittest.main()
