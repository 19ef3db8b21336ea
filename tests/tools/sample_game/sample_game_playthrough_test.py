"""Game.exe plays the sample game through under Wine, in its folder and its archive form, driven by
an input replay that tools/save writes, with the play-through event of tools/sample_game/
playthrough.py added (the bundled game has no such event).

The first run saves slot 1 and the replay's carrier (slot 2) and ends by itself; the game is in
English, and so is every caption its window shows, the plain caption with the hot keys among
them. The second run
starts the replay of slot 2: the title, "New game", the walk to the villager, the talk with its
message and choice, the sign picture, through the door into the house and back, the save crystal
("Save": a playing replay writes no file), back to the title, "Continue" (slot 1 loads and the
event writes the result) and "Quit". On the way the player walks against the border trees, a
rock, the hedge, the pond and a wall of each map. Both runs end with code 0 and no report; the
result names the BGM that plays after the load with a play position above 0 and the place slot 1
was saved at; the trail holds every stage in order and is the same in both forms; the player's
places in it reach each cell before a solid one and none is ever a cell of a solid tile; slot 1
verifies with tools/save and is the file the first run wrote.
The cases run Game.exe on a game of the same title as the other sample-game runs: ctest: RUN_SERIAL"""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import build_folder, run_game_to_end  # noqa: E402
from tests.support.xdotool_session import windows_of, xdotool  # noqa: E402
from tools.gamedata import game_dat  # noqa: E402
from tools.sample_game import game, playthrough  # noqa: E402
from tools.sample_game.build import build_sample_game  # noqa: E402
from tools.save import save_file  # noqa: E402

# The software renderer, in a window (the tests run without a GPU).
GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
SEED = 4242
# A token of the trail: the state, then the player's place.
TOKEN = re.compile(r"(?P<state>P(?P<playing>\d+)M(?P<map>\d+)T\d+S\d+)X(?P<x>-?\d+)Y(?P<y>-?\d+)")
BLOCKS_EVERY_DIRECTION = 0x0F
# The plain caption of an English game: its title and the addition after it (the test support gives
# each test's games one of their own), then the hot keys.
ENGLISH_CAPTION = game.TITLE + game_dat.title_addition() + "          F4:Change Display / F8:Change Info"


def solid_cells(drawing):
    """The cells of a map drawing that hold a tile blocking every direction on some layer."""
    def solid(content):
        if isinstance(content, tuple):
            return game.AUTOTILE_ATTRIBUTES.get(content[1], 0) & 0x0F == BLOCKS_EVERY_DIRECTION
        return game.BASE_ATTRIBUTES.get(content, 0) & 0x0F == BLOCKS_EVERY_DIRECTION
    return {(x, y) for y, row in enumerate(drawing) for x, mark in enumerate(row)
            if any(solid(content) for content in game.LEGEND[mark] if content)}


SOLID = {number: solid_cells(entry["drawing"]) for number, entry in enumerate(game.MAPS, start=1)}


def read(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        return file.read()


def watch_captions(process, captions):
    """Adds each caption the game's window shows to captions until the game ends."""
    while process.poll() is None:
        for window in windows_of(process, game.TITLE, only_visible=False):
            name = xdotool("getwindowname", window).stdout.rstrip("\n")
            if name and name not in captions:
                captions.append(name)
        time.sleep(0.2)


def run_to_end(folder, captions=None):
    """Runs the game until it ends by itself; its exit code and, for a failed end, what it showed:
    the end of its output, its error log and the trail of its playthrough (a game that does not end
    reports them too). The captions its window showed are added to captions when a list is given."""
    watch = None if captions is None else (lambda process: watch_captions(process, captions))
    code, output = run_game_to_end(folder, reported=(playthrough.TRAIL,), watch=watch)
    shown = "" if code == 0 else "exit code %d: %s\nerror log: %s\ntrail: %s" % (
        code, output[-2000:], read(folder, "Game_ErrorLog.txt"), read(folder, playthrough.TRAIL))
    return code, shown


class SampleGamePlaythrough(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="sample_playthrough_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        # Both forms from one writing of the game's files.
        cls.folders = {form: str(folder) for form, folder in build_sample_game(cls.work, test_event=True).items()}

    def play(self, form):
        folder = self.folders[form]
        shutil.copy(os.path.join(build_folder(), "Game.exe"), folder)
        with open(os.path.join(folder, "Game.ini"), "wb") as ini:
            ini.write(GAME_INI)
        # The first run: slot 1 and the carrier. The game is in English: so is the caption the
        # player reads beside its title.
        captions = []
        code, shown = run_to_end(folder, captions)
        self.assertEqual(code, 0, shown)
        self.assertIn(ENGLISH_CAPTION, captions)
        self.assertEqual([caption for caption in captions if any(ord(c) > 0x7F for c in caption)], [])
        self.assertIn(read(folder, "Game_ErrorLog.txt"), (None, b""))
        slot1 = read(folder, "Save/SaveData01.sav")
        self.assertIsNotNone(slot1)
        carrier = read(folder, "Save/SaveData%02d.sav" % playthrough.CARRIER_SLOT)
        with open(os.path.join(folder, "Save", "SaveData%02d.sav" % playthrough.CARRIER_SLOT), "wb") as file:
            file.write(save_file.with_replay(carrier, playthrough.RUNS, SEED))
        # The replayed play-through.
        code, shown = run_to_end(folder)
        self.assertEqual(code, 0, shown)
        self.assertIn(read(folder, "Game_ErrorLog.txt"), (None, b""))
        result = read(folder, playthrough.RESULT)
        self.assertIsNotNone(result, read(folder, playthrough.TRAIL))
        # Slot 1 verifies and is the first run's file: the save at the crystal wrote nothing.
        self.assertEqual(read(folder, "Save/SaveData01.sav"), slot1)
        saved = save_file.read_save(slot1)
        self.assertTrue(saved["check_ok"])
        self.assertEqual(saved["title"], game.TITLE)
        self.assertEqual(saved["format"], 139)
        self.assertEqual(saved["bytes_after_end"], 0)
        return result.decode("utf-8")

    def test_the_replay_plays_the_game_through_in_both_forms(self):
        trails = {}
        for form in ("folder", "archive"):
            with self.subTest(form=form):
                text = self.play(form)
                head, trail = text.split(" trail=", 1)
                fields = dict(item.split("=", 1) for item in head.split())
                # The theme plays again after the load, from a position past its start.
                self.assertEqual(fields["bgm"], "0", text)
                self.assertGreater(int(fields["position"]), 0, text)
                # Slot 1 holds the game just started: the meadow at the start position.
                self.assertEqual((int(fields["map"]), int(fields["x"]), int(fields["y"])), game.START, text)
                tokens = [TOKEN.fullmatch(token) for token in trail.split()]
                self.assertTrue(all(tokens), trail)
                # Every stage, in order, each state once.
                states = [token["state"] for token in tokens]
                changes = [state for index, state in enumerate(states) if index == 0 or state != states[index - 1]]
                self.assertEqual(changes, playthrough.EXPECTED_TRAIL, trail)
                self.check_walls_stop_the_player(tokens, trail)
                trails[form] = trail
        self.assertEqual(trails.get("folder"), trails.get("archive"))

    def check_walls_stop_the_player(self, tokens, trail):
        """The player reaches each cell in front of something solid that the replay walks against,
        in order, and never stands on a solid cell: the walks that go on past it were stopped."""
        places = []
        for token in tokens:
            place = (int(token["map"]), int(token["x"]), int(token["y"]))
            # In the frame of a transfer the new map is read with the place on the map left.
            in_transfer = places and place[0] != places[-1][0] and place[1:] == places[-1][1:]
            if token["playing"] == "1" and not in_transfer:
                places.append(place)
        walked = iter(places)
        for name, map_number, stop, solid in playthrough.STOPS:
            self.assertTrue(set(solid) <= SOLID[map_number], name + ": the replay walks against solid cells")
            self.assertIn((map_number, *stop), walked, "%s: the player never stood before it: %s" % (name, trail))
        on_solid = [place for place in places if place[1:] in SOLID.get(place[0], ())]
        self.assertEqual(on_solid, [], "the player walked onto solid cells: " + trail)


if __name__ == "__main__":
    unittest.main()
