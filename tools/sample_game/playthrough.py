"""The sample game's play-through, for tests only: one extra common event that build.py adds with
its test option (the bundled game has no such event), and the replayed input that plays it.

The extra event runs in parallel all the time and decides by the files of the game folder what
the run does:

- neither the marker nor the carrier save (slot 2): once the title is up it leaves the title
  as a new game would (title picture erased, normal variable 0 set), saves slot 1 with the
  "loaded" phase, saves slot 2 as the carrier of the replay and ends the game;
- the carrier without the marker: writes the marker and an empty trail and starts the replay of
  slot 2 (tools/save has written the replay block into it);
- with the marker (the replayed run): writes a trail, one token each time the state of the game
  or the player's place changes: "P<playing>M<map>T<title picture shown>S<sign picture shown>
  X<player's x>Y<player's y>";
- a game loaded from slot 1 (the "loaded" phase): after a second of play writes the result
  (the BGM that plays, its play position, the map, the player's position and the trail) and
  goes back to the title.

The replay (RUNS) plays the whole game from the title: "New game", a walk against the border
trees and to the villager, the talk with its message and choice ("Show me": the chime and the
picture), walks against a rock, the hedge, the pond and the wall beside the door, through the
door into the house, against its wall and back out, the save crystal ("Save", then "Back to the
title"), "Continue" on the title (slot 1 loads and the result is written), and "Quit" on the
title again.
"""

from tools.sample_game import game

MARKER = "replay_marker.txt"
TRAIL = "trail.txt"
RESULT = "result.txt"
CARRIER_SLOT = 2
SAVED_SLOT = 1

NORMAL = 2000000
STRING = 3000000
PLAYER = -2
# Normal variables of the event: the phase (0 fresh after a start, 1 running, 2 loaded from slot
# 1), the files found and the values read.
PHASE, HAS_MARKER, HAS_CARRIER = 10, 11, 12
MAP, TITLE_SHOWN, SIGN_SHOWN, BGM, POSITION, X, Y = 13, 14, 15, 16, 17, 18, 19
# String variables: the trail, the token of this frame, the last token written, the result.
S_TRAIL, S_TOKEN, S_LAST, S_RESULT = 1, 2, 3, 4

UP, DOWN, LEFT, RIGHT, DECIDE = 0x01, 0x02, 0x04, 0x08, 0x10


def assign(variable, value, indent=0):
    return game.assign(NORMAL + variable, value, indent=indent)


def text_operation(destination, operation, source, source_kind=0, argument=0, indent=0):
    """Command 122: operation on string variable destination with a literal source text (source
    kind 0) or the string variable argument (source kind 1)."""
    return {"code": 122, "args": [STRING + destination, source_kind | operation << 8, argument],
            "strings": [source, ""], "indent": indent}


def set_text(string, text, indent=0):
    return text_operation(string, 0, text, indent=indent)


def write_file(string, path, indent=0):
    return text_operation(string, 6, path, indent=indent)


def read_file(string, path, indent=0):
    return text_operation(string, 5, path, indent=indent)


def file_exists(variable, path, indent=0):
    return {"code": 122, "args": [NORMAL + variable, 5 << 8, 0], "strings": ["<<GET_FILE_EXIST>>" + path, ""],
            "indent": indent}


def system_item(variable, item, indent=0):
    """Command 124, kind 3: a system figure (0 the map, 1 the BGM number, 3 its play position)."""
    return {"code": 124, "args": [NORMAL + variable, 3 << 12, item, 0], "indent": indent}


def player_item(variable, item, indent=0):
    return {"code": 124, "args": [NORMAL + variable, 1 << 12, PLAYER, item], "indent": indent}


def picture_shown(variable, number, indent=0):
    """Command 124, kind 4, property 9: 1 while the picture is shown, else 0."""
    return {"code": 124, "args": [NORMAL + variable, 4 << 12, number, 9], "indent": indent}


def nest(body, indent):
    return [dict(command, indent=command.get("indent", 0) + indent) for command in body]


def when_equal(variable, value, body, indent=0):
    """Runs body (commands one level deeper) when the normal variable equals the value."""
    return ([{"code": 111, "args": [1, NORMAL + variable, value, 0x10 | 2], "indent": indent},
             {"code": 401, "args": [1], "indent": indent}]
            + nest(body, indent + 1) + [game.branch_end(indent)])


def when_texts_differ(left, right, body, indent=0):
    """Runs body when string variables left and right differ (command 112, operator 1)."""
    return ([{"code": 112, "args": [1, (STRING + left) | 1 << 24 | 1 << 28, STRING + right], "strings": [""],
              "indent": indent},
             {"code": 401, "args": [1], "indent": indent}]
            + nest(body, indent + 1) + [game.branch_end(indent)])


def save_command(operation, slot):
    return {"code": 220, "args": [operation, slot]}


def first_run():
    """No marker and no carrier: slot 1 as a game just started, slot 2 the carrier; then the end."""
    return [
        game.wait(30),
        game.erase_picture(1),
        game.assign(game.PLAYING, 1),
        assign(PHASE, 2),
        save_command(0, SAVED_SLOT),
        assign(PHASE, 1),
        save_command(0, CARRIER_SLOT),
        game.end_game(),
    ]


def start_replay():
    return [
        set_text(S_RESULT, "marker"),
        write_file(S_RESULT, MARKER),
        set_text(S_TRAIL, ""),
        write_file(S_TRAIL, TRAIL),
        save_command(2, CARRIER_SLOT),
        set_text(S_RESULT, "replay not started"),
        write_file(S_RESULT, RESULT),
        game.end_game(),
    ]


def fresh_start():
    """The first pass after a start or a title restart (the variables are all 0 then)."""
    return ([assign(PHASE, 1), file_exists(HAS_MARKER, MARKER),
             file_exists(HAS_CARRIER, "Save/SaveData%02d.sav" % CARRIER_SLOT)]
            + when_equal(HAS_MARKER, 0, when_equal(HAS_CARRIER, 0, first_run())
                         + when_equal(HAS_CARRIER, 1, start_replay()))
            + when_equal(HAS_MARKER, 1, [read_file(S_TRAIL, TRAIL)]))


def report():
    """The game loaded from slot 1: the result after a second of play, then the title."""
    text = ("bgm=\\v[%d] position=\\v[%d] map=\\v[%d] x=\\v[%d] y=\\v[%d] trail=\\s[%d]"
            % (BGM, POSITION, MAP, X, Y, S_TRAIL))
    return [
        assign(PHASE, 1),
        game.wait(60),
        system_item(BGM, 1),
        system_item(POSITION, 3),
        system_item(MAP, 0),
        player_item(X, 0),
        player_item(Y, 1),
        read_file(S_TRAIL, TRAIL),
        set_text(S_RESULT, text),
        write_file(S_RESULT, RESULT),
        game.to_title(),
    ]


def trail():
    """One token for each change of the state the play-through walks through or of the player's
    place."""
    token = "P\\v[0]M\\v[%d]T\\v[%d]S\\v[%d]X\\v[%d]Y\\v[%d]" % (MAP, TITLE_SHOWN, SIGN_SHOWN, X, Y)
    return [
        system_item(MAP, 0),
        picture_shown(TITLE_SHOWN, 1),
        picture_shown(SIGN_SHOWN, 2),
        player_item(X, 0),
        player_item(Y, 1),
        set_text(S_TOKEN, token),
    ] + when_texts_differ(S_TOKEN, S_LAST, [
        text_operation(S_LAST, 0, "", source_kind=1, argument=STRING + S_TOKEN),
        text_operation(S_TRAIL, 1, "\\s[%d] " % S_TOKEN),
        write_file(S_TRAIL, TRAIL),
    ])


def test_event():
    commands = (when_equal(PHASE, 0, fresh_start()) + when_equal(PHASE, 2, report())
                + when_equal(HAS_MARKER, 1, trail()))
    return {"name": "Play-through record", "trigger": 0x23, "commands": commands}


# The states of the replayed run's trail up to the load (a token without its place): the title,
# the new game, the sign picture shown and erased, the house, the meadow again and the title again.
TITLE = "P0M1T1S0"
PLAYING_MEADOW = "P1M1T0S0"
SIGN_SHOWN_TOKEN = "P1M1T0S1"
HOUSE = "P1M2T0S0"
EXPECTED_TRAIL = [TITLE, PLAYING_MEADOW, SIGN_SHOWN_TOKEN, PLAYING_MEADOW, HOUSE, PLAYING_MEADOW, TITLE]

# Where the replayed walks stop, in order: (what stops the player, map, the cell the player stops
# on, the solid cells the walks from it go against). Each walk goes on pressing towards them for
# a tile or two more.
STOPS = [
    ("the border trees", 1, (10, 13), [(10, 14)]),
    ("a rock and the hedge", 1, (3, 8), [(3, 7), (3, 9)]),
    ("the pond", 1, (4, 6), [(4, 5)]),
    ("the wall beside the door", 1, (9, 2), [(9, 1)]),
    ("the house's wall", 2, (8, 13), [(8, 14)]),
]

# The replayed input: (polls, replay value) runs. A step of the player is 16 polls; a message
# takes its key once typed, an attached choice once the message and the choice are typed, at
# about three polls a character.
POLLS_A_CHARACTER = 3
SLACK = 40


def typing(*texts):
    return POLLS_A_CHARACTER * sum(len(text) for text in texts) + SLACK


def shown(commands, index):
    return commands[index]["strings"]


def walk(direction, tiles):
    return [(16 * tiles - 6, direction), (20, 0)]


def press(value, idle):
    return [(3, value), (idle, 0)]


def read(text):
    return [(typing(text), 0)] + press(DECIDE, 20)


def pick(downs, *texts):
    return [(typing(*texts), 0)] + [run for _ in range(downs) for run in press(DOWN, 10)] + press(DECIDE, 20)


def talk(facing):
    """Turns towards the one in front (walking into them) and presses decide."""
    return press(facing, 20) + press(DECIDE, 0)


def replay_runs():
    villager, crystal, title = game.villager_commands(), game.crystal_commands(), game.title_commands()
    choices = shown(title, 3)
    return ([(120, 0)] + press(DECIDE, 60)                                  # the title: "New game"
            + walk(DOWN, 3)                                                 # against the border trees
            + walk(UP, 6) + walk(LEFT, 2) + talk(LEFT)                      # to the villager
            + read(*shown(villager, 0))
            + pick(0, *shown(villager, 1), *shown(villager, 2))             # "Show me": the sign picture
            + read(*shown(villager, 6))
            + walk(DOWN, 1) + walk(LEFT, 5) + walk(UP, 2)                   # against a rock
            + walk(DOWN, 2)                                                 # against the hedge
            + walk(RIGHT, 1) + walk(UP, 5)                                  # against the pond
            + walk(RIGHT, 6) + walk(UP, 4) + walk(LEFT, 1) + walk(UP, 2)    # against the wall beside the door
            + walk(RIGHT, 1) + walk(UP, 1) + [(120, 0)]                     # through the door into the house
            + walk(LEFT, 1) + walk(DOWN, 2)                                 # against the house's wall
            + walk(RIGHT, 1) + walk(DOWN, 1) + [(120, 0)]                   # and out again
            + walk(DOWN, 9) + walk(RIGHT, 2) + talk(RIGHT)                  # to the save crystal
            + pick(0, *shown(crystal, 0), *shown(crystal, 1))               # "Save"
            + pick(1, *shown(crystal, 5), *shown(crystal, 6))               # "Back to the title"
            + [(60, 0)] + pick(1, *choices)                                 # "Continue": the result
            + [(200, 0)] + pick(2, *choices) + [(200, 0)])                  # "Quit"


RUNS = replay_runs()
