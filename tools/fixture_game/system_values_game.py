"""Builds a game that reads the system variables and system strings from inside Game.exe and writes
what it read to files of its game folder, for tests that compare them with what a player's game
must see. Its common events:

- "Reader" (autorun once): after the first frames writes "start.txt", one line "n=value" for every
  system variable 0 .. 143 and "sn=text" for every system string that has a meaning, then shows
  text picture 1 and writes what "<<GET_FILENAME_FROM_PICTURE>>1" gives to "picture.txt". What
  follows depends on the run the game is built for:
  - "short": the game ends.
  - "shadows": the player shows its graphic (shadow 0 of System database type 9), "player.txt" is
    written and the game stands still until its window is closed.
  - "input_box": system variable 8 (the base font size) becomes 20, "input_open.txt" is written
    and a keyboard input stays open until the window is closed.
  - "frame_skip": system variable 33 (the frame-skip setting) is written FRAME_SKIP_WRITTEN and
    read back to "skip_written.txt"; slot 1 is saved and loaded at once, and "Loaded" goes on.
  - "window_scale": writes WINDOW_SCALE_WRITTEN to system variable 137 (the window scale),
    writes "scale_up.txt", waits until the test has put "go_scale.txt" into the game folder,
    writes the same scale, now in force, again, writes "scale_written.txt" and waits until the
    test has put "go_end.txt" there.
  - "interactive": first waits until the drawn-frame rate (system variable 32) has been measured
    and writes the first value it reads to "rate.txt"; then each step waits until the test has put
    a file "goN.txt" into the game folder:
    1. go1: writes 50 to system variable 71 and 60 to 72; "written.txt" holds 71 and 72 read at
       once ("now") and, three frames later, 71, 72 and the mouse X and Y read by command 123
       ("later").
    2. go2: three frames later, "mouse.txt" holds 71, 72 and command 123's mouse X and Y, read in
       one frame.
    3. mouse input off (command 126), then 71 and 72 read in each of five frames
       ("steady.txt"); mouse input on again.
    4. go3: a keyboard input that may be cancelled into string variable 1, then "input.txt" with
       the text, system variable 39 and the frame rates 31 and 32 ("rates"); a second input
       appending to string variable 2 (which holds "kept"), then "cancel.txt" with its text
       and 39.
    5. sets system strings 26 and 27 (the texts added before and after every message) and shows
       a message; the game ends once it is answered.
- "Loaded" (autorun in the game the frame_skip run loads): writes 33 as it reads then to
  "skip_loaded.txt", writes FRAME_SKIP_WRITTEN again, waits a frame at a time until 33 reads
  otherwise (the test presses F5 meanwhile) or the test has put "go_skip.txt" into the game
  folder, writes 33 to "skip_f5.txt",
  writes FRAME_SKIP_WRITTEN once more and ends the game.
- "Message" (parallel while system variable 12 is 1): writes "message.txt" with system string 25,
  the text of the message shown.
- "Message frames" (parallel while system variable 12 is 1): writes "message_frame.txt" with
  system variable 28 (the elapsed frames) and the decide key's state by command 123 (10 while
  held, else 0) each frame.
- "Typing" (parallel while system variable 39 is 1): writes "typing.txt" with 39 as it reads
  while an input is open.

    /usr/bin/python3 tools/fixture_game/system_values_game.py OUT_FOLDER [--chip 16|32] [--run RUN]
        [--shadows 0|1]

Library use: build_system_values_game(out_folder, chip=16, run="interactive", shadows=None); a
16-pixel game is 320 x 240, a 32-pixel one 640 x 480; shadows 0 or 1 is written as Game.dat byte 5
(the character shadow setting).
"""

import argparse
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, STRING, SYSTEM, SYSTEM_STRING  # noqa: E402
from tools.fixture_game.replay_game import (assign, end_game, file_exists, save_command, set_text,  # noqa: E402
                                            text_operation, when_equal, write_file)  # noqa: E402
from tools.map.tile_images import base_tileset  # noqa: E402

TITLE = "System Values Game"
# The message of the last step and the texts the game adds before and after every message.
MESSAGE, MESSAGE_BEFORE, MESSAGE_AFTER = "Hello", "[", "]"
SYSTEM_VARIABLES = range(0, 144)
# The system strings a game can read that have a meaning.
SYSTEM_STRINGS = (1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 20, 21, 25, 26, 27, 30, 31, 33, 34,
                  40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 52, 54, 55)
STEADY_FRAMES = 5
WRITTEN_MOUSE = (50, 60)
RUNS = ("short", "interactive", "shadows", "input_box", "frame_skip", "window_scale")
WINDOW_SCALE_WRITTEN = 150
FRAME_SKIP_WRITTEN = 5
FRAME_SKIP_SLOT = 1
# The text picture whose source the picture query gives.
TEXT_PICTURE_SOURCE, PICTURE_TEXT = 2, "Sign text"
INPUT_BOX_FONT_SIZE = 20
# Variables: 0 the phase (0 fresh, 1 nothing to do, 2 loaded in the frame_skip run), 1 a file
# found, 2 .. 5 mouse X and Y by command 123.
PHASE, FOUND, KEY_X, KEY_Y, KEY_X_LATER, KEY_Y_LATER = 0, 1, 2, 3, 4, 5
# 6 the frame-skip setting as read, 7 whether it changed, 8 whether the decide key is held.
SKIP, CHANGED, DECIDE_HELD = 6, 7, 8
PLAIN_A, PLAIN_B = 0x4, 0x8
PLAYER_START = (1, 5, 4)


def wait(frames, indent=0):
    return {"code": 180, "args": [frames], "indent": indent}


def assign_system(number, value):
    return {"code": 121, "args": [SYSTEM + number, value, 0, PLAIN_A | PLAIN_B]}


def mouse_by_key_input(variable, item):
    """Command 123 without waiting: the mouse (device 3) item 1 X, 2 Y."""
    return {"code": 123, "args": [NORMAL + variable, 3 << 8 | item]}


def mouse_input(on):
    """Command 126, group 1, item 1: mouse input on or off."""
    return {"code": 126, "args": [1 << 28 | (0 if on else 0x100) | 1]}


def keyboard_input(string, append=False):
    """Command 122 with source kind 3 (the keyboard), set or append (operation 1), cancelling
    allowed (bit 12), 20 bytes."""
    return {"code": 122, "args": [STRING + string, 3 | (1 << 8 if append else 0) | 1 << 12, 20]}


def done_marker(path):
    """The file written after path, once path is whole: the game writes its files in place, so a
    test reads one only once its marker is there."""
    return "done_" + path


def write_whole(string, path):
    """Writes string variable string to path, then its marker."""
    return [write_file(string, path), write_file(string, done_marker(path))]


def write_text(text, path, string=9):
    return [set_text(string, text)] + write_whole(string, path)


def wait_until(condition):
    """Waits a frame at a time until the commands of condition leave FOUND at 1."""
    body = condition + when_equal(FOUND, 1, [{"code": 171}]) + [wait(1)]
    return ([{"code": 170, "indent": 0}] + [dict(command, indent=command.get("indent", 0) + 1) for command in body]
            + [{"code": 498, "indent": 0}])


def wait_for_file(path):
    """Waits a frame at a time until the file exists in the game folder."""
    return wait_until([file_exists(FOUND, path)])


def wait_for_drawn_rate():
    """Waits a frame at a time until the drawn-frame rate (system variable 32) has been measured:
    the first rate the game can read."""
    body = ([{"code": 121, "args": [NORMAL + FOUND, SYSTEM + 32, 0, PLAIN_B], "indent": 1}]
            + replay_game.when(FOUND, replay_game.GREATER_OR_EQUAL, 1, [{"code": 171}], indent=1) + [wait(1, 1)])
    return [{"code": 170, "indent": 0}] + body + [{"code": 498, "indent": 0}]


def start_table():
    lines = ["%d=\\sys[%d]" % (n, n) for n in SYSTEM_VARIABLES]
    lines += ["s%d=\\sysS[%d]" % (n, n) for n in SYSTEM_STRINGS]
    return "\n".join(lines)


def interactive_steps():
    x, y = WRITTEN_MOUSE
    steps = wait_for_drawn_rate() + write_text("rate=\\sys[32]", "rate.txt")
    steps += wait_for_file("go1.txt")
    steps += [assign_system(71, x), assign_system(72, y), set_text(8, "now=\\sys[71],\\sys[72]"), wait(3),
              mouse_by_key_input(KEY_X_LATER, 1), mouse_by_key_input(KEY_Y_LATER, 2)]
    steps += write_text("\\s[8] later=\\sys[71],\\sys[72] key=\\v[%d],\\v[%d]" % (KEY_X_LATER, KEY_Y_LATER),
                        "written.txt")
    steps += wait_for_file("go2.txt")
    steps += [wait(3), mouse_by_key_input(KEY_X, 1), mouse_by_key_input(KEY_Y, 2),
              set_text(9, "sys=\\sys[71],\\sys[72] key=\\v[%d],\\v[%d]" % (KEY_X, KEY_Y)),
              *write_whole(9, "mouse.txt")]
    steps += [mouse_input(False), set_text(8, "")]
    for _ in range(STEADY_FRAMES):
        steps += [wait(1), text_operation(STRING + 8, 1, "\\sys[71],\\sys[72] ")]
    steps += write_whole(8, "steady.txt") + [mouse_input(True)]
    steps += wait_for_file("go3.txt")
    steps += [keyboard_input(1)]
    steps += write_text("text=\\s[1] result=\\sys[39] rates=\\sys[31],\\sys[32]", "input.txt")
    steps += [set_text(2, "kept"), keyboard_input(2, append=True)]
    steps += write_text("text=\\s[2] result=\\sys[39]", "cancel.txt")
    steps += [text_operation(SYSTEM_STRING + 26, 0, MESSAGE_BEFORE),
              text_operation(SYSTEM_STRING + 27, 0, MESSAGE_AFTER), {"code": 101, "strings": [MESSAGE]}]
    return steps


def picture_steps():
    """Shows text picture 1 and writes what the picture query gives for it to "picture.txt"."""
    show = {"code": 150, "args": [TEXT_PICTURE_SOURCE << 4, 1, 0, 1, 1, 0, 255, 10, 10, 100, 0, 0, 0x646464, 0],
            "strings": [PICTURE_TEXT]}
    return [show, wait(2), text_operation(STRING + 4, 5, "<<GET_FILENAME_FROM_PICTURE>>1"),
            *write_whole(4, "picture.txt")]


def input_box_steps():
    """The base font size 20, then a keyboard input left open until the window is closed."""
    return [assign_system(8, INPUT_BOX_FONT_SIZE)] + write_text("open", "input_open.txt") + [keyboard_input(1)]


def frame_skip_steps():
    """The write of 33, then a save loaded at once (the loaded game goes on in frame_skip_loaded)."""
    steps = [assign_system(33, FRAME_SKIP_WRITTEN)] + write_text("\\sys[33]", "skip_written.txt")
    return steps + [assign(PHASE, 2), save_command(0, FRAME_SKIP_SLOT), save_command(1, FRAME_SKIP_SLOT)]


def window_scale_steps():
    steps = [assign_system(137, WINDOW_SCALE_WRITTEN), wait(2)] + write_text("up", "scale_up.txt")
    steps += wait_for_file("go_scale.txt")
    steps += [assign_system(137, WINDOW_SCALE_WRITTEN), wait(2)] + write_text("written", "scale_written.txt")
    return steps + wait_for_file("go_end.txt")


def frame_skip_loaded():
    """Autorun in the game loaded in the frame_skip run."""
    commands = [assign(PHASE, 1)] + write_text("\\sys[33]", "skip_loaded.txt")
    # Until F5 has changed the setting (or the test gives up on it and leaves "go_skip.txt").
    changed = [{"code": 121, "args": [NORMAL + SKIP, SYSTEM + 33, 0, 0]}, file_exists(FOUND, "go_skip.txt"),
               assign(CHANGED, 1)]
    changed += when_equal(SKIP, FRAME_SKIP_WRITTEN, [assign(CHANGED, 0)]) + when_equal(CHANGED, 1, [assign(FOUND, 1)])
    commands += [assign_system(33, FRAME_SKIP_WRITTEN)] + wait_until(changed)
    commands += write_text("\\sys[33]", "skip_f5.txt") + [assign_system(33, FRAME_SKIP_WRITTEN), wait(2), end_game()]
    return {"name": "Loaded", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 2,
            "commands": commands}


def reader(run):
    commands = [assign(PHASE, 1), wait(20)] + write_text(start_table(), "start.txt") + picture_steps()
    if run == "shadows":
        # The player with its graphic (and shadow 0), standing still until the window is closed.
        commands += [{"code": 270, "args": [2, 1, 0], "strings": [replay_game.PLAYER_IMAGE]}, wait(10)]
        commands += write_text("shown", "player.txt") + [wait(100000)]
    elif run == "input_box":
        commands += input_box_steps()
    elif run == "interactive":
        commands += interactive_steps()
    elif run == "frame_skip":
        commands += frame_skip_steps()
    elif run == "window_scale":
        commands += window_scale_steps()
    commands += [end_game()]
    return {"name": "Reader", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def message_reader():
    commands = write_text("shown=\\sysS[25]", "message.txt", string=6) + [wait(30)]
    return {"name": "Message", "trigger": 0x22, "condition_variable": SYSTEM + 12, "condition_value": 1,
            "commands": commands}


def message_frames():
    """While a message is shown, the frame number (system variable 28) and whether the decide key
    is held (10, else 0) each frame, so that a test holds a key until the game has seen it and
    lets it go likewise."""
    held = {"code": 123, "args": [NORMAL + DECIDE_HELD, 0x10]}
    commands = [held, set_text(5, "\\sys[28] \\v[%d]" % DECIDE_HELD), write_file(5, "message_frame.txt"), wait(1)]
    return {"name": "Message frames", "trigger": 0x22, "condition_variable": SYSTEM + 12, "condition_value": 1,
            "commands": commands}


def typing():
    commands = write_text("result=\\sys[39]", "typing.txt", string=7) + [wait(30)]
    return {"name": "Typing", "trigger": 0x22, "condition_variable": SYSTEM + 39, "condition_value": 1,
            "commands": commands}


def game_description(chip=16, run="interactive", shadows=None):
    events = [reader(run), typing(), message_reader(), frame_skip_loaded(), message_frames()]
    description = replay_game.game_description(title=TITLE, common_events=events)
    width, height = (320, 240) if chip == 16 else (640, 480)
    description["game_dat"]["bytes"]["0"] = chip
    description["game_dat"]["numbers"]["16"] = width
    description["game_dat"]["numbers"]["17"] = height
    if shadows is not None:
        description["game_dat"]["bytes"]["5"] = shadows
    first = description["maps"][0]
    first["layers"] = fixture_game.map_layers()
    # No event stands in the way; the player shows its graphic only where shadows are looked at.
    first["events"] = []
    return description


def build_system_values_game(out_folder, chip=16, run="interactive", shadows=None):
    """Writes the game (Data/ folder) into out_folder; returns the folder."""
    out_folder = Path(out_folder)
    replay_game.build_replay_game(out_folder, description=game_description(chip, run, shadows))
    base_tileset(chip).save(out_folder / "Data" / "MapChip" / "field.png")
    return out_folder


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--chip", type=int, default=16, choices=(16, 32))
    parser.add_argument("--run", default="interactive", choices=RUNS)
    parser.add_argument("--shadows", type=int, choices=(0, 1))
    args = parser.parse_args(argv)
    build_system_values_game(args.out, chip=args.chip, run=args.run, shadows=args.shadows)


if __name__ == "__main__":
    main(sys.argv[1:])
