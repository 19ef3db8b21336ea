# ctest: RUN_SERIAL (holds a key down in the game's window, which takes the keyboard focus of the session)
"""Game.exe run whole under Wine on the game of tools/fixture_game/kept_save_game.py: variables
written into slots whose files the player cannot read whole, and a load of a save made on a
machine whose default font face is another.

The first run saves slot 1 of a new game. tools/save makes of it files that hold no whole save:
one without its end byte, and files that end before the blocks: the header alone, 10 bytes, the
start byte alone, half the title's count, a cut title, a cut format number; two more files are
kept from being moved aside (every name a move could take is a folder): one of the header alone,
one whose start byte is wrong. One more is the save in the previous format, one more a file too
large for a save (sparse: its bytes take no room). A copy gets as its system font another machine's default face, no face
ever asked for by the game. The second run writes a variable into each of these slots and into a
slot without a file, twice into the kept ones, reads the variable back from the 10-byte slot and
from a kept one, then loads the copy, which saves itself again.

A file that ends before its blocks holds nothing of a save: it is moved aside without a word, and
the write makes the slot's file anew from a new game. So is a save without its end byte, told as
a damaged save moved aside. A save of the previous format is written into, the rest of it kept. A
file that cannot be moved aside, or that cannot be read, stays byte for byte, the write is not
made, and the game says so once, with why, however often the slot is reached (the decide key is held
down in the game's window through the second run, so that each report's box is dismissed). A load gives every face
slot the game never asked for this machine's default face, the system font too."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has PIL for the game's images.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import game_output_at_end, install_game, read_file, run_game_to_end  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_on_game  # noqa: E402
from tests.support.xdotool_session import game_window, xdotool  # noqa: E402
from tools.fixture_game import kept_save_game as game  # noqa: E402
from tools.save import save_file  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
LOG = "Game_ErrorLog.txt"
OTHER_DEFAULT_FACE = "Other Machine Default Face"
# The default face of a game in the first character set: the first of these installed, else the
# last.
DEFAULT_FACES = ("Meiryo", "MS UI Gothic")
# The names a damaged save is moved to: the suffix, then one more "x" a name taken, 16 names.
MOVE_NAMES = [".broken" + "x" * count for count in range(16)]
# The line that closes each report in the error log.
SEPARATOR = b"-" * 20
# The reports, as the error log holds them: a damaged save moved aside, one that could not be.
DAMAGED_MOVED = "セーブデータが破損しています、.brokenファイルに置き換えました\r\n%s\r\n\r\n"
DAMAGED_KEPT = "セーブデータが破損しています\r\n%s\r\nファイル名を変更できませんでした\r\n"
UNREADABLE = "【セーブエラー】\r\n%s は読み込めなかったため、そのまま残しました。書き込みは行っていません\r\n\r\n"
TOO_LARGE = 1 << 31
NO_END_BYTE_SLOT = 5
# The title's count at 21, the title and its zero from 23, the format number after them.
FORMAT_AT = 23 + len(game.TITLE) + 1
OLDER_FORMAT = 138


class KeptSaveGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kept_save_game_")
        cls.folder = folder = str(game.build_kept_save_game(os.path.join(cls.work, "game")))
        install_game(folder, GAME_INI)
        cls.first_output = run_game_to_end(folder)[1]
        cls.saved = read_file(folder, game.slot_file(game.SAVED_SLOT))
        cls.files = {}
        cls.second_output = None
        if cls.saved is None:
            return
        no_save = (cls.saved[:-1], cls.saved[:20], cls.saved[:10], cls.saved[:21], cls.saved[:22],
                   cls.saved[:28], cls.saved[:FORMAT_AT + 1])
        kept = (cls.saved[:20], save_file.with_start_byte(cls.saved, 24))
        for slot, data in zip(game.NO_SAVE_SLOTS + game.KEPT_SLOTS, no_save + kept):
            cls.files[slot] = data
            with open(os.path.join(folder, game.slot_file(slot)), "wb") as file:
                file.write(data)
        for slot in game.KEPT_SLOTS:
            for suffix in MOVE_NAMES:
                os.mkdir(os.path.join(folder, game.slot_file(slot) + suffix))
        with open(os.path.join(folder, game.slot_file(game.UNREADABLE_SLOT)), "wb") as file:
            file.truncate(TOO_LARGE)
        cls.files[game.OLDER_SLOT] = save_file.in_format(cls.saved, OLDER_FORMAT)
        with open(os.path.join(folder, game.slot_file(game.OLDER_SLOT)), "wb") as file:
            file.write(cls.files[game.OLDER_SLOT])
        elsewhere = save_file.with_system_values(cls.saved, {"fontFace": OTHER_DEFAULT_FACE})
        with open(os.path.join(folder, game.slot_file(game.LOADED_SLOT)), "wb") as file:
            file.write(elsewhere)
        with start_windows_program(os.path.join(folder, "Game.exe")) as second:
            # Each report holds the game in its box until the decide key dismisses it.
            window = game_window(second, game.TITLE)
            xdotool("windowfocus", "--sync", window)
            xdotool("keydown", "--window", window, "Return")
            try:
                wait_on_game(second)
            finally:
                xdotool("keyup", "--window", window, "Return")
            cls.second_output = game_output_at_end(second)[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def setUp(self):
        self.assertIsNotNone(self.saved, "the first run saved no slot 1: %s" % self.first_output[-2000:])

    def slot(self, slot):
        data = read_file(self.folder, game.slot_file(slot))
        self.assertIsNotNone(data, "slot %d is missing: %s" % (slot, self.second_output[-2000:]))
        return data

    def written(self, slot):
        """The normal variables of a slot's file, which must be a save of this game."""
        data = self.slot(slot)
        info = save_file.read_save(data)
        self.assertEqual((info["title"], info["format"]), (game.TITLE, 139), slot)
        return save_file.variables(data)["lists"][0]

    def test_a_file_that_holds_no_save_is_moved_aside_and_the_write_makes_the_slot(self):
        for slot in game.NO_SAVE_SLOTS:
            self.assertEqual(read_file(self.folder, game.slot_file(slot) + ".broken"), self.files[slot], slot)
            values = self.written(slot)
            self.assertEqual(values[game.WRITTEN], game.WRITTEN_VALUE, slot)
            # A new game holding the one variable: the phase the saved game had is not in it.
            self.assertEqual(values[game.PHASE], 0, slot)
        # The same write into a slot without a file makes one; the game read the value back
        # from the slot that had 10 bytes, and 0 from a kept slot.
        created = self.written(game.CREATED_SLOT)
        self.assertEqual([created[game.WRITTEN], created[game.READ_BACK], created[game.READ_KEPT]],
                         [game.WRITTEN_VALUE, game.WRITTEN_VALUE, 0])

    def test_a_save_of_the_previous_format_is_written_into(self):
        self.assertEqual(save_file.read_save(self.files[game.OLDER_SLOT])["format"], OLDER_FORMAT)
        self.assertIsNone(read_file(self.folder, game.slot_file(game.OLDER_SLOT) + ".broken"))
        values = self.written(game.OLDER_SLOT)
        # The saved game's phase stays beside the variable written.
        self.assertEqual([values[game.WRITTEN], values[game.PHASE]], [game.WRITTEN_VALUE, 2])

    def test_a_file_that_cannot_be_moved_aside_is_kept_and_reported_once(self):
        log = (read_file(self.folder, LOG) or b"").decode("utf-8", "replace")
        for slot in game.KEPT_SLOTS:
            name = game.slot_file(slot)
            self.assertEqual(self.slot(slot), self.files[slot], "slot %d was written over" % slot)
            for suffix in MOVE_NAMES:
                self.assertTrue(os.path.isdir(os.path.join(self.folder, name + suffix)), name + suffix)
            self.assertEqual(log.count(name), 1, "reports of %s: %s" % (name, log))
            # Both say the save is damaged and stays, the one left by its read and the one left
            # by the write (the header alone).
            self.assertIn(DAMAGED_KEPT % name, log)
        # The save without its end byte is told moved aside.
        self.assertEqual(log.count(DAMAGED_MOVED % game.slot_file(NO_END_BYTE_SLOT)), 1, log)
        # One report a kept slot, that one, the one of the file that cannot be read, and none else.
        self.assertEqual(log.count(SEPARATOR.decode()), len(game.KEPT_SLOTS) + 2, log)

    def test_a_file_that_cannot_be_read_is_kept_and_the_write_says_so_once(self):
        name = game.slot_file(game.UNREADABLE_SLOT)
        path = os.path.join(self.folder, name)
        self.assertEqual(os.path.getsize(path), TOO_LARGE, "%s was written over" % name)
        self.assertFalse(os.path.exists(path + ".broken"), "%s was moved aside" % name)
        log = (read_file(self.folder, LOG) or b"").decode("utf-8", "replace")
        self.assertEqual(log.count(UNREADABLE % name), 1, log)

    def test_a_load_gives_a_face_never_asked_for_this_machines_default(self):
        saved = save_file.system_values(self.saved)
        self.assertEqual(saved["fontFaces"], [""] * 5, "the new game asked for no face")
        self.assertNotEqual(saved["fontFace"], OTHER_DEFAULT_FACE)
        resaved = save_file.system_values(self.slot(game.RESAVED_SLOT))
        self.assertEqual(resaved["fontFaces"], [""] * 5)
        self.assertIn(resaved["fontFace"], DEFAULT_FACES, "the system font after the load")


if __name__ == "__main__":
    unittest.main()
