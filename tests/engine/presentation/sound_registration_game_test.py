"""Game.exe run whole under Wine on the game of tools/fixture_game/sound_registration_game.py, which
plays a BGM and a BGS by file name, then the same BGS again from a start position, and writes what
the System Database rows of the BGM and BGS types hold after each step and where the BGS plays."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy and PIL.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, read_file, run_until_it_ends  # noqa: E402
from tools.fixture_game import sound_registration_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
# The game's own entry of each type comes first; the player adds ten empty rows after the game's
# rows, which take the sounds played by file name, in a ring that starts at its first row.
EMPTY = ["", "0", "0", "0"]
FIRST_SLOT = 1
LAST_SLOT = FIRST_SLOT + 9


def registered(name, volume, tempo, item3):
    """A row as a registration writes it: the name and the three integer items; a tempo of 0 is
    the usual 100."""
    return [name, str(volume), str(tempo or 100), str(item3)]


def cleared(row):
    """The row with its name taken away, its integer items kept."""
    return [""] + row[1:]


def expected_rows(entry, writes):
    """Rows 0 .. 10 of a sound type: the game's entry, the added rows, then writes (row -> items)."""
    rows = {0: [entry, "100", "100", "0"]}
    rows.update({row: list(EMPTY) for row in range(FIRST_SLOT, LAST_SLOT + 1)})
    rows.update(writes)
    return rows


def rows_of(text, prefix):
    """The rows the game wrote with the type prefix: {row: [name, volume, tempo, item3]}."""
    rows = {}
    for line in text.splitlines():
        key, _, value = line.partition("=")
        if key.startswith(prefix) and key[len(prefix):].isdigit():
            rows[int(key[len(prefix):])] = value.split(",")
    return rows


def values_of(text):
    return dict(line.partition("=")[::2] for line in text.splitlines())


class SoundRegistrationGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="sound_registration_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)

    def test_a_registration_writes_its_row_and_clears_the_name_of_the_one_before(self):
        folder = str(game.build_sound_registration_game(os.path.join(self.work, "game")))
        install_game(folder, GAME_INI)
        run_until_it_ends(self, folder)
        first = read_file(folder, game.FIRST_FILE)
        second = read_file(folder, game.SECOND_FILE)
        self.assertIsNotNone(first)
        self.assertIsNotNone(second)
        first, second = first.decode("utf-8"), second.decode("utf-8")
        volume, tempo, item3, _ = game.FIRST_BGS
        first_bgs = registered(game.BGS_FILE, volume, tempo, item3)

        # The first registration of each kind takes the ring's first row (the row before it in the
        # ring, its last, loses its name, which it never had).
        cases = [
            ("BGM", "bgm", game.GAME_BGM, {FIRST_SLOT: registered(game.BGM_FILE, *game.FIRST_BGM[:3])}),
            ("BGS", "bgs", game.GAME_BGS, {FIRST_SLOT: first_bgs}),
        ]
        for kind, prefix, entry, writes in cases:
            with self.subTest("first registration", kind=kind):
                self.assertEqual(rows_of(first, prefix), expected_rows(entry, writes))

        # The same BGS again, while it plays, from a start position: the file is loaded afresh, so
        # it is no longer the playing sound; it is registered into the ring's next row and played
        # from there. Only the latest registration keeps its name.
        volume, tempo, item3, start_ms = game.SECOND_BGS
        writes = {FIRST_SLOT: cleared(first_bgs), FIRST_SLOT + 1: registered(game.BGS_FILE, volume, tempo, item3)}
        with self.subTest("second registration with a start position"):
            self.assertEqual(rows_of(second, "bgs"), expected_rows(game.GAME_BGS, writes))
        with self.subTest("played position"):
            values = values_of(second)
            position, length = int(values["position"]), int(values["length"])
            # Read in the frame of the play: from the start position on, before the loop comes round.
            self.assertTrue(start_ms <= position < length, "position %d" % position)


if __name__ == "__main__":
    unittest.main()
