"""Builds the game whose whole-program runs show inverted cut pictures of a file and of both screen
snapshots: the game of replay_game.py (its map and player) under its own title, without map
events, with autorun common events that go on when the test leaves a file in the game folder:
- at the start: PATTERN (a flat colour per BLOCK x BLOCK block) shown as picture PATTERN_NUMBER
  with its top left at the screen's (0, 0); its negative number draws it inside the map scene, so
  that the map snapshot and the screen snapshot both hold it there. Some frames later each cut of
  CUTS is shown at its place and inverted (code 24); "shown.txt" is written;
- once "go.txt" exists: system variable 138 switches to full screen (2) and back to a window (0)
  (each switch rebuilds the graphics device); "toggled.txt" is written;
- once "save.txt" exists: slot SLOT is saved and loaded at once. The load keeps the file cuts and
  their filters but drops every snapshot picture, so the loaded game shows the snapshot cuts
  again, inverted, and writes "loaded.txt";
- once "end.txt" exists: the game ends.

    /usr/bin/python3 tools/fixture_game/cut_filter_game.py OUT_FOLDER

Library use: build_cut_filter_game(out_folder); returns the folder.
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.movie_game import assign_system, show_picture, wait  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game, save_command, set_text, write_file  # noqa: E402
from tools.fixture_game.screen_mode_game import invert_effect, on_phase, when_file  # noqa: E402

TITLE = "Cut Filter Game"
PATTERN = "Picture/pattern.png"
PATTERN_NUMBER = -5
BLOCK = 20
PATTERN_SIZE = (160, 120)
CUT_SIZE = (80, 60)
SOURCES = {"file": PATTERN, "screen": "<SCREENSHOT>", "map": "<MAP_SCREENSHOT>"}
# (picture number, source kind, the cut's top left in its source, where the picture is shown):
# clear of the pattern's place on the screen, which the snapshots are cut from.
CUTS = [(10, "file", (40, 20), (200, 200)), (11, "file", (0, 0), (300, 200)),
        (12, "screen", (40, 20), (400, 200)), (13, "screen", (0, 0), (500, 200)),
        (14, "map", (40, 20), (200, 300)), (15, "map", (0, 0), (300, 300))]
SLOT = 1
# Variables: 0 the phase, 1 a file found. Phases: 0 the start, 1 waiting for go.txt, 2 for
# save.txt, 3 the loaded game, 4 waiting for end.txt.
PHASE = 0


def cut_source(kind, at):
    x, y = at
    width, height = CUT_SIZE
    return "<CUT/X%d-%d/Y%d-%d>%s" % (x, x + width, y, y + height, SOURCES[kind])


def show_cuts(kinds):
    """The cuts of the given source kinds shown at their places, then inverted together."""
    shown = [cut for cut in CUTS if cut[1] in kinds]
    commands = [show_picture(number, cut_source(kind, at), *place) for number, kind, at, place in shown]
    return commands + [invert_effect(number, number) for number, _, _, _ in shown]


def game_description():
    description = replay_game.game_description(title=TITLE)
    description["common_events"] = {"events": [
        on_phase(0, "Show", [show_picture(PATTERN_NUMBER, PATTERN, 0, 0), wait(10)] + show_cuts(SOURCES)
                 + [wait(10), set_text(1, "shown"), write_file(1, "shown.txt"), assign(PHASE, 1)]),
        on_phase(1, "Round trip", when_file("go.txt", [
            assign_system(138, 2), wait(30), assign_system(138, 0), wait(30), set_text(1, "toggled"),
            write_file(1, "toggled.txt"), assign(PHASE, 2)])),
        on_phase(2, "Save and load", when_file("save.txt", [
            assign(PHASE, 3), save_command(0, SLOT), save_command(1, SLOT)])),
        on_phase(3, "Loaded", [wait(10)] + show_cuts(("screen", "map"))
                 + [wait(10), set_text(1, "loaded"), write_file(1, "loaded.txt"), assign(PHASE, 4)]),
        on_phase(4, "End", when_file("end.txt", [end_game()])),
    ]}
    description["maps"][0]["events"] = []
    return description


def block_colour(column, row):
    """A colour of its own for each block of the pattern."""
    return (20 + 30 * column, 25 + 40 * row, 235 - 25 * ((column + 3 * row) % 9))


def pattern_image():
    width, height = PATTERN_SIZE
    image = Image.new("RGB", PATTERN_SIZE)
    for row in range(height // BLOCK):
        for column in range(width // BLOCK):
            left, top = column * BLOCK, row * BLOCK
            image.paste(block_colour(column, row), (left, top, left + BLOCK, top + BLOCK))
    return image


def build_cut_filter_game(out_folder):
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    pattern_image().save(fixture_game.picture_folder(out_folder) / Path(PATTERN).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_cut_filter_game, __doc__.splitlines()[0], sys.argv[1:]))
