"""Builds the games whose whole-program runs show how the interpreters meet the frame: the
replay game's map (looping horizontally) under another title, with no map events and the common
events of one of the KINDS:

- "scroll": a parallel common event scrolls the view onto the player at once, writes the view's
  X scroll in pixels (system variable 104) as "before", starts a slow scroll of SCROLL_TILES tiles
  to the right and at once, in the same frame, scrolls back to the player, where the view
  already is; after SCROLL_WAIT frames it writes the view's X scroll as "after" into RESULT_FILE
  and ends the game;
- "load_message" and "load_held": a parallel common event chooses a plain fade of
  TRANSITION_FRAMES frames, shows a white picture over the whole screen and saves slot 1 there;
  then it shows a black picture in its place ("load_held" also holds the screen for a transition
  with command 161), has the autorun common event show a message, which stays open, and loads
  slot 1 while the message is shown. The loaded game (the white picture, no message) saves the
  screen (system command 17) after EARLY_FRAMES frames as EARLY_SHOT and after LATE_FRAMES
  frames as LATE_SHOT, writes RESULT_FILE and ends the game;
- "load_missing": a parallel common event notes the frame (system variable 28, the frame
  counter) as string variable 2 and loads MISSING_SLOT, which has no file; a second parallel
  common event, run after it in every frame, notes the first frame it runs after that as string
  variable 4. RESULT_FILE then holds "load=... other=..." with both;
- "load_no_database": the same with a game whose changeable database has no types: slot 1 is
  saved first and then loaded, which the load refuses with its box;
- "title_input": on a fresh start (no MARKER file) a parallel common event writes the marker,
  puts INPUT_PREFIX into string variable 1 and starts a keyboard input that appends to it; a
  second parallel common event returns to the title while the input waits. The new game writes
  "text=[...]" with string variable 1 into RESULT_FILE and ends.

    /usr/bin/python3 tools/fixture_game/interpreter_frame_game.py KIND OUT_FOLDER

Library use: build_interpreter_frame_game(kind, out_folder).
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.movie_game import show_picture, wait  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, STRING  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game, file_exists, save_command, set_text, when_equal  # noqa: E402
from tools.fixture_game.replay_game import write_file  # noqa: E402
from tools.fixture_game.transition_game import screenshot  # noqa: E402

KINDS = ("scroll", "load_message", "load_held", "load_missing", "load_no_database", "title_input")
TITLE = "Interpreter Frame Game"
WIDTH, HEIGHT = 640, 480
RESULT_FILE = "result.txt"
LOOP_X = 1
# Command 281: bits 0-3 the mode, 4-7 the speed, bit 8 wait for the scroll's end.
SCROLL_BY, SCROLL_TO_PLAYER, FASTEST, WAIT_SCROLL = 0, 1, 8 << 4, 0x100
SCROLL_TILES = 10
SCROLL_WAIT = 60
TRANSITION_FRAMES = 120
EARLY_FRAMES, LATE_FRAMES = 10, TRANSITION_FRAMES + 40
EARLY_SHOT, LATE_SHOT = "early.jpg", "late.jpg"
WHITE_PICTURE, BLACK_PICTURE = "Picture/white.png", "Picture/black.png"
PLAIN_FADE = -1
SAVE_SLOT = 1
MISSING_SLOT = 9
MARKER = "marker.txt"
INPUT_PREFIX = "carried"
# Normal variables: the phase of the load games (1 in the saved game), the message's start, the
# marker found, the input started.
LOADED, TALK, HAS_MARKER, INPUT_STARTED, LOAD_TRIED = 0, 1, 2, 3, 4
ALWAYS = 29  # stays 0: the condition of the parallel common events
KEYBOARD_APPEND = 3 | 1 << 8


def parallel(name, commands):
    return {"name": name, "trigger": 0x22, "condition_variable": NORMAL + ALWAYS, "condition_value": 0,
            "commands": commands}


def scroll(flags, x=0, y=0):
    return {"code": 281, "args": [flags, x, y]}


def scroll_events():
    commands = [
        wait(5),
        scroll(SCROLL_TO_PLAYER | FASTEST | WAIT_SCROLL),
        set_text(2, "before=\\sys[104]"),
        scroll(SCROLL_BY, SCROLL_TILES, 0),
        scroll(SCROLL_TO_PLAYER),
        wait(SCROLL_WAIT),
        set_text(3, " after=\\sys[104]"),
        {"code": 122, "args": [STRING + 2, 1 | 1 << 8, STRING + 3]},
        write_file(2, RESULT_FILE),
        end_game(),
    ]
    return [parallel("Scroller", commands)]


def load_events(hold):
    before_load = [
        {"code": 160, "args": [PLAIN_FADE, TRANSITION_FRAMES]},
        show_picture(1, WHITE_PICTURE, 0, 0),
        wait(2),
        assign(LOADED, 1),
        save_command(0, SAVE_SLOT),
        assign(LOADED, 0),
        show_picture(1, BLACK_PICTURE, 0, 0),
        wait(2),
    ]
    if hold:
        before_load.append({"code": 161})
    before_load += [assign(TALK, 1), wait(20), save_command(1, SAVE_SLOT), wait(600),
                    set_text(2, "not loaded"), write_file(2, RESULT_FILE), end_game()]
    after_load = [wait(EARLY_FRAMES), screenshot(EARLY_SHOT), wait(LATE_FRAMES - EARLY_FRAMES),
                  screenshot(LATE_SHOT), set_text(2, "loaded"), write_file(2, RESULT_FILE), end_game()]
    driver = parallel("Loader", when_equal(LOADED, 1, after_load) + when_equal(LOADED, 0, before_load))
    talker = {"name": "Talker", "trigger": 0x21, "condition_variable": NORMAL + TALK, "condition_value": 1,
              "commands": [assign(TALK, 2), {"code": 101, "strings": ["Hold on"]}]}
    return [driver, talker]


def refused_load_events(slot, save_first):
    saving = [save_command(0, slot)] if save_first else []
    loader = [wait(5)] + saving + [assign(LOAD_TRIED, 1), set_text(2, "\\sys[28]"), save_command(1, slot), wait(5),
                                   set_text(5, "load=\\s[2] other=\\s[4]"), write_file(5, RESULT_FILE), end_game()]
    other = when_equal(LOAD_TRIED, 1, [set_text(4, "\\sys[28]"), assign(LOAD_TRIED, 2)])
    return [parallel("Loader", loader), parallel("Other", other)]


def title_input_events():
    first_start = [
        set_text(2, "marker"),
        write_file(2, MARKER),
        set_text(1, INPUT_PREFIX),
        assign(INPUT_STARTED, 1),
        {"code": 122, "args": [STRING + 1, KEYBOARD_APPEND, 10]},
    ]
    new_game = [set_text(2, "text=[\\s[1]]"), write_file(2, RESULT_FILE), end_game()]
    inputter = parallel("Inputter", [file_exists(HAS_MARKER, MARKER)] + when_equal(HAS_MARKER, 0, first_start)
                        + when_equal(HAS_MARKER, 1, new_game))
    leaver = parallel("Leaver", when_equal(INPUT_STARTED, 1, [wait(20), {"code": 174}]))
    return [inputter, leaver]


def game_description(kind):
    events = {"scroll": scroll_events, "load_message": lambda: load_events(False),
              "load_held": lambda: load_events(True), "load_missing": lambda: refused_load_events(MISSING_SLOT, False),
              "load_no_database": lambda: refused_load_events(SAVE_SLOT, True), "title_input": title_input_events}[kind]()
    description = replay_game.game_description(title=TITLE, common_events=events)
    description["databases"]["system"]["types"][0]["rows"][1]["values"][3] = LOOP_X
    description["maps"][0]["events"] = []
    if kind == "load_no_database":
        description["databases"]["changeable"] = {"types": []}
    return description


def build_interpreter_frame_game(kind, out_folder):
    """Writes the game of the kind into out_folder/Data; returns the folder."""
    out_folder = replay_game.build_replay_game(out_folder, description=game_description(kind))
    pictures = fixture_game.picture_folder(out_folder)
    Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255)).save(pictures / Path(WHITE_PICTURE).name)
    Image.new("RGB", (WIDTH, HEIGHT), (0, 0, 0)).save(pictures / Path(BLACK_PICTURE).name)
    return out_folder


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in KINDS:
        sys.exit("usage: interpreter_frame_game.py {%s} OUT_FOLDER" % ",".join(KINDS))
    print(build_interpreter_frame_game(sys.argv[1], sys.argv[2]))
