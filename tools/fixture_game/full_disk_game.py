"""Builds a game for a whole-program run on a full disk: the game of replay_game.py with one
autorun common event that writes a text far longer than a block of the disk over OUT_FILE of the
game folder (string command, operation 6) and ends the game.

    /usr/bin/python3 tools/fixture_game/full_disk_game.py OUT_FOLDER

Library use: build_full_disk_game(out_folder).
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, assign, end_game, set_text, write_file  # noqa: E402

TITLE = "Full Disk Game"
OUT_FILE = "out.txt"
# 256 KiB: far more than the room the caller leaves on the disk.
LONG_TEXT = "0123456789abcdef" * 16384
# Variable 0 the phase (0 fresh, 1 written); string variable 0 the text.
PHASE, TEXT = 0, 0


def writer():
    """Autorun while the phase is 0: writes the long text over OUT_FILE and ends the game."""
    commands = [assign(PHASE, 1), set_text(TEXT, LONG_TEXT), write_file(TEXT, OUT_FILE), end_game()]
    return {"name": "Writer", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def build_full_disk_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    description = replay_game.game_description(title=TITLE, common_events=[writer()])
    return replay_game.build_replay_game(out_folder, description=description)


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_full_disk_game, __doc__.splitlines()[0], sys.argv[1:]))
