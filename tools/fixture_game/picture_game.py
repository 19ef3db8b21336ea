"""Builds the game whose whole-program runs show in the window how pictures share their images,
how screen snapshots live through a return to the title and a load, the transfer's two-phase
transition, the player drawn through the screen mask and the choice window's skin: the game of
replay_game.py (its map, player and window images) under its own title, without map events,
with common events that go through stages. Each stage shows its pictures, writes its file
(STAGES, in order) and waits until the file "go_<stage>.txt" appears in the game folder, so that
the window can be read meanwhile (the last stage waits on its open choice instead):

- "plain": the map and the player;
- "shot": picture 1 "<SCREENSHOT>" with its top left at the screen's centre (its visible part is
  the screen's top-left quarter); the file holds its width and height;
- "cut": picture 1 erased; picture 10, the cut CUT_A of the sheet, at the top left, and picture 11,
  the whole sheet, at WHOLE_AT, which is then erased;
- "reshow": picture 10 erased; picture 12 shown from the whole sheet at RESHOW_AT and, some frames
  later, again from the cut CUT_B of it;
- "cutshot": picture 12 erased; picture 20, the top-left quarter of "<SCREENSHOT>", at the centre,
  then picture 21, a later "<SCREENSHOT>", out of the screen;
- the game writes "returned.txt" and returns to the title (command 174); the new game goes on
  with "after": picture 1 "<SCREENSHOT>" at the centre again, its width and height in the file;
- then pictures 2 "<SCREENSHOT>" and 3 "<MAP_SCREENSHOT>" are shown and slot 1 is saved and
  loaded at once; "loaded": the loaded game shows picture 4 "<SCREENSHOT>" at the centre; the
  file holds whether pictures 2 and 3 are shown (1) and picture 4's width and height;
- "transfer": picture 4 erased; command 160 makes the transition a plain fade of
  TRANSITION_FRAMES without its flag (events run on while it does); once its go file is there,
  the player is transferred to TRANSFER_TO with transition option 2 (the old map fades out to
  black, then the new one fades in) and the autorun event ends;
- "faded" and "dark": a parallel event counts the frames of the fade from the transfer's (system
  variable 28); in the first from the stage's frame of HOLDS on it saves the screen as the
  first of the stage's hold_shots (system command 17, a JPEG of the draw screen), in the next
  one as the second, writes the file (the number of the first of the two frames) and holds the
  game with an error box (a read of REFUSED_READ, an old common-event self variable), which
  stops it until the decide key; then it writes "<stage>_gone.txt". A screenshot holds the last
  frame drawn, as the window does: when the two files are the same, the frame loop left the
  second frame undrawn (never two in a row), and the window shows the frame before it; when
  they differ, it shows the frame whose number the file holds;
- "moved": once "go_transition.txt" is there and FADE_OVER frames have passed since the transfer
  (both phases of the fade drawn), the file holds the player's x and y;
- "masked": the screen mask filled so that nothing drawn through it shows, and the player given
  mask use 1;
- "choice": the screen mask cleared; the file holds system variable 14, then a lone choice of
  CHOICES opens and waits for an answer that never comes (the game writes nothing to variable
  14; the window images of type 10 give the choice window its skin).

    /usr/bin/python3 tools/fixture_game/picture_game.py OUT_FOLDER

Library use: build_picture_game(out_folder); returns the folder.
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import SYSTEM  # noqa: E402
from tools.fixture_game.replay_game import (GREATER_OR_EQUAL, NORMAL, assign, file_exists, save_command,  # noqa: E402
                                            set_text, when, when_equal, write_file)
from tools.fixture_game.transition_game import screenshot  # noqa: E402

TITLE = "Picture Game"
SHEET = "Picture/sheet.png"
# The sheet's quarters (top left, top right, bottom left, bottom right), each QUARTER pixels square.
QUARTER = 32
SHEET_COLOURS = [(255, 0, 255), (0, 255, 255), (255, 255, 0), (128, 0, 255)]
CUT_A = "<CUT/X0-32/Y0-32>" + SHEET  # the top-left quarter
CUT_B = "<CUT/X32-64/Y0-32>" + SHEET  # the top-right quarter
WHOLE_AT = (100, 0)
RESHOW_AT = (200, 0)
CENTRE = (320, 240)
CHOICES = ["Yes", "No"]
STAGES = ["plain", "shot", "cut", "reshow", "cutshot", "after", "loaded", "transfer", "faded", "dark", "moved",
          "masked", "choice"]
# The transfer's plain fade, in frames a phase, and the player's place after it (tiles).
TRANSITION_FRAMES = 150
TRANSFER_TO = (10, 7)
# The frames of the fade's first phase at which the game is held: halfway, and near its end.
HOLDS = {"faded": 75, "dark": 140}
# The frames from the transfer on after which both phases of the fade are drawn, with a few to
# spare.
FADE_OVER = 2 * TRANSITION_FRAMES + 10
ELAPSED_FRAMES = 28
# A variable that no event may read: the read shows an error box.
REFUSED_READ = 1500000
SLOT = 1
# Variables: 0 the phase, 1 a file found, 2 .. 5 values written to the stage files, 6 the elapsed
# frames at the transfer, 7 the fade's frame.
PHASE, FOUND, VALUE_A, VALUE_B, VALUE_C, VALUE_D = 0, 1, 2, 3, 4, 5
FADE_START, FADE_FRAME = 6, 7
# Phases: 0 the start, 1 nothing to do; stage k shows at 2 + 2k and waits for its go file at 3 + 2k.


def show_picture(number, source, x, y):
    """Command 150: picture number from source with its top left at (x, y), at once."""
    return {"code": 150, "args": [0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464], "strings": [source]}


def erase_picture(number):
    return {"code": 150, "args": [2, number, 0]}


def wait(frames):
    return {"code": 180, "args": [frames]}


def picture_value(variable, number, prop):
    """Command 124: property prop of picture number (2 width, 3 height, 9 shown)."""
    return {"code": 124, "args": [NORMAL + variable, 4 << 12, number, prop]}


def read_system(variable, number):
    """Command 121: normal variable := system variable number."""
    return {"code": 121, "args": [NORMAL + variable, SYSTEM + number, 0, 0]}


def values_text(*variables):
    return " ".join("\\v[%d]" % variable for variable in variables)


def stage_phase(name):
    return 2 + 2 * STAGES.index(name)


def stage_events(name, body, written=(), after=None):
    """The two autorun events of a stage: the first runs body, writes the stage's file (the values
    of the written variables, or "ready") and waits; the second goes on to the next stage (or to
    the commands of after) once the go file is there."""
    phase = stage_phase(name)
    text = values_text(*written) if written else "ready"
    show = [assign(PHASE, 1)] + body + [wait(10), set_text(1, text), write_file(1, name + ".txt"),
                                        assign(PHASE, phase + 1)]
    following = after if after is not None else [assign(PHASE, phase + 2)]
    go_on = [file_exists(FOUND, "go_%s.txt" % name)]
    go_on += when_equal(FOUND, 1, following) + when_equal(FOUND, 0, [wait(2)])
    return [event(name, phase, show), event(name + " waits", phase + 1, go_on)]


def event(name, phase, commands):
    return {"name": name, "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": phase,
            "commands": commands}


def start():
    """The start of every new game: the player's graphic, then the stages from the first, or,
    after the return to the title, from "after"."""
    commands = [assign(PHASE, 1), {"code": 270, "args": [2, 1, 0], "strings": [replay_game.PLAYER_IMAGE]},
                file_exists(FOUND, "returned.txt")]
    commands += when_equal(FOUND, 0, [assign(PHASE, stage_phase("plain"))])
    commands += when_equal(FOUND, 1, [assign(PHASE, stage_phase("after"))])
    return event("Start", 0, commands)


def screen_mask(operation, character=0):
    """Command 290 on the screen mask: 0 clears it, 4 fills it so that nothing drawn through it
    shows, 7 gives the character mask use 1 (drawn through the mask)."""
    return {"code": 290, "args": [operation << 4 | 3, 0, character, character, 0, 0, 0]}


def transfer_with_second_phase(x, y):
    """Command 130: the player to (x, y) of the current map with transition option 2."""
    return {"code": 130, "args": [-1, x, y, -1, 2 << 4]}


def plain_fade(frames):
    """Command 160: no rule image (a plain fade) of frames frames, without the flag that holds
    events and the player's input for the whole transition."""
    return {"code": 160, "args": [-1, 0, frames]}


def subtract(variable, other):
    """Command 121: variable := variable - other."""
    return {"code": 121, "args": [NORMAL + variable, NORMAL + variable, NORMAL + other, 1 << 12]}


def hold_shots(stage):
    """The two screenshots of a stage that holds the fade."""
    return stage + "_a.jpg", stage + "_b.jpg"


def hold_event(stage, following):
    """The parallel event of a stage that holds the fade (its first phase runs meanwhile; no
    event holds the player); then the phase of the following stage."""
    phase = stage_phase(stage)
    shots = hold_shots(stage)
    held = [screenshot(shots[0]), set_text(1, values_text(FADE_FRAME)), wait(1), screenshot(shots[1]),
            write_file(1, stage + ".txt"), {"code": 121, "args": [NORMAL + VALUE_A, REFUSED_READ, 0, 0]},
            write_file(1, stage + "_gone.txt"), assign(PHASE, stage_phase(following))]
    commands = [read_system(FADE_FRAME, ELAPSED_FRAMES), subtract(FADE_FRAME, FADE_START)]
    commands += when(FADE_FRAME, GREATER_OR_EQUAL, HOLDS[stage], held)
    # Only once: the event may run again in the frame after the phase moved on.
    return {"name": stage, "trigger": 0x22, "condition_variable": NORMAL + PHASE, "condition_value": phase,
            "commands": when_equal(PHASE, phase, commands)}


def moved_events():
    """Once "go_transition.txt" is there and the fade has run its FADE_OVER frames, the player's
    place; then the stage waits as the others do. The look for the file is a parallel event, so
    that no event holds the player meanwhile."""
    phase = stage_phase("moved")
    place = [{"code": 124, "args": [NORMAL + VALUE_A, 1 << 12, replay_game.PLAYER, 0]},
             {"code": 124, "args": [NORMAL + VALUE_B, 1 << 12, replay_game.PLAYER, 1]},
             set_text(1, values_text(VALUE_A, VALUE_B)), write_file(1, "moved.txt"), assign(PHASE, phase + 1)]
    commands = [file_exists(FOUND, "go_transition.txt"), read_system(FADE_FRAME, ELAPSED_FRAMES),
                subtract(FADE_FRAME, FADE_START)]
    commands += when(FADE_FRAME, GREATER_OR_EQUAL, FADE_OVER, when_equal(FOUND, 1, place))
    # Only once: the event may run again in the frame after the phase moved on.
    commands = when_equal(PHASE, phase, commands) + [wait(1)]
    look = {"name": "moved", "trigger": 0x22, "condition_variable": NORMAL + PHASE, "condition_value": phase,
            "commands": commands}
    go_on = [file_exists(FOUND, "go_moved.txt")]
    go_on += when_equal(FOUND, 1, [assign(PHASE, phase + 2)]) + when_equal(FOUND, 0, [wait(2)])
    return [look, event("moved waits", phase + 1, go_on)]


def common_events():
    cx, cy = CENTRE
    events = [start()]
    events += stage_events("plain", [])
    events += stage_events("shot", [show_picture(1, "<SCREENSHOT>", cx, cy), picture_value(VALUE_A, 1, 2),
                                    picture_value(VALUE_B, 1, 3)], written=(VALUE_A, VALUE_B))
    events += stage_events("cut", [erase_picture(1), show_picture(10, CUT_A, 0, 0),
                                   show_picture(11, SHEET, *WHOLE_AT), wait(5), erase_picture(11)])
    events += stage_events("reshow", [erase_picture(10), show_picture(12, SHEET, *RESHOW_AT), wait(5),
                                      show_picture(12, CUT_B, *RESHOW_AT)])
    events += stage_events("cutshot", [erase_picture(12), show_picture(20, "<CUT/X0-320/Y0-240><SCREENSHOT>", cx, cy),
                                       wait(5), show_picture(21, "<SCREENSHOT>", 640, 480)],
                           after=[set_text(1, "returned"), write_file(1, "returned.txt"), {"code": 174}])
    save_and_load = [erase_picture(1), show_picture(2, "<SCREENSHOT>", 0, 0),
                     show_picture(3, "<MAP_SCREENSHOT>", 0, 0), wait(5), assign(PHASE, stage_phase("loaded")),
                     save_command(0, SLOT), save_command(1, SLOT)]
    events += stage_events("after", [show_picture(1, "<SCREENSHOT>", cx, cy), picture_value(VALUE_A, 1, 2),
                                     picture_value(VALUE_B, 1, 3)], written=(VALUE_A, VALUE_B), after=save_and_load)
    events += stage_events("loaded", [picture_value(VALUE_A, 2, 9), picture_value(VALUE_B, 3, 9),
                                      show_picture(4, "<SCREENSHOT>", cx, cy), picture_value(VALUE_C, 4, 2),
                                      picture_value(VALUE_D, 4, 3)], written=(VALUE_A, VALUE_B, VALUE_C, VALUE_D))
    events += stage_events("transfer", [erase_picture(4), plain_fade(TRANSITION_FRAMES)],
                           after=[read_system(FADE_START, ELAPSED_FRAMES), transfer_with_second_phase(*TRANSFER_TO),
                                  assign(PHASE, stage_phase("faded"))])
    events += [hold_event("faded", "dark"), hold_event("dark", "moved")]
    events += moved_events()
    events += stage_events("masked", [screen_mask(4), screen_mask(7, replay_game.PLAYER)])
    # The last stage opens its choice once its file is written; nothing answers it.
    events.append(event("choice", stage_phase("choice"),
                        [assign(PHASE, 1), screen_mask(0), read_system(VALUE_A, 14), set_text(1, values_text(VALUE_A)),
                         write_file(1, "choice.txt"), {"code": 102, "args": [len(CHOICES)], "strings": CHOICES}]))
    return events


def game_description():
    description = replay_game.game_description(title=TITLE)
    description["common_events"] = {"events": common_events()}
    description["maps"][0]["events"] = []
    return description


def sheet_image():
    """The sheet: four flat quarters of SHEET_COLOURS."""
    image = Image.new("RGBA", (2 * QUARTER, 2 * QUARTER))
    for index, colour in enumerate(SHEET_COLOURS):
        left, top = (index % 2) * QUARTER, (index // 2) * QUARTER
        image.paste(colour + (255,), (left, top, left + QUARTER, top + QUARTER))
    return image


def build_picture_game(out_folder):
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    sheet_image().save(fixture_game.picture_folder(out_folder) / Path(SHEET).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_picture_game, __doc__.splitlines()[0], sys.argv[1:]))
