"""Game.exe run whole under Wine on the game of tools/fixture_game/kept_save_game.py: variables
written into slots whose files the player cannot read whole, and a load of a save made on a
machine whose default font face is another.

The first run saves slot 1 of a new game. tools/save makes of it files the player reads without a
message and leaves where they are: one without its end byte, one of the header alone; and a copy
whose system font is another machine's default face, no face ever asked for by the game. The
second run writes a variable into each kept slot and into a slot without a file, then loads the
copy, which saves itself again.

A write into a slot whose file stayed unread leaves the file as it was: the player's save is not
replaced by a new game holding one variable. A slot without a file is made. A load gives every
face slot the game never asked for this machine's default face, the system font too."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has PIL for the game's images.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, read_file, run_game_to_end  # noqa: E402
from tools.fixture_game import kept_save_game as game  # noqa: E402
from tools.save import save_file  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
LOG = "Game_ErrorLog.txt"
OTHER_DEFAULT_FACE = "Other Machine Default Face"
# The default face of a game in the first character set: the first of these installed, else the
# last.
DEFAULT_FACES = ("Meiryo", "MS UI Gothic")


class KeptSaveGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kept_save_game_")
        cls.folder = folder = str(game.build_kept_save_game(os.path.join(cls.work, "game")))
        install_game(folder, GAME_INI)
        cls.first_output = run_game_to_end(folder)[1]
        cls.saved = read_file(folder, game.slot_file(game.SAVED_SLOT))
        cls.kept = {}
        cls.second_output = None
        if cls.saved is None:
            return
        without_end, header = cls.saved[:-1], cls.saved[:20]
        for slot, data in zip(game.KEPT_SLOTS, (without_end, header)):
            cls.kept[slot] = data
            with open(os.path.join(folder, game.slot_file(slot)), "wb") as file:
                file.write(data)
        elsewhere = save_file.with_system_values(cls.saved, {"fontFace": OTHER_DEFAULT_FACE})
        with open(os.path.join(folder, game.slot_file(game.LOADED_SLOT)), "wb") as file:
            file.write(elsewhere)
        cls.second_output = run_game_to_end(folder)[1]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def setUp(self):
        self.assertIsNotNone(self.saved, "the first run saved no slot 1: %s" % self.first_output[-2000:])

    def slot(self, slot):
        data = read_file(self.folder, game.slot_file(slot))
        self.assertIsNotNone(data, "slot %d is missing: %s" % (slot, self.second_output[-2000:]))
        return data

    def test_a_write_into_a_slot_whose_file_stayed_unread_keeps_the_file(self):
        self.assertIn(read_file(self.folder, LOG), (None, b""))
        for slot, data in self.kept.items():
            self.assertEqual(self.slot(slot), data, "slot %d was written over" % slot)
            self.assertIsNone(read_file(self.folder, game.slot_file(slot) + ".broken"), slot)
        # The same write into a slot without a file makes one.
        created = save_file.read_save(self.slot(game.CREATED_SLOT))
        self.assertEqual((created["title"], created["format"]), (game.TITLE, 139))

    def test_a_load_gives_a_face_never_asked_for_this_machines_default(self):
        saved = save_file.system_values(self.saved)
        self.assertEqual(saved["fontFaces"], [""] * 5, "the new game asked for no face")
        self.assertNotEqual(saved["fontFace"], OTHER_DEFAULT_FACE)
        resaved = save_file.system_values(self.slot(game.RESAVED_SLOT))
        self.assertEqual(resaved["fontFaces"], [""] * 5)
        self.assertIn(resaved["fontFace"], DEFAULT_FACES, "the system font after the load")


if __name__ == "__main__":
    unittest.main()
