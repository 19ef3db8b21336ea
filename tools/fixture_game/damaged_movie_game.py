"""Builds the game whose whole-program run shows a damaged Theora movie as a picture and ends once
the movie has: the game of replay_game.py (its map and databases) under its own title, without
map events, with two autorun common events. The first shows "Picture/damaged.ogv" as picture 1
at the top left, writes "shown.txt", reads the picture's movie length (command 124, picture
property 22) into variable LENGTH and writes it to "length.txt"; the second then reads the
movie's position (property 21) every frame and, once it has come within END_MARGIN ms of the
length, writes "ending.txt" and ends the game (command 175): a game that waits for its movie's
end. (The position names the start of the frame shown, so on the last frame it stays one frame
time short of the length: 33 ms for this movie.)

    /usr/bin/python3 tools/fixture_game/damaged_movie_game.py OUT_FOLDER

The movie is the committed fixture tests/fixtures/movie/ntsc_64x48.ogv (made by
tests/media/sound/make_movie_fixtures.py: 64 x 48, 40 frames, several data pages) with the
granule position of one page changed to claim frame CLAIMED_FRAME (its CRC made anew), far more
frames than the file's bytes could hold: a damaged page, which the player's Theora reader
refuses. The page is the last one, or (page=FIRST_DATA_PAGE) the first data page, the pages after it
still counting from frame 0.

Library use: build_damaged_movie_game(out_folder, page=LAST_PAGE or FIRST_DATA_PAGE); returns the
folder. damaged_movie(bytes, page=...) gives any Ogg Theora file with that page so changed.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game.assembled_game import picture_property  # noqa: E402
from tools.fixture_game.movie_game import show_picture, wait  # noqa: E402
from tools.fixture_game.replay_game import GREATER_OR_EQUAL, NORMAL, assign, end_game, set_text, write_file  # noqa: E402

TITLE = "Damaged Movie Game"
MOVIE = REPO_ROOT / "tests" / "fixtures" / "movie" / "ntsc_64x48.ogv"
MOVIE_SOURCE = "Picture/damaged.ogv"
CLAIMED_FRAME = 2000000
LAST_PAGE, FIRST_DATA_PAGE = "last", "first"
# Variables: 0 the phase (0 fresh, 1 waiting for the movie's end), 1 the movie's length, 2 its
# position and 3 the position that counts as its end, in milliseconds.
PHASE, LENGTH, POSITION, NEAR_END = 0, 1, 2, 3
END_MARGIN = 50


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


def page_granule(data, at):
    return int.from_bytes(data[at + 6:at + 14], "little", signed=True)


def damaged_movie(data, claimed_frame=CLAIMED_FRAME, page=LAST_PAGE):
    """The file with the granule position of its last page, or of its first data page (the first
    with a granule position above 0), claiming frame claimed_frame (keyframe number
    claimed_frame + 1, no frame since: the frame number counts from 1 in this stream version)."""
    data = bytearray(data)
    found = pages(data)
    at, length = found[-1] if page == LAST_PAGE else next(p for p in found if page_granule(data, p[0]) > 0)
    granule = (claimed_frame + 1) << keyframe_shift(data)
    data[at + 6:at + 14] = granule.to_bytes(8, "little")
    data[at + 22:at + 26] = b"\0\0\0\0"
    data[at + 22:at + 26] = ogg_crc(bytes(data[at:at + length])).to_bytes(4, "little")
    return bytes(data)


def player():
    commands = [assign(PHASE, 1), show_picture(1, MOVIE_SOURCE, 0, 0), set_text(1, "shown"),
                write_file(1, "shown.txt"), picture_property(LENGTH, 1, 22), set_text(1, "\\v[%d]" % LENGTH),
                write_file(1, "length.txt"),
                # Command 121: NEAR_END = LENGTH - END_MARGIN (operand B plain, operation A - B).
                {"code": 121, "args": [NORMAL + NEAR_END, NORMAL + LENGTH, END_MARGIN, 0x8 | 1 << 12]}]
    return {"name": "Player", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 0, "commands": commands}


def movie_end():
    """Command 111 with a variable on the right: the position at or past NEAR_END."""
    reached = [set_text(1, "ending"), write_file(1, "ending.txt"), end_game()]
    commands = ([picture_property(POSITION, 1, 21),
                 {"code": 111, "args": [1, NORMAL + POSITION, NORMAL + NEAR_END, GREATER_OR_EQUAL]},
                 {"code": 401, "args": [1]}]
                + [dict(command, indent=1) for command in reached]
                + [{"code": 499}, wait(1)])
    return {"name": "Movie end", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 1, "commands": commands}


def game_description():
    """The replay game's data under another title, with these common events and no map event."""
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["common_events"] = {"events": [player(), movie_end()]}
    description["maps"][0]["events"] = []
    return description


def build_damaged_movie_game(out_folder, page=LAST_PAGE):
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    replay_game.build_replay_game(out_folder, description=game_description())
    pictures = fixture_game.picture_folder(out_folder)
    (pictures / Path(MOVIE_SOURCE).name).write_bytes(damaged_movie(MOVIE.read_bytes(), page=page))
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_damaged_movie_game, __doc__.splitlines()[0], sys.argv[1:]))
