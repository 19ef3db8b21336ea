"""Builds the game whose whole-program run shows a damaged Theora movie as a picture and ends: the
game of replay_game.py (its map and databases) under its own title, without map events, with
one autorun common event that shows "Picture/damaged.ogv" as picture 1 at the top left, writes
"shown.txt", waits SHOWN_FRAMES frames, writes "ending.txt" and ends the game (command 175).

    /usr/bin/python3 tools/fixture_game/damaged_movie_game.py OUT_FOLDER

The movie is the committed fixture tests/fixtures/movie/ntsc_64x48.ogv (made by
tests/media/sound/make_movie_fixtures.py: 64 x 48, 40 frames, several data pages) with the
granule position of its last page changed to claim frame CLAIMED_FRAME (its CRC made anew), far
more frames than the file's bytes could hold: a damaged page, which the player's Theora reader
refuses.

Library use: build_damaged_movie_game(out_folder); returns the folder. damaged_movie(bytes)
gives any Ogg Theora file with its last page so changed.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game.movie_game import show_picture, wait  # noqa: E402
from tools.fixture_game.replay_game import end_game, set_text, write_file  # noqa: E402

TITLE = "Damaged Movie Game"
MOVIE = REPO_ROOT / "tests" / "fixtures" / "movie" / "ntsc_64x48.ogv"
MOVIE_SOURCE = "Picture/damaged.ogv"
CLAIMED_FRAME = 2000000
SHOWN_FRAMES = 30


def ogg_crc(data):
    """The CRC of an Ogg page: CRC-32, polynomial 0x04C11DB7, not reflected, initial value 0."""
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def pages(data):
    """(offset, length) of each Ogg page of the file, in order."""
    found = []
    at = 0
    while at + 27 <= len(data):
        assert data[at:at + 4] == b"OggS", "not an Ogg page at %d" % at
        segments = data[at + 26]
        length = 27 + segments + sum(data[at + 27:at + 27 + segments])
        found.append((at, length))
        at += length
    return found


def keyframe_shift(data):
    """The keyframe granule shift of the Theora identification header on the first page: the 5 bits
    after the 6-bit quality, at byte 40 of the header packet."""
    body = 27 + data[26]
    assert data[body:body + 7] == b"\x80theora", "the first page holds no Theora header"
    value = (data[body + 40] << 8) | data[body + 41]
    return (value >> 5) & 0x1F


def damaged_movie(data, claimed_frame=CLAIMED_FRAME):
    """The file with its last page's granule position claiming frame claimed_frame (keyframe number
    claimed_frame + 1, no frame since: the frame number counts from 1 in this stream version)."""
    data = bytearray(data)
    at, length = pages(data)[-1]
    granule = (claimed_frame + 1) << keyframe_shift(data)
    data[at + 6:at + 14] = granule.to_bytes(8, "little")
    data[at + 22:at + 26] = b"\0\0\0\0"
    data[at + 22:at + 26] = ogg_crc(bytes(data[at:at + length])).to_bytes(4, "little")
    return bytes(data)


def player():
    commands = [show_picture(1, MOVIE_SOURCE, 0, 0), set_text(1, "shown"), write_file(1, "shown.txt"),
                wait(SHOWN_FRAMES), set_text(1, "ending"), write_file(1, "ending.txt"), end_game()]
    return {"name": "Player", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0,
            "condition_value": 0, "commands": commands}


def game_description():
    """The replay game's data under another title, with this common event and no map event."""
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["common_events"] = {"events": [player()]}
    description["maps"][0]["events"] = []
    return description


def build_damaged_movie_game(out_folder):
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    replay_game.build_replay_game(out_folder, description=game_description())
    pictures = fixture_game.picture_folder(out_folder)
    (pictures / Path(MOVIE_SOURCE).name).write_bytes(damaged_movie(MOVIE.read_bytes()))
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_damaged_movie_game, __doc__.splitlines()[0], sys.argv[1:]))
