"""Saves that hold one integer field at the least or the greatest value of its type, the rest of
the save as the game wrote it, load and the game runs on. Game.exe writes the save of
tools/fixture_game/extreme_save_game.py (slot 1, a busy game: moving and animated pictures of
every kind under effects, a zoomed map, characters under effects); tools/save turns its screen
filter on, scrolls its map and writes, for each integer field that tools/save/save_fields.py
finds, one slot with the field at its least and one at its greatest value (a field of the
pictures in every picture at once). save_extremes_test.exe loads each into the running game and
runs a few frames, in the test build where undefined behaviour ends the process (the game's event
reads every property of every picture after each load); a case that ends the process is named
and the sweep goes on after it. The cases whose draw takes a path of its own on a device are swept
on Direct3D 11 and Direct3D 9 too. Then Game.exe itself, on each renderer, loads the worst cases
in turn, each running on while its events report.

A run of the program is repeated only after a fault of the machine, recognised from what it
showed (see wine_program.machine_fault), and each repeat is named on stderr; a run that ends
otherwise before its cases are done, or is killed at its exit after them, fails the test.
The sweep's work takes some twelve minutes of processor time: ctest: TIMEOUT 2400
"""
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.wine_program import (RENDERERS, game_output_at_end, install_game, machine_fault,  # noqa: E402
                                        read_file, run_program, start_windows_program, tell_machine_repeat,
                                        windows_path)
from tools.fixture_game import extreme_save_game as game  # noqa: E402
from tools.save import save_fields, save_file  # noqa: E402

PROGRAM = "tests/engine/shell/save_extremes_test.exe"
SOFTWARE_INI = RENDERERS["software"]
DEVICES = ("direct3d11", "direct3d9")
# One item of each kind stands for its like ones, which go through the same code: the walking map
# event for the map's events, the first follower for the followers, the first of the map's image
# names.
LIKE_ONES = re.compile(r"^(map\.event\[0\]|player\.follower\[[1-9]\]|map\.imageName\[[1-9]\d*\])\.")
# Every picture brings every field: each kind of picture (an image, a text, a tiled and a
# stretched window, the two gradients, the box, line, oval and triangle, one that follows the map,
# a free-transformed one, a cut, a movie) places, sizes and draws itself in its own way. A case
# sets the field in every picture at once: the records are read, placed and drawn one by one, so
# one picture's value cannot keep another's from its own path, and the sweep costs a case per
# field instead of one per field and picture. A field by which one record changes how the others
# are kept or read (its number, which orders the list and keeps one record of each; the lengths of
# its text and filters, after which the next record begins) goes on each picture alone.
PICTURE_FIELD = re.compile(r"^picture\[\d+\]\.(?!(number|text\.length|filters?\b))")
ALL_PICTURES = "picture[*]."
# The fields whose value reaches the draw calls, which each renderer makes in its own way (every
# field of the pictures but where they were shown and moved; the map's tiles, scroll and zoom; the
# player's place and look, for the characters, which draw as the pictures' sheets do; the
# screen's tone, flash, filter, panorama, fog and transition): swept on the devices too. Every
# other field (the interpreter, the variables, the database, routes and steps, sound, the message
# settings, a picture's number and the lengths in its record, which decide which records are read
# and kept, not how one is drawn) goes through the same code whatever draws the frame, so the
# software renderer stands for the devices on it.
DRAWN = re.compile(r"^(picture\[\*\]\.(?!(shownAt|movedAt)\.)|map\.(scroll|zoom|cells)|"
                   r"system\.(tone|flash|filter|panorama|fog|transition|zoomedDrawing|smoothMapDrawing)|"
                   r"player\.(x|y|opacity|blendMode|pattern|blink\w+)$)")
# The cases Game.exe loads on each renderer: a character's y, the map's zoom and the pictures' grid
# (the sheets' cells, the size of the windows, shapes and gradients).
WORST = ["player.y", "map.zoom.percent", "picture[*].columns"]
NEGATIVE_TILE = "存在しないタイル番号でマップを表示しています"
# The one case that ends the process, with the negative tile's message, when the map is drawn: it
# goes last among the drawn cases, the last of the devices' last range, so that no device run
# starts again after it (a device's start costs as much as a few dozen of its cases).
ENDS_THE_GAME = ("map.cells[0]", -2**31)
CASE_LINE = re.compile(r"case (\d+) loaded (\d) frames (\d+) events (\d) reports (\d+)")
# Frames save_extremes_test.exe runs after each load: the load's, and the one in which the game's
# event reports.
FRAMES_PER_CASE = 2
# The map's scroll in the saves, in quarter pixels: one pixel.
SCROLL = 4
# The sweep's programs running side by side: four, or two where the test may use fewer than four
# cores (more would only share them, each paying its own start).
SWEEPERS = 4 if len(os.sched_getaffinity(0)) >= 4 else 2
# The movie's last frame begins at this many milliseconds: a movie played at the greatest speed
# stands there (or at its end) a frame after the load.
MOVIE_LAST_FRAME_MS = (game.MOVIE_FRAMES - 1) * 1000 // game.MOVIE_RATE


def run_game(folder):
    """(exit code, output) of the folder's Game.exe run until it ends by itself, or killed when it
    stopped or went on far longer than it should (game_output_at_end)."""
    with start_windows_program(os.path.join(folder, "Game.exe")) as process:
        output = game_output_at_end(process)[0]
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


def case_name(field_name):
    return PICTURE_FIELD.sub(ALL_PICTURES, field_name)


def cases(raw, names=None):
    """(name, fields, value) for the least and the greatest value of every swept field (or of the
    named ones), a field of the pictures standing for itself in every picture; leaving out a value
    every one of its fields already holds. The cases with a draw of their own come first, so that
    the devices sweep the slots from the first on, and ENDS_THE_GAME last of them."""
    grouped = {}
    plain = save_file.plain_image(raw)
    for field in save_fields.integer_fields(raw):
        if LIKE_ONES.match(field[0]) is None:
            grouped.setdefault(case_name(field[0]), []).append(field)
    found = []
    for name, fields in grouped.items():
        if names is not None and name not in names:
            continue
        for value in save_fields.extremes(fields[0][2]):
            if any(value != save_fields.image_value(plain, field) for field in fields):
                found.append((name, fields, value))
    return sorted(found, key=lambda case: (DRAWN.match(case[0]) is None, (case[0], case[2]) == ENDS_THE_GAME))


def drawn_count(chosen):
    return sum(1 for name, _, _ in chosen if DRAWN.match(name))


def case_path(folder, index):
    return os.path.join(folder, "Save", "SaveData%02d.sav" % (game.FIRST_CASE + index))


def write_cases(folder, raw, chosen):
    plain = save_file.plain_image(raw)
    for index, (_, fields, value) in enumerate(chosen):
        with open(case_path(folder, index), "wb") as file:
            file.write(save_fields.with_fields(raw, fields, value, plain))


def copy_cases(source, folder, count):
    """The first count cases that write_cases wrote in source, into folder."""
    for index in range(count):
        shutil.copyfile(case_path(source, index), case_path(folder, index))


class RangeResult:
    """What the runs over one range of slots showed: lines by slot, {slot: (how, report)} for the
    cases that ended the process, exceptions, the runs killed at their exit after every case
    passed, and the repeats after a fault of the machine."""

    def __init__(self):
        self.lines, self.ended, self.exceptions, self.killed_at_exit, self.repeats = {}, {}, [], [], []

    def add(self, other):
        self.lines.update(other.lines)
        self.ended.update(other.ended)
        for name in ("exceptions", "killed_at_exit", "repeats"):
            getattr(self, name).extend(getattr(other, name))


def sweep_range(folder, first, last, renderer):
    """Runs the cases first .. last in-process from the first; a case that ends the process (while
    it runs, or while the title restart after it runs) is noted with how it ended and the last
    report before, and the run goes on from the next. A run that a fault of the machine kept from
    its cases runs once more, named on stderr."""
    result = RangeResult()
    repeated = set()
    while first <= last:
        run = run_program(PROGRAM, "--gtest_filter=SaveExtremes.*", timeout=1500,
                          variables={"GAME_EXTREMES_FOLDER": windows_path(folder),
                                     "GAME_EXTREMES_SLOTS": "%d %d" % (first, last),
                                     "GAME_EXTREMES_RENDERER": renderer})
        seen, report = None, ""
        for line in run.stdout.splitlines():
            found = CASE_LINE.match(line)
            if found:
                seen = int(found.group(1))
                result.lines[seen] = [int(found.group(k)) for k in range(2, 6)]
            elif re.match(r"case \d+ exception ", line):
                result.exceptions.append(line)
            elif re.match(r"case \d+ begins", line):
                seen, report = int(line.split()[1]), ""
            elif line.startswith("report "):
                report = line
        passed = "[  PASSED  ]" in run.stdout
        if run.returncode == 0 and passed:
            break
        fault = machine_fault(run.stdout) if seen is None else None
        if fault is not None and first not in repeated:
            repeated.add(first)
            note = "%s slots %d-%d: run again after a fault of the machine: %s" % (renderer, first, last, fault)
            tell_machine_repeat("save_extremes_test: " + note)
            result.repeats.append(note)
            continue
        if seen is None:
            raise AssertionError("the %s sweep ended before its first case: %s" % (renderer, run.stdout[-3000:]))
        if passed:
            # Every case ran; the end was the exit's (Wine kills a process whose threads outlive
            # ExitProcess with signal 9): the player's own shutdown, not the machine.
            result.killed_at_exit.append("%s slots %d-%d: exit code %d" % (renderer, first, last, run.returncode))
            break
        how = [line for line in run.stdout.splitlines() if "Unhandled" in line]
        result.ended[seen] = (how[0] if how else "exit code %d" % run.returncode, report)
        first = seen + 1
    return result


def sweep(folders, count, drawn):
    """The cases of every renderer (all of them on the software renderer, the first drawn on the
    devices, each renderer in its own copy of the game folder, since a case writes its report
    files there) in SWEEPERS runs side by side, each over its share of the slots; the results by
    renderer."""
    shares = []
    for renderer, cases_here in [("software", count)] + [(device, drawn) for device in DEVICES]:
        first = game.FIRST_CASE
        parts = SWEEPERS if renderer == "software" else SWEEPERS // 2
        shares += [(renderer, first + cases_here * k // parts, first + cases_here * (k + 1) // parts - 1)
                   for k in range(parts)]
    with concurrent.futures.ThreadPoolExecutor(SWEEPERS) as pool:
        parts = list(pool.map(lambda share: (share[0], sweep_range(folders[share[0]], *share[1:], share[0])),
                              shares))
    results = {renderer: RangeResult() for renderer in RENDERERS}
    for renderer, part in parts:
        results[renderer].add(part)
    return results


def movie_position(folder, slot):
    """The movie picture's position that the loaded game read a frame after the load of slot."""
    text = read_file(folder, "loaded_%d.txt" % slot)
    return -1 if text is None else int(text.decode().strip() or "-1")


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

    def copy_game(self, name, ini):
        """A copy of the game folder without the cases' saves and reports."""
        folder = os.path.join(self.work, name)
        shutil.copytree(self.folder, folder, ignore=shutil.ignore_patterns("SaveData[!0]*", "loaded_*", "done.txt"))
        install_game(folder, ini)
        return folder

    def test_every_field_at_either_end_loads_and_runs(self):
        chosen = cases(self.raw)
        drawn = drawn_count(chosen)
        folders = {"software": self.folder}
        write_cases(self.folder, self.raw, chosen)
        for device in DEVICES:
            folders[device] = self.copy_game("sweep_" + device, RENDERERS[device])
            copy_cases(self.folder, folders[device], drawn)
        results = sweep(folders, len(chosen), drawn)

        def name(slot):
            case, _, value = chosen[slot - game.FIRST_CASE]
            return "%s = %d" % (case, value)

        for renderer, result in results.items():
            with self.subTest(renderer=renderer):
                self.check_sweep(result, name, len(chosen) if renderer == "software" else drawn)
                self.check_movie(folders[renderer], chosen)

    def check_sweep(self, result, name, count):
        swept = {name(slot) for slot in range(game.FIRST_CASE, game.FIRST_CASE + count)}

        def of_these(expected):
            return [case for case in expected if case in swept]

        self.assertEqual(result.killed_at_exit, [], "killed at their exit after every case passed")
        # A negative tile value ends the game with its message when the map is drawn, as a map file
        # holding one does; no other case may end the process.
        ordered = [name(slot) for slot, (how, report) in result.ended.items()
                   if how == "exit code 1" and NEGATIVE_TILE in report]
        self.assertEqual(ordered, of_these(["%s = %d" % ENDS_THE_GAME]))
        self.assertEqual(["%s: %s" % (name(slot), how) for slot, (how, _) in result.ended.items()
                          if name(slot) not in ordered], [], "these cases ended the process")
        self.assertEqual(result.exceptions, [])
        self.assertEqual(set(result.lines) | set(result.ended),
                         set(range(game.FIRST_CASE, game.FIRST_CASE + count)))
        # A save on a map that does not exist ends the game as a map file that cannot be read does;
        # every other loaded case runs its frames.
        stopped = [name(slot) for slot, (loaded, frames, _, _) in result.lines.items()
                   if loaded and frames < FRAMES_PER_CASE]
        self.assertEqual(stopped, of_these(["map.mapId = -2147483648", "map.mapId = 2147483647"]),
                         "these cases loaded but ran no frames")
        # The game's events run (and read every property of every picture) after every other load,
        # except while a transition that holds them runs (any flag but 0 holds them, as command
        # 160's does) and when the game's own phase variable (normal variable 0) is one its events
        # do not act on.
        quiet = [name(slot) for slot, (loaded, frames, events, _) in result.lines.items()
                 if loaded and frames == FRAMES_PER_CASE and not events]
        self.assertEqual(quiet, of_these(["system.transitionFlag = 255", "variables.list[0][0] = -2147483648",
                                          "variables.list[0][0] = 2147483647"]),
                         "the events did not run after these loads")

    def check_movie(self, folder, chosen):
        """The movie picture's saved speed and position as the movie takes them, read a frame after
        the load: the greatest speed (which code 18 may set too) runs the movie to its last frame
        at once; at the least speed and at either end of the position the movie stays within its
        length."""
        slots = {(case, value): game.FIRST_CASE + index for index, (case, _, value) in enumerate(chosen)}
        length = game.MOVIE_FRAMES * 1000 // game.MOVIE_RATE
        read = {(item, value): movie_position(folder, slots[(ALL_PICTURES + item, value)])
                for item in ("movieSpeed", "moviePosition") for value in (-2**31, 2**31 - 1)}
        self.assertGreaterEqual(read[("movieSpeed", 2**31 - 1)], MOVIE_LAST_FRAME_MS, "at the greatest speed")
        self.assertEqual([case for case, at in read.items() if not 0 <= at <= length], [],
                         "these cases put the movie outside its length: %s" % read)

    def test_the_worst_cases_run_on_in_game_exe_on_every_renderer(self):
        chosen = cases(self.raw, WORST)
        self.assertEqual(len(chosen), 2 * len(WORST))
        for renderer, ini in RENDERERS.items():
            with self.subTest(renderer=renderer):
                folder = self.copy_game(renderer, ini)
                write_cases(folder, self.raw, chosen)
                code, output = run_game(folder)
                self.assertEqual(code, 0, output[-2000:])
                missing = ["%s = %d" % (case, value) for index, (case, _, value) in enumerate(chosen)
                           if read_file(folder, "loaded_%d.txt" % (game.FIRST_CASE + index)) is None]
                self.assertEqual(missing, [], "the game did not go on after these loads")
                self.assertIsNotNone(read_file(folder, "done.txt"))


if __name__ == "__main__":
    unittest.main()
