"""Game.exe run whole under Wine on the game of tools/fixture_game/old_slot_game.py: variables
written into slots of older formats while the player stands on a map smaller than the slots' own.

The first run saves slot 1 on the larger map, whose two events stand beyond the smaller map's
size. tools/save makes of it two slots in the previous version's format 138 and two in format
111 (below 112: character blocks without the animation flags). The second run, on the smaller
map, changes the changeable-database cell the guard's page reads, writes a variable into one slot
of each format, then loads each of the four slots in turn and saves each loaded game again.

A load shows no report for these slots (not even the bad ID that the lookout's page condition
reads in a newly made state), so the writes may not either: the error log stays empty and no box
opens. Nor do they draw from the running game's random numbers (a load sets its own back from the
save). A load of a slot written into gives what a load of its untouched twin gives: the items the
old block lacked come from the page the load selects, by the databases as their files hold them
(the guard's cell 3, so its second page and the standing animation), not by the running game's
changed cell.

A third run writes into an old slot once more and then reads the changed cell and raises one
report: the write leaves the running game's databases in place and error boxes no longer held."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has PIL for the game's images.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import answer_boxes, game_output_at_end, install_game, output_at_end  # noqa: E402
from tests.support.wine_program import read_file, start_windows_program  # noqa: E402
from tools.fixture_game import old_slot_game as game  # noqa: E402
from tools.map import character_block  # noqa: E402
from tools.save import save_file  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
LOG = "Game_ErrorLog.txt"
SEPARATOR = "--------------------"
CURRENT_FORMAT = 139
STEP_ANIMATION, WALK_ANIMATION = 0x01, 0x02


def lacked(character, fmt):
    """The items of a character block that format fmt does not hold."""
    return {field: character[field] for item, field, _ in character_block.ITEMS
            if character_block.first_format(item) > fmt}


def page_flags(flags):
    return {"walkAnim": int(flags & WALK_ANIMATION != 0), "stepAnim": int(flags & STEP_ANIMATION != 0)}


class Run:
    """One run of the game until it ends or reports (a report's box waits for the player, so the
    game is then ended); message boxes met meanwhile are answered and kept."""

    def __init__(self, folder):
        with start_windows_program(os.path.join(folder, "Game.exe")) as process:
            self.boxes = answer_boxes(process, lambda: read_file(folder, LOG))
            if read_file(folder, LOG) is None:
                self.output = game_output_at_end(process)[0]
            else:
                # The report's box holds the game until a player answers it: a moment for the
                # rest of its output, then it is ended.
                self.output = output_at_end(process, 1)[0]


class OldSlotWriteGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="old_slot_game_")
        cls.folder = folder = str(game.build_old_slot_game(os.path.join(cls.work, "game")))
        install_game(folder, GAME_INI)
        cls.first = Run(folder)
        cls.second = cls.log = None
        cls.before = {}
        slot1 = read_file(folder, game.slot_file(game.SAVED_SLOT))
        if slot1 is None:
            return
        for fmt, slots in game.SLOTS_BY_FORMAT.items():
            old = save_file.in_format(slot1, fmt)
            for slot in slots:
                cls.before[slot] = old
                with open(os.path.join(folder, game.slot_file(slot)), "wb") as file:
                    file.write(old)
        if os.path.exists(os.path.join(folder, LOG)):
            os.remove(os.path.join(folder, LOG))
        cls.second = Run(folder)
        cls.log = read_file(folder, LOG)
        cls.third = cls.third_log = None
        if cls.log not in (None, b""):
            return
        with open(os.path.join(folder, game.slot_file(game.THIRD_RUN_SLOT)), "wb") as file:
            file.write(save_file.in_format(slot1, game.THIRD_RUN_FORMAT))
        with open(os.path.join(folder, game.THIRD_RUN_MARKER), "wb") as file:
            file.write(b"third")
        cls.third = Run(folder)
        cls.third_log = read_file(folder, LOG)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def setUp(self):
        self.assertIsNotNone(self.second, "the first run saved no slot 1: %s" % self.first.output[-2000:])

    def saved(self, slot):
        data = read_file(self.folder, game.slot_file(slot))
        self.assertIsNotNone(data, "slot %d was not saved: %s" % (slot, self.second.output[-2000:]))
        return data

    def test_writing_into_old_slots_on_a_smaller_map_reports_nothing(self):
        self.assertIn(self.log, (None, b""), "the error log: %s" % (self.log or b"").decode("utf-8", "replace"))
        self.assertEqual(self.second.boxes, [])
        for written in game.WRITTEN_SLOTS:
            self.assertEqual(save_file.read_save(self.saved(written))["format"], CURRENT_FORMAT,
                             "slot %d was not written into" % written)

    def test_writing_into_old_slots_draws_no_random_number_of_the_running_game(self):
        # The lookout's page condition draws one in a newly made state; a load sets the numbers
        # back from the save, and the running game's go on as if the writes had drawn none.
        drawn = read_file(self.folder, game.RANDOM_FILE)
        self.assertIsNotNone(drawn, self.second.output[-2000:])
        after_writes, from_seed = drawn.split()
        self.assertEqual(after_writes, from_seed)

    def test_a_slot_written_into_loads_as_its_untouched_twin_does(self):
        for fmt, (written, untouched) in game.SLOTS_BY_FORMAT.items():
            self.assertEqual(save_file.read_save(self.before[untouched])["format"], fmt)
            self.assertEqual(self.saved(untouched), self.before[untouched], "slot %d was changed" % untouched)
            twin = save_file.characters(self.saved(game.RELOADED[untouched]))["events"]
            loaded = save_file.characters(self.saved(game.RELOADED[written]))["events"]
            self.assertEqual(len(twin), len(game.EVENTS_AT), fmt)
            for event_id, (x, y) in game.EVENTS_AT.items():
                self.assertEqual((twin[event_id]["x"], twin[event_id]["y"]), (2 * x, 2 * y), fmt)
                self.assertEqual(lacked(loaded[event_id], fmt), lacked(twin[event_id], fmt),
                                 "format %d, event %d" % (fmt, event_id))
            # The slot written into holds what its load gives, block for block.
            rewritten = save_file.characters(self.saved(written))["events"]
            for event_id in game.EVENTS_AT:
                self.assertEqual(lacked(rewritten[event_id], fmt), lacked(twin[event_id], fmt),
                                 "format %d, event %d as written" % (fmt, event_id))

    def test_after_a_write_the_running_game_keeps_its_databases_and_shows_its_reports(self):
        self.assertIsNotNone(self.third, "the second run reported: %s" % (self.log or b"").decode("utf-8", "replace"))
        self.assertEqual(read_file(self.folder, game.CELL_FILE), str(game.CHANGED_COUNT).encode(),
                         "the guard's cell after the write: %s" % self.third.output[-2000:])
        self.assertEqual(save_file.read_save(self.saved(game.THIRD_RUN_SLOT))["format"], CURRENT_FORMAT)
        log = (self.third_log or b"").decode("utf-8", "replace").replace("\r\n", "\n")
        self.assertEqual(log.count(SEPARATOR), 1, "the error log: %s" % log)
        self.assertIn(str(game.REFUSED_READ), log)

    def test_the_guard_s_page_is_the_one_of_the_database_files(self):
        # A load selects the guard's page by its cell as the file holds it (3): the second page.
        fmt = 111
        written, untouched = game.SLOTS_BY_FORMAT[fmt]
        for slot in (written, game.RELOADED[written], game.RELOADED[untouched]):
            guard = save_file.characters(self.saved(slot))["events"][game.GUARD_ID]
            self.assertEqual({name: guard[name] for name in ("walkAnim", "stepAnim")},
                             page_flags(game.SECOND_PAGE_FLAGS), "slot %d" % slot)


if __name__ == "__main__":
    unittest.main()
