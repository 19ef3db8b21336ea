# ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
"""Game.exe run whole under Wine on the game of tools/fixture_game/old_data_game.py: an English
game whose changeable database is of the editor's older version (its ".project" without the
per-field blocks) and whose System database lacks the choice window's rows.

The first run, in test play, saves slot 1 and then a save whose text is too long for its field.
tools/save then makes slots 3 and 4, copies of slot 1 in the old format 104 (a map block without
size or layers, character blocks without the items from the animation flags on), and slot 5, a
damaged save that cannot be moved aside (every name it could take is there). The second run reads
a variable of slot 1, writes a variable into slot 3, loads slot 4 and then slot 3 (the window is
read back at each, then the map's walker takes a step and the game saves slot 7 and slot 8) and
reads slot 5. A third run reads slot 9, a save of another game that cannot be moved aside either.

What the error log holds shows what the player saw: the reports the game asks for, in English,
and no other (no database damaged on a slot read, no database error at the first command); a save
that stays where it is is reported as kept, with no word of a rename."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import answer_boxes, install_game, read_file, start_windows_program  # noqa: E402
from tests.support.wine_program import NeverShown, output_at_its_end, wait_for_frames  # noqa: E402
from tests.support.wine_program import window_helper, windows_path  # noqa: E402
from tools.fixture_game import old_data_game as game  # noqa: E402
from tools.map import character_block  # noqa: E402
from tools.save import save_file  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
OLD_FORMAT = 104
MOVE_ATTEMPTS = 16
SETTLE_READS = 8
# The game's frames between two reads of a view that must agree.
SETTLE_FRAMES = 30
LOG = "Game_ErrorLog.txt"
SEPARATOR = "--------------------"
# The reports in English, each as its three lines.
LONG_TEXT_REPORT = ["[Save] A text was too long; only its beginning was saved",
                    "32766 / %d" % game.LONG_TEXT_BYTES, ""]
# The damaged save stays where it is: its report says so and nothing of a rename.
BROKEN_REPORT = ["The save data is damaged", game.slot_file(game.BROKEN_SLOT), "The file could not be renamed"]
OTHER_TITLE = "Another Game"
OTHER_GAME_REPORT = ["[Save Error]", 'Tried to load save data of a different game "%s".' % OTHER_TITLE,
                     "The file could not be renamed"]


def reports(folder):
    """The reports of the error log, each as its list of lines; a report still being written is
    left out."""
    text = (read_file(folder, LOG) or b"").decode("utf-8", "replace").replace("\r\n", "\n")
    found = []
    lines = []
    for line in text.split("\n"):
        if line == SEPARATOR:
            found.append(lines)
            lines = []
        else:
            lines.append(line)
    return found


# A character as construction leaves it in a game that moves by whole tiles.
CONSTRUCTED = dict(character_block.FRESH, stepSize=2)
STEP_ANIMATION, WALK_ANIMATION = 0x01, 0x02


def lacked(character):
    """The items of a character block that the old format does not hold."""
    return {field: character[field] for item, field, _ in character_block.ITEMS
            if character_block.first_format(item) > OLD_FORMAT}


def page_character():
    """The walker as a load builds it from its page (the page of the page switch at 0): the
    page's animation flags, everything else constructed."""
    flags = game.SECOND_PAGE_FLAGS
    return dict(CONSTRUCTED, walkAnim=int(flags & WALK_ANIMATION != 0), stepAnim=int(flags & STEP_ANIMATION != 0))


def same_picture(shot, other):
    return other is not None and shot.shape == other.shape and int(np.abs(shot.astype(int) - other.astype(int)).max()) <= 2


class Run:
    """One run of the game: waits for each file of the views (reading the window back at each and
    answering with the go file), then for the first report of the error log, and closes the
    window. Message boxes of the game met meanwhile are answered and kept."""

    def __init__(self, folder, arguments=(), views=()):
        self.shots = {}
        self.boxes = []
        with start_windows_program(os.path.join(folder, "Game.exe"), *arguments) as process:
            try:
                for name in views:
                    if not self.wait(process, lambda: read_file(folder, "shown_%s.txt" % name)):
                        break
                    self.shots[name] = self.read_back(process, folder, name)
                    with open(os.path.join(folder, "go_%s.txt" % name), "w") as go:
                        go.write("go")
                self.wait(process, lambda: reports(folder))
                self.reports = reports(folder)
                # The report's box waits for the player; closing the window ends it and the game.
                window_helper(process, "close", game.TITLE, "0", "30000")
                self.output = output_at_its_end(process, "its window closed at the report's box")
            except NeverShown as failed:
                self.output = str(failed)

    def read_back(self, process, folder, name):
        """The window once its picture holds still: a load may still be settling, and on a loaded
        machine its fade can look still between two slow reads. So it is read until two reads
        SETTLE_FRAMES of the game's frames apart agree, and a later view, which should show the
        first view's picture, a few times more until it does (the game waits on the view
        meanwhile)."""
        path = os.path.join(folder, "%s.ppm" % name)
        first = next(iter(self.shots.values()), None)
        shot = previous = None
        for _ in range(SETTLE_READS):
            result = window_helper(process, "info", game.TITLE, "30000", windows_path(path))
            shot = read_ppm(path) if result.returncode == 0 else None
            if shot is None:
                break
            if same_picture(shot, previous) and (first is None or same_picture(shot, first)):
                break
            previous = shot
            wait_for_frames(process, SETTLE_FRAMES)
        return shot

    def wait(self, process, done):
        """Until done() gives something or the game ends or stops (answer_boxes); whether done."""
        self.boxes += answer_boxes(process, done)
        return bool(done())


class OldDataGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="old_data_game_")
        cls.folder = folder = str(game.build_old_data_game(os.path.join(cls.work, "game")))
        install_game(folder, GAME_INI)
        cls.written_before = cls.second = cls.third = None
        cls.first = Run(folder, ("Test_Of_Main",))
        cls.slot1 = read_file(folder, game.slot_file(game.SAVED_SLOT))
        if cls.slot1 is not None:
            old = save_file.in_format(cls.slot1, OLD_FORMAT)
            for slot in (game.WRITTEN_SLOT, game.OLD_SLOT):
                with open(os.path.join(folder, game.slot_file(slot)), "wb") as file:
                    file.write(old)
            broken = os.path.join(folder, game.slot_file(game.BROKEN_SLOT))
            with open(broken, "wb") as file:
                file.write(save_file.with_start_byte(cls.slot1, 24))
            for attempt in range(MOVE_ATTEMPTS):
                with open(broken + ".broken" + "x" * attempt, "wb") as file:
                    file.write(b"taken")
            other = os.path.join(folder, game.slot_file(game.OTHER_GAME_SLOT))
            with open(other, "wb") as file:
                file.write(save_file.with_title(cls.slot1, OTHER_TITLE))
            for attempt in range(MOVE_ATTEMPTS):
                with open(other + ".anotherGame" + "x" * attempt, "wb") as file:
                    file.write(b"taken")
            if os.path.exists(os.path.join(folder, LOG)):
                os.remove(os.path.join(folder, LOG))
            cls.written_before = old
            cls.second = Run(folder, views=game.VIEWS.values())
            if os.path.exists(os.path.join(folder, LOG)):
                os.rename(os.path.join(folder, LOG), os.path.join(folder, "second_" + LOG))
            with open(os.path.join(folder, game.READ_OTHER), "w") as file:
                file.write("read")
            cls.third = Run(folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_a_game_of_old_data_reports_only_what_it_asks_for_in_english(self):
        self.assertEqual(self.first.boxes, [])
        self.assertEqual(self.first.reports, [LONG_TEXT_REPORT], self.first.output[-2000:])
        self.assertIsNotNone(self.second, "the first run saved no slot 1")
        self.assertEqual(self.second.boxes, [], "a slot read or a load reported the database")
        self.assertEqual(self.second.reports, [BROKEN_REPORT], self.second.output[-2000:])
        self.assertEqual(self.third.boxes, [], "the other game's slot read reported the database")
        self.assertEqual(self.third.reports, [OTHER_GAME_REPORT], self.third.output[-2000:])
        for slot, suffix in ((game.BROKEN_SLOT, ".broken"), (game.OTHER_GAME_SLOT, ".anotherGame")):
            kept = read_file(self.folder, game.slot_file(slot))
            self.assertNotIn(kept, (None, b"taken"), "slot %d was not kept" % slot)
            self.assertEqual(read_file(self.folder, game.slot_file(slot) + suffix), b"taken")
        # The slot read came through the changeable database of the old version.
        self.assertEqual(read_file(self.folder, "read.txt"), b"%d" % game.SAVED_VIEW)

    def test_a_variable_written_into_an_old_slot_keeps_the_map_it_loads_to(self):
        self.assertIsNotNone(self.second, "the first run saved no slot 1")
        self.assertEqual(save_file.read_save(self.written_before)["format"], OLD_FORMAT)
        written = read_file(self.folder, game.slot_file(game.WRITTEN_SLOT))
        self.assertEqual(save_file.read_save(written)["format"], 139, "the variable was not written")
        self.assertEqual(set(self.second.shots), set(game.VIEWS.values()), self.second.output[-2000:])
        old = self.second.shots["old"].astype(int)
        self.assertGreater(len(np.unique(old.reshape(-1, 3), axis=0)), 10, "the old slot's load shows no map")
        difference = np.abs(self.second.shots["written"].astype(int) - old)
        self.assertLessEqual(int(difference.max()), 2, "the written slot loads to another map")

    def test_an_old_slot_written_into_keeps_what_its_load_gives_its_characters(self):
        self.assertIsNotNone(self.second, "the first run saved no slot 1")
        written = read_file(self.folder, game.slot_file(game.WRITTEN_SLOT))
        blocks = save_file.characters(written)
        self.assertEqual(len(blocks["events"]), 1)
        # The walker's page (not the one the running game's page switch shows, not construction's
        # flags); the player and the followers as a load constructs them.
        self.assertEqual(lacked(blocks["events"][0]), lacked(page_character()), "the walker")
        for name, character in [("player", blocks["player"])] + list(enumerate(blocks["followers"])):
            self.assertEqual(lacked(character), lacked(CONSTRUCTED), name)
        # After the load of the old slot and after the load of the slot written into alike, the
        # walker steps a whole tile with its page's flags.
        start_x = 2 * game.WALKER_AT[0]
        for view, slot in game.WALKED_SLOTS.items():
            saved = read_file(self.folder, game.slot_file(slot))
            self.assertIsNotNone(saved, "the game of the %s view saved no slot %d" % (view, slot))
            walker = save_file.characters(saved)["events"][0]
            self.assertEqual(walker["x"], start_x + 2, view)
            self.assertEqual(lacked(walker), lacked(page_character()), view)


if __name__ == "__main__":
    unittest.main()
