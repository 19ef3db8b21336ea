# ctest: RUN_SERIAL (holds a key down in the game's window, which takes the keyboard focus of the session)
"""Game.exe run whole under Wine on the game of tools/fixture_game/save_state_game.py (its archive
form: the sounds played by file name come out of Data.zorv), to show that a save holds the
running game.

The first run, its sound captured where it leaves the program (tests/support/sound_capture.py),
plays a BGM and a BGS by file name, chooses a long transition that holds the player's input,
shows a picture, saves, moves to a map with other music and loads; the right arrow key is held
from just before the load to the end. Then tools/save makes slot 5, a copy of slot 2 with the
screen filter on and neutral filter values. The second run writes a variable into slot 3 (saved
with the map tiles not saved) from the title, then loads slot 2, slot 5 and slot 3 in turn; the
window is read back at each while the loaded picture and a message show."""
import os
import shutil
import struct
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.sound_capture import SoundCapture, tone_level  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import NeverShown, game_output_at_end, install_game, output_at_its_end  # noqa: E402
from tests.support.wine_program import read_file, start_windows_program, wait_for_file, wait_on_game  # noqa: E402
from tests.support.wine_program import window_helper, windows_path  # noqa: E402
from tests.support.xdotool_session import game_window, xdotool  # noqa: E402
from tools.fixture_game import save_state_game as game  # noqa: E402
from tools.save import save_file  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
SAVED_BGM_HZ, SAVED_BGS_HZ, OTHER_BGM_HZ = (game.TONES[name] for name in (game.SAVED_BGM, game.SAVED_BGS,
                                                                         game.OTHER_BGM))


def fields(text):
    """"a=1 b=x" as a dict of texts."""
    return dict(item.split("=", 1) for item in text.decode("utf-8").split())


def slot(folder, number):
    return read_file(folder, "Save/SaveData%02d.sav" % number)


def layers_left_out(raw):
    """Whether the save's map block holds the marker of layers not saved in place of the tiles."""
    plain = save_file.plain_image(raw)
    at = save_file.map_block_offsets(raw)["height"] + 4
    return struct.unpack("<i", plain[at:at + 4])[0] == -1


class SaveStateGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="save_state_game_")
        cls.folder = folder = str(game.build_save_state_game(os.path.join(cls.work, "game"), archive=True))
        install_game(folder, GAME_INI)
        cls.first_code, cls.first_output = cls.run_first(folder)
        cls.written_before = slot(folder, game.TILES_OFF_SLOT)
        plain = slot(folder, game.PLAIN_SLOT)
        if plain is not None:
            filtered = save_file.with_system_values(plain, {"filterOn": 1, "faceGraphicNumber": game.FILTER_MARK})
            with open(os.path.join(folder, "Save", "SaveData%02d.sav" % game.FILTER_SLOT), "wb") as file:
                file.write(filtered)
        cls.second_code, cls.second_output, cls.shots = cls.run_second(folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    @classmethod
    def run_first(cls, folder):
        cls.capture = SoundCapture(folder)
        window = ""
        with start_windows_program(os.path.join(folder, "Game.exe"), alsa_config=cls.capture.config) as process:
            try:
                if wait_for_file(folder, "loading.txt", process):
                    window = game_window(process, game.TITLE)

                # The key goes down again at each look at the game, in case the focus went
                # elsewhere, until the game ends by itself.
                def press():
                    xdotool("windowfocus", "--sync", window)
                    xdotool("keydown", "--window", window, "Right")
                    return False
                if window:
                    wait_on_game(process, press)
                output = output_at_its_end(process, "its last load done")
            except NeverShown as failed:
                output = str(failed)
            finally:
                if window:
                    xdotool("keyup", "--window", window, "Right")
        cls.rate, cls.sound = cls.capture.read()
        return process.returncode, output

    @classmethod
    def run_second(cls, folder):
        shots = {}
        with start_windows_program(os.path.join(folder, "Game.exe")) as process:
            try:
                for name in game.VIEWS:
                    if not wait_for_file(folder, "shown_%s.txt" % name, process):
                        break
                    # The game holds the view until told to go on: the window is read once two
                    # reads agree.
                    path = os.path.join(folder, "%s.ppm" % name)
                    shot = window_helper(process, "info", game.TITLE, "30000", windows_path(path))
                    shots[name] = read_ppm(path) if shot.returncode == 0 else None
                    with open(os.path.join(folder, "go_%s.txt" % name), "w") as go:
                        go.write("go")
                output = output_at_its_end(process, "its last view left")
            except NeverShown as failed:
                output = str(failed)
        return process.returncode, output, shots

    def ran(self):
        log = read_file(self.folder, "Game_ErrorLog.txt")
        self.assertEqual(self.first_code, 0, (self.first_output[-2000:], log))
        self.assertEqual(self.second_code, 0, (self.second_output[-2000:], log))

    def test_music_played_by_file_name_comes_back_with_a_load(self):
        self.ran()
        expected = {"bgm": game.SAVED_BGM, "bgs": game.SAVED_BGS, "95": str(game.BGM_VOLUME), "96": "100",
                    "97": str(game.BGS_VOLUME), "98": "100"}
        before = fields(read_file(self.folder, "before.txt"))
        after = fields(read_file(self.folder, "after.txt"))
        for key, value in expected.items():
            self.assertEqual(before.get(key), value, "before the save: %s" % key)
            self.assertEqual(after.get(key), value, "after the load: %s" % key)
        other = fields(read_file(self.folder, "other.txt"))
        self.assertEqual(other.get("bgm"), game.OTHER_BGM)
        self.assertEqual(other.get("bgs"), "", "the second map stops the BGS")
        for number in (game.MUSIC_SLOT, game.AFTER_LOAD_SLOT):
            values = save_file.system_values(slot(self.folder, number))
            self.assertEqual((values["bgmToPlay"], values["bgsToPlay"]), (-3, -3), number)
            self.assertEqual((values["bgmFileName"], values["bgsFileName"]), (game.SAVED_BGM, game.SAVED_BGS))
            self.assertEqual([values["bgmValue%d" % k] for k in range(3)], [game.BGM_VOLUME, 100, 0])
            self.assertEqual([values["bgsValue%d" % k] for k in range(3)], [game.BGS_VOLUME, 100, 0])

        # What a player hears: the saved BGM and BGS, then the second map's BGM alone, then the
        # saved two again after the load.
        self.assertIsNotNone(self.sound, "nothing was played")
        half = self.rate // 2
        windows = [self.sound[at:at + half] for at in range(0, len(self.sound) - half, half)]
        levels = [{hz: tone_level(part, self.rate, hz) for hz in (SAVED_BGM_HZ, SAVED_BGS_HZ, OTHER_BGM_HZ)}
                  for part in windows]
        loud = max(level[OTHER_BGM_HZ] for level in levels)
        self.assertGreater(loud, 0.05, "the second map's BGM was not heard")

        def saved_music(level):
            return (level[SAVED_BGM_HZ] > 0.3 * loud and level[SAVED_BGS_HZ] > 0.1 * loud
                    and level[OTHER_BGM_HZ] < 0.1 * loud)

        other_only = [k for k, level in enumerate(levels)
                      if level[OTHER_BGM_HZ] > 0.5 * loud and level[SAVED_BGM_HZ] < 0.1 * loud]
        self.assertTrue(other_only, "no stretch of the second map's BGM alone: %s" % levels)
        first_saved = [k for k in range(other_only[0]) if saved_music(levels[k])]
        later_saved = [k for k in range(other_only[-1] + 1, len(levels)) if saved_music(levels[k])]
        self.assertTrue(first_saved, "the music played by file name was not heard before the save")
        self.assertGreaterEqual(len(later_saved), 3, "the saved music did not come back after the load: %s"
                                % levels[other_only[-1]:])

    def test_the_chosen_transition_survives_a_load(self):
        self.ran()
        chosen = (game.TRANSITION_KIND, game.TRANSITION_FRAMES, game.TRANSITION_HOLDS_INPUT)
        for number in (game.MUSIC_SLOT, game.AFTER_LOAD_SLOT):
            values = save_file.system_values(slot(self.folder, number))
            self.assertEqual((values["transitionRuleNumber"], values["transitionTime"], values["transitionFlag"]),
                             chosen, number)
        # The load runs the chosen transition: events wait for its end, and the player, with the
        # right arrow key held all along, stays where the save had him until then.
        after = fields(read_file(self.folder, "after.txt"))
        saved = save_file.system_values(slot(self.folder, game.MUSIC_SLOT))["frameCounter"]
        self.assertGreaterEqual(int(after["frames"]) - saved, game.TRANSITION_FRAMES - 10, after)
        self.assertEqual(int(after["x"]), game.START[1], "the player moved while the transition ran")
        self.assertGreater(int(after["later"]), int(after["x"]), "the held key never moved the player")

    def test_a_filtered_save_and_a_save_without_tiles_show_the_map_and_the_interface(self):
        self.ran()
        self.assertEqual(set(self.shots), set(game.VIEWS), self.second_output[-2000:])
        plain = self.shots["plain"].astype(int)
        self.assertGreater(len(np.unique(plain.reshape(-1, 3), axis=0)), 10, "the plain load shows no map")
        # Over the map: the picture the save holds, and the message's light text (no chip of the
        # map is that light).
        (x, y), (width, height) = game.MARK_PICTURE_AT, game.MARK_PICTURE_SIZE
        self.assertTrue(np.all(plain[y:y + height, x:x + width] == game.MARK_COLOUR), "the plain load shows no picture")
        self.assertGreater(int(np.all(plain > 200, axis=2).sum()), 50, "the plain load shows no message")
        # The filter with neutral values changes no pixel: the filtered frame shows all of it.
        for name in ("filtered", "tiles"):
            difference = np.abs(self.shots[name].astype(int) - plain)
            self.assertLessEqual(int(difference.max()), 2, "the %s load differs from the plain one" % name)

    def test_a_variable_written_into_a_slot_keeps_the_slot_s_own_map(self):
        self.ran()
        self.assertTrue(layers_left_out(self.written_before))
        written = slot(self.folder, game.TILES_OFF_SLOT)
        self.assertNotEqual(written, self.written_before, "the variable was not written")
        self.assertTrue(layers_left_out(written), "the slot lost its tiles-off marker")
        self.assertEqual(save_file.system_values(written)["mapTilesNotSaved"], 1)



class SaveStateRoundTrip(unittest.TestCase):
    """Every system variable and string of the table set by its command, saved, changed, loaded and
    read back as the game sees it."""

    def test_each_field_a_command_sets_comes_back_with_a_load(self):
        work = tempfile.mkdtemp(prefix="save_state_round_trip_")
        self.addCleanup(shutil.rmtree, work, True)
        folder = str(game.build_round_trip_game(os.path.join(work, "game")))
        with start_windows_program(install_game(folder, GAME_INI)) as process:
            output = game_output_at_end(process)[0]
        self.assertEqual(process.returncode, 0, (output[-2000:], read_file(folder, "Game_ErrorLog.txt")))
        result = read_file(folder, "round_trip.txt")
        self.assertIsNotNone(result, "the loaded game did not report")
        read_back = dict(line.split("=", 1) for line in result.decode("utf-8").splitlines() if "=" in line)
        wrong = []
        for number, saved, _ in game.ROUND_TRIP_VARIABLES:
            if read_back.get(str(number)) != str(saved):
                wrong.append("%d: %s, saved %d" % (number, read_back.get(str(number)), saved))
        for number, saved, _ in game.ROUND_TRIP_STRINGS:
            if read_back.get("s%d" % number) != saved:
                wrong.append("string %d: %r, saved %r" % (number, read_back.get("s%d" % number), saved))
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
