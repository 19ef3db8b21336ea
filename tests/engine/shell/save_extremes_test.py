"""Saves that hold one integer field at the least or the greatest value of its type, the rest of
the save as the game wrote it, load and the game runs on. Game.exe writes the save of
tools/fixture_game/extreme_save_game.py (slot 1, a busy game: moving and animated pictures of
every kind under effects, a zoomed map, characters under effects); tools/save turns its screen
filter on, scrolls its map and writes, for each integer field that tools/save/save_fields.py
finds, one slot with the field at its least and one at its greatest value. save_extremes_test.exe
loads each into the running game and runs a few frames, in the test build where undefined
behaviour ends the process (the game's event reads every property of every picture after each
load); a case that ends it is named and the sweep goes on after it. Then Game.exe itself, on each renderer, loads the worst
cases in turn, each running on while its events report."""
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.wine_program import install_game, read_file, run_program, start_windows_program, windows_path  # noqa: E402
from tools.fixture_game import extreme_save_game as game  # noqa: E402
from tools.save import save_fields, save_file  # noqa: E402

PROGRAM = "tests/engine/shell/save_extremes_test.exe"
SOFTWARE_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
RENDERERS = {
    "software": SOFTWARE_INI,
    "direct3d11": b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=0\r\nWindowModeFlag=1\r\n",
    "direct3d9": b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=1\r\nWindowModeFlag=1\r\n",
}
# One item of each kind stands for its like ones, which go through the same code: the walking map
# event for the map's events, the first follower for the followers, the first of the map's image
# names. Every picture brings every field: each kind of picture (an image, a text, a tiled window,
# a gradient, one that follows the map, a free-transformed one, a cut) places, sizes and draws
# itself in its own way.
LIKE_ONES = re.compile(r"^(map\.event\[0\]|player\.follower\[[1-9]\]|map\.imageName\[[1-9]\d*\])\.")
# The cases Game.exe loads on each renderer: a character's y, the map's zoom, a picture's grid and
# the size of the tiled window and of the gradient.
WORST = ["player.y", "map.zoom.percent", "picture[0].columns", "picture[2].columns", "picture[3].columns"]
NEGATIVE_TILE = "存在しないタイル番号でマップを表示しています"
CASE_LINE = re.compile(r"case (\d+) loaded (\d) frames (\d+) events (\d) reports (\d+)")
# The map's scroll in the saves, in quarter pixels: one pixel.
SCROLL = 4
# The sweep's programs running side by side: some two thousand cases take a few minutes in one.
SWEEPERS = 4


def run_game(folder, seconds=240):
    with start_windows_program(os.path.join(folder, "Game.exe")) as process:
        try:
            output, _ = process.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            output, _ = process.communicate()
    return process.returncode, output


def base_save(folder):
    """Slot 1 as the game wrote it, with the screen filter on (no event command turns it on) and
    the map scrolled by SCROLL (its map is the screen's size, so the player never scrolls it):
    what a picture that follows the map reports of its place takes the scroll off."""
    raw = read_file(folder, "Save/SaveData%02d.sav" % game.BASE_SLOT)
    raw = save_file.with_system_values(raw, {"filterOn": 1})
    fields = {field[0]: field for field in save_fields.integer_fields(raw)}
    for name in ("map.scrollX", "map.scrollY"):
        raw = save_fields.with_field(raw, fields[name], SCROLL)
    return raw


def swept(name):
    return LIKE_ONES.match(name) is None


def cases(raw, names=None):
    """(field, value) for the least and the greatest value of every swept field (or of the named
    ones), leaving out a value the field already holds."""
    found = []
    for field in save_fields.integer_fields(raw):
        if not (swept(field[0]) if names is None else field[0] in names):
            continue
        for value in save_fields.extremes(field[2]):
            if value != save_fields.field_value(raw, field):
                found.append((field, value))
    return found


def write_cases(folder, raw, chosen):
    for index, (field, value) in enumerate(chosen):
        path = os.path.join(folder, "Save", "SaveData%02d.sav" % (game.FIRST_CASE + index))
        with open(path, "wb") as file:
            file.write(save_fields.with_field(raw, field, value))


def sweep_range(folder, first, last, renderer):
    """Runs the cases first .. last in-process from the first; a case that ends the process (while
    it runs, or while the title restart after it runs) is noted with how it ended and the last
    report before, and the run goes on from the next. Returns (lines by slot, {slot: (how,
    report)}, exceptions)."""
    lines, ended, exceptions = {}, {}, []
    # A program whose exit Wine's server finds slow ends killed (SIGKILL, -9) a second after its
    # last thread: on a loaded machine that can follow a whole range run. So a run killed so is
    # not taken as its case's end: after all its cases passed it is a pass, otherwise its case
    # runs once more, and ends the process only if it does so again.
    killed_once = set()
    while first <= last:
        result = run_program(PROGRAM, "--gtest_filter=SaveExtremes.*", timeout=600,
                             variables={"GAME_EXTREMES_FOLDER": windows_path(folder),
                                        "GAME_EXTREMES_SLOTS": "%d %d" % (first, last),
                                        "GAME_EXTREMES_RENDERER": renderer})
        seen, report = None, ""
        for line in result.stdout.splitlines():
            found = CASE_LINE.match(line)
            if found:
                seen = int(found.group(1))
                lines[seen] = [int(found.group(k)) for k in range(2, 6)]
            elif re.match(r"case \d+ exception ", line):
                exceptions.append(line)
            elif re.match(r"case \d+ begins", line):
                seen, report = int(line.split()[1]), ""
            elif line.startswith("report "):
                report = line
        if result.returncode in (0, -signal.SIGKILL) and "[  PASSED  ]" in result.stdout:
            break
        if seen is None:
            raise AssertionError("the sweep ended before its first case: %s" % result.stdout[-3000:])
        how = [line for line in result.stdout.splitlines() if "Unhandled" in line]
        if result.returncode == -signal.SIGKILL and not how and seen not in killed_once:
            killed_once.add(seen)
            first = seen
            continue
        ended[seen] = (how[0] if how else "exit code %d" % result.returncode, report)
        first = seen + 1
    return lines, ended, exceptions


def sweep(folder, count, renderer="software"):
    """The cases in SWEEPERS runs side by side, each over its share of the slots (a case reads
    its own save and writes only files named by its slot); their results together."""
    first = game.FIRST_CASE
    shares = [(first + count * k // SWEEPERS, first + count * (k + 1) // SWEEPERS - 1) for k in range(SWEEPERS)]
    with concurrent.futures.ThreadPoolExecutor(SWEEPERS) as pool:
        results = list(pool.map(lambda share: sweep_range(folder, *share, renderer), shares))
    lines, ended, exceptions = {}, {}, []
    for part_lines, part_ended, part_exceptions in results:
        lines.update(part_lines)
        ended.update(part_ended)
        exceptions += part_exceptions
    return lines, ended, exceptions


class SaveExtremes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="save_extremes_")
        cls.folder = str(game.build_extreme_save_game(os.path.join(cls.work, "game")))
        install_game(cls.folder, SOFTWARE_INI)
        cls.code, cls.output = run_game(cls.folder)
        cls.raw = base_save(cls.folder) if read_file(cls.folder, "saved.txt") is not None else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def setUp(self):
        self.assertEqual(self.code, 0, self.output[-2000:])
        self.assertIsNotNone(self.raw, "the game wrote no save")

    def test_every_field_at_either_end_loads_and_runs(self):
        chosen = cases(self.raw)
        write_cases(self.folder, self.raw, chosen)
        lines, ended, exceptions = sweep(self.folder, len(chosen))

        def name(slot):
            field, value = chosen[slot - game.FIRST_CASE]
            return "%s = %d" % (field[0], value)

        # A negative tile value ends the game with its message when the map is drawn, as a map file
        # holding one does; no other case may end the process.
        ordered = [name(slot) for slot, (how, report) in ended.items()
                   if how == "exit code 1" and NEGATIVE_TILE in report]
        self.assertEqual(ordered, ["map.cells[0] = -2147483648"])
        self.assertEqual(["%s: %s" % (name(slot), how) for slot, (how, _) in ended.items()
                          if name(slot) not in ordered], [], "these cases ended the process")
        self.assertEqual(exceptions, [])
        self.assertEqual(set(lines) | set(ended), set(range(game.FIRST_CASE, game.FIRST_CASE + len(chosen))))
        # A save on a map that does not exist ends the game as a map file that cannot be read does;
        # every other loaded case runs its frames.
        stopped = [name(slot) for slot, (loaded, frames, _, _) in lines.items() if loaded and frames < 2]
        self.assertEqual(stopped, ["map.mapId = -2147483648", "map.mapId = 2147483647"],
                         "these cases loaded but ran no frames")
        # The game's events run after every other load, except while a transition that holds them
        # runs (any flag but 0 holds them, as command 160's does) and when the game's own phase
        # variable (normal variable 0) is one its events do not act on.
        quiet = [name(slot) for slot, (loaded, frames, events, _) in lines.items()
                 if loaded and frames == 2 and not events]
        self.assertEqual(quiet, ["system.transitionFlag = 255", "variables.list[0][0] = -2147483648",
                                 "variables.list[0][0] = 2147483647"], "the events did not run after these loads")

    def test_the_worst_cases_run_on_in_game_exe_on_every_renderer(self):
        chosen = cases(self.raw, WORST)
        self.assertEqual(len(chosen), 2 * len(WORST))
        for renderer, ini in RENDERERS.items():
            with self.subTest(renderer=renderer):
                folder = os.path.join(self.work, renderer)
                shutil.copytree(self.folder, folder,
                                ignore=shutil.ignore_patterns("SaveData[!0]*", "loaded_*", "done.txt"))
                install_game(folder, ini)
                write_cases(folder, self.raw, chosen)
                code, output = run_game(folder)
                self.assertEqual(code, 0, output[-2000:])
                missing = ["%s = %d" % (field[0], value) for index, (field, value) in enumerate(chosen)
                           if read_file(folder, "loaded_%d.txt" % (game.FIRST_CASE + index)) is None]
                self.assertEqual(missing, [], "the game did not go on after these loads")
                self.assertIsNotNone(read_file(folder, "done.txt"))


if __name__ == "__main__":
    unittest.main()
