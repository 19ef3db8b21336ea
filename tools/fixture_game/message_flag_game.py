"""Builds a game that records, frame by frame, whether a message is shown as its events read it
(system variable 12), across two messages that close by themselves once typed (the end-without-key
code), and what the commands that wait on a shown message do in the frame after each one closes.

Its common events:

- "Shower" (autorun once): sets the message speed (system variable 9) to MESSAGE_SPEED and the
  message display wait (10) to 0, waits a few frames, then
  1. message "B": the frame of its command (system variable 28) into variable B_SHOWN, the
     message, the frame in which the event goes on after it into B_RESUMED; then command 161
     (transition preparation, which waits while a message is shown) and the frame in which it
     has passed into B_PREPARED; a transition of no frames (160, 162) lets the screen go again;
  2. after a few frames, a plain fade of FADE_FRAMES frames is chosen (160) and message "A": its
     frame into A_SHOWN, the message, the frame after it into A_RESUMED; then the player is moved
     on the map with transition option 1 (command 130, which starts the fade unless a message is
     shown) and command 161, which waits while that fade runs, and its frame into A_PREPARED;
  then writes the variables to RESULT_FILE, one "name=value" a line, and the record to
  RECORD_FILE, and ends the game.
- "Recorder" (parallel, from the first frame of the Shower): each frame appends "frame=flag;"
  (system variables 28 and 12 as it reads them) to string variable 1. It runs after the autorun
  event in each frame.

    /usr/bin/python3 tools/fixture_game/message_flag_game.py OUT_FOLDER

Library use: build_message_flag_game(out_folder); RESULT_FILE, RECORD_FILE, the variable names.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, SYSTEM, assign, end_game, set_text, text_operation  # noqa: E402
from tools.fixture_game.replay_game import write_file  # noqa: E402

TITLE = "Message Flag Game"
# Characters a second: a message of a few characters is typed in its first typing update.
MESSAGE_SPEED = 900
FADE_FRAMES = 30
# The message texts end with the code that closes the window once the text is typed.
CLOSE_BY_ITSELF = "\\^"
# Variables: 0 the phase (0 fresh, 1 running); the frames of each message.
PHASE = 0
B_SHOWN, B_RESUMED, B_PREPARED, A_SHOWN, A_RESUMED, A_PREPARED = 1, 2, 3, 4, 5, 6
FRAMES = {"b_shown": B_SHOWN, "b_resumed": B_RESUMED, "b_prepared": B_PREPARED,
          "a_shown": A_SHOWN, "a_resumed": A_RESUMED, "a_prepared": A_PREPARED}
RECORD_STRING, RESULT_STRING = 1, 2
RESULT_FILE, RECORD_FILE = "result.txt", "record.txt"
# Where the player is moved to, in tiles, on the map it stands on.
MOVED_TO = (12, 4)
ELAPSED_FRAMES, MESSAGE_SHOWN = 28, 12
PLAIN_A, PLAIN_B = 0x4, 0x8


def wait(frames):
    return {"code": 180, "args": [frames]}


def assign_system(number, value):
    return {"code": 121, "args": [SYSTEM + number, value, 0, PLAIN_A | PLAIN_B]}


def frame_into(variable):
    """The variable := the elapsed frames (system variable 28)."""
    return {"code": 121, "args": [NORMAL + variable, SYSTEM + ELAPSED_FRAMES, 0, PLAIN_B]}


def choose_fade(frames):
    """Command 160 without a rule image: a plain fade of the frames."""
    return {"code": 160, "args": [-1, frames]}


def message(text):
    return {"code": 101, "strings": [text + CLOSE_BY_ITSELF]}


def shower():
    x, y = MOVED_TO
    commands = [
        assign(PHASE, 1),
        assign_system(9, MESSAGE_SPEED),
        assign_system(10, 0),
        wait(3),
        frame_into(B_SHOWN), message("B"), frame_into(B_RESUMED),
        {"code": 161}, frame_into(B_PREPARED),
        choose_fade(0), {"code": 162},
        wait(3),
        choose_fade(FADE_FRAMES),
        frame_into(A_SHOWN), message("A"), frame_into(A_RESUMED),
        # The player, on the map it is on, with transition option 1.
        {"code": 130, "args": [-1, x, y, -1, 1 << 4]},
        {"code": 161}, frame_into(A_PREPARED),
        set_text(RESULT_STRING, "\n".join("%s=\\v[%d]" % (name, variable) for name, variable in FRAMES.items())),
        write_file(RESULT_STRING, RESULT_FILE),
        write_file(RECORD_STRING, RECORD_FILE),
        end_game(),
    ]
    return {"name": "Shower", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def recorder():
    """A loop whose every turn appends one frame's record and waits for the next frame."""
    body = [text_operation(replay_game.STRING + RECORD_STRING, 1,
                           "\\sys[%d]=\\sys[%d];" % (ELAPSED_FRAMES, MESSAGE_SHOWN), indent=1),
            dict(wait(1), indent=1)]
    commands = [{"code": 170, "indent": 0}] + body + [{"code": 498, "indent": 0}]
    return {"name": "Recorder", "trigger": 0x22, "condition_variable": NORMAL + PHASE, "condition_value": 1,
            "commands": commands}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[shower(), recorder()])
    description["maps"][0]["events"] = []
    return description


def build_message_flag_game(out_folder):
    """Writes the game (Data/ folder) into out_folder; returns the folder."""
    return replay_game.build_replay_game(out_folder, description=game_description())


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_message_flag_game, __doc__.splitlines()[0], sys.argv[1:]))
