"""The sample game, described: what it holds and how it plays. build.py turns this into files.

"Sample Quest" is a 640 x 480 game of 32-pixel tiles at 60 frames a second with UTF-8 texts.
The title (a common event that runs while normal variable 0 is 0) shows the title picture,
plays the theme and offers "New game / Continue / Quit": a new game starts on the meadow,
Continue loads save slot 1, Quit ends the game. On the meadow a villager talks, asks and shows
a picture with a chime; a chest writes the changeable database's chest row; a save crystal
saves into slot 1 and offers the way back to the title; the door in the north wall leads into the house, whose door leads back.
A parallel common event tints the screen towards dusk and back every half minute.
"""

CHIP = 32
WIDTH, HEIGHT = 640, 480
TITLE = "Sample Quest"
MAP_WIDTH, MAP_HEIGHT = 20, 15

# Variables: normal variable 0 is 1 once the title has been left for play.
NORMAL_VARIABLES = 30
PLAYING = 2000000
MESSAGE_WAIT = 9000010  # system variable 10: frames before a message window opens
TONE_STEP = 2000001
CHEST_TYPE = 0  # changeable database type of the chest row

# --- Tiles ---------------------------------------------------------------------------------------

# Base chips (numbers into MapChip/field.png) and autotiles (numbers 2 to 4: the tileset's images
# 1 to 3) with their attribute words: 0x0F blocks every direction, 0x10 is drawn above the
# characters, 0x40 a bush (the lower half of a character is see-through), 0x80 a counter (the
# player talks across it).
GRASS, PATH, FLOWERS, TALL_GRASS, TREE_TRUNK, TREE_TOP, WALL, FLOOR, COUNTER, DOOR, ROCK, SIGN = range(1, 13)
WATER, HEDGE, RUG = 2, 3, 4
BASE_ATTRIBUTES = {TREE_TRUNK: 0x0F, TREE_TOP: 0x10, WALL: 0x0F, COUNTER: 0x8F, ROCK: 0x0F, SIGN: 0x0F,
                   TALL_GRASS: 0x40}
AUTOTILE_ATTRIBUTES = {WATER: 0x0F, HEDGE: 0x0F, RUG: 0}
# Terrain tags: 1 grass, 2 water, 3 path, 4 bush.
BASE_TAGS = {GRASS: 1, PATH: 3, TALL_GRASS: 4, FLOWERS: 1}
AUTOTILE_TAGS = {WATER: 2}
TILESET_IMAGES = ["MapChip/field.png", "MapChip/water.png", "MapChip/hedge.png", "MapChip/rug.png"]

# Map drawings: one character a cell. Each character gives (layer 0, layer 1, layer 2) contents;
# an autotile entry is ("auto", number), 0 leaves the layer empty there. A tree also puts its
# crown on layer 2 of the cell above.
LEGEND = {
    ".": (GRASS, 0, 0),
    "=": (PATH, 0, 0),
    "~": (("auto", WATER), 0, 0),
    "h": (GRASS, ("auto", HEDGE), 0),
    "T": (GRASS, TREE_TRUNK, 0),
    '"': (GRASS, TALL_GRASS, 0),
    "*": (GRASS, FLOWERS, 0),
    "r": (GRASS, ROCK, 0),
    "#": (WALL, 0, 0),
    "D": (PATH, DOOR, 0),
    "F": (FLOOR, 0, 0),
    "R": (FLOOR, ("auto", RUG), 0),
    "C": (FLOOR, COUNTER, 0),
    "W": (WALL, 0, WALL),
    "d": (FLOOR, DOOR, 0),
}

MEADOW = [
    "TTTTTTTT#####TTTTTTT",
    "T*......##D##.....*T",
    "T.........=........T",
    'T..~~~....=..."""..T',
    'T..~~~~...=..."""..T',
    "T...~~....=........T",
    "T.........=====....T",
    "T..r......=...=....T",
    "T.........=...=.r..T",
    "T..hhhh...=...=....T",
    "T..hhhh...=........T",
    "T*........=.......*T",
    "T.........=........T",
    "T...T.....=....T...T",
    "TTTTTTTTTTTTTTTTTTTT",
]

HOUSE = [
    "WWWWWWWWWWWWWWWWWWWW",
    "#FFFFFFFFFFFFFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#CCCCCFFFFFFFFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#FFFFFFRRRRRRFFFFFF#",
    "#FFFFFFRRRRRRFFFFFF#",
    "#FFFFFFRRRRRRFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#FFFFFFFFFFFFFFFFFF#",
    "#########d##########",
]

START = (1, 10, 12)  # map, x, y of a new game
MEADOW_DOOR, MEADOW_ARRIVAL = (10, 1), (10, 2)
HOUSE_DOOR, HOUSE_ARRIVAL = (9, 14), (9, 13)

# --- Files the data names ------------------------------------------------------------------------

PLAYER_CHIP = "CharaChip/hero.png"
FOLLOWER_CHIP = "CharaChip/friend.png"
VILLAGER_CHIP = "CharaChip/villager.png"
GUARD_CHIP = "CharaChip/guard.png"
CRYSTAL_CHIP = "CharaChip/crystal$.png"
CHEST_CHIP = "CharaChip/chest$.png"
TITLE_PICTURE = "Picture/title.png"
SIGN_PICTURE = "Picture/sign.png"
WINDOW_SKIN = "SystemFile/WindowSkin.png"
CHOICE_CURSOR = "SystemFile/ChoiceCursor.png"
MESSAGE_CURSOR = "SystemFile/MessageCursor.png"
ICONS = ["BasicData/icon001.png", "BasicData/icon002.png", "BasicData/icon003.png"]
BGM = ["BGM/theme.ogg"]
BGS = ["BGS/wind.ogg"]
SE = ["SE/decide.wav", "SE/chime.wav", "SE/door.wav", "SE/chest.wav", "SE/save.wav"]
SE_CHIME, SE_DOOR, SE_CHEST, SE_SAVE = 1, 2, 3, 4

# --- Event commands, spelled out -----------------------------------------------------------------


def message(text, indent=0):
    return {"code": 101, "strings": [text], "indent": indent}


def choice(texts, indent=0, cancel_case=None):
    """A choice; case k + 2 runs for choice k, cancel_case (a case number) on cancel."""
    cancel = 0 if cancel_case is None else cancel_case
    return {"code": 102, "args": [len(texts) | (cancel << 4)], "strings": list(texts), "indent": indent}


def case(number, indent=0):
    return {"code": 402, "args": [number], "indent": indent}


def branch_end(indent=0):
    return {"code": 499, "indent": indent}


def assign(target, value, indent=0, add=False):
    """target = value (or += value): operands A and B are plain numbers, A + B with B = 0."""
    return {"code": 121, "args": [target, value, 0, 0x4 | 0x8 | ((1 if add else 0) << 8)], "indent": indent}


def play(kind, number, fade=0, indent=0):
    """Sound command: kind 0 BGM, 1 BGS, 2 SE; the System Database row number."""
    return {"code": 140, "args": [(kind << 4) | (number << 8), fade, 0], "indent": indent}


def show_picture(number, name, x, y, indent=0, time=0):
    return {"code": 150, "args": [0, number, time, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464],
            "strings": [name], "indent": indent}


def erase_picture(number, time=0, indent=0):
    return {"code": 150, "args": [2, number, time], "indent": indent}


def transfer(map_id, x, y, indent=0):
    return {"code": 130, "args": [-1, x, y, map_id], "indent": indent}


def save(slot, indent=0):
    return {"code": 220, "args": [0, slot], "indent": indent}


def load(slot, indent=0):
    return {"code": 220, "args": [1, slot], "indent": indent}


def wait(frames, indent=0):
    return {"code": 180, "args": [frames], "indent": indent}


def tone(red, green, blue, frames, indent=0):
    return {"code": 151, "args": [red | (green << 8) | (blue << 16), frames], "indent": indent}


def join_party(member, chip, indent=0):
    """Party command: member (1 the player, 2 to 6 the followers) takes the chip."""
    return {"code": 270, "args": [2, member], "strings": [chip], "indent": indent}


def end_game(indent=0):
    return {"code": 175, "indent": indent}


def to_title(indent=0):
    return {"code": 174, "indent": indent}


# --- The title and the dusk --------------------------------------------------------------------------

NEW_GAME, CONTINUE, QUIT = 2, 3, 4


def title_commands():
    return [
        assign(MESSAGE_WAIT, 0),
        show_picture(1, TITLE_PICTURE, 0, 0),
        play(0, 0),
        choice(["New game", "Continue", "Quit"]),
        case(NEW_GAME),
        erase_picture(1, indent=1),
        join_party(2, FOLLOWER_CHIP, indent=1),
        assign(PLAYING, 1, indent=1),
        case(CONTINUE),
        load(1, indent=1),
        case(QUIT),
        end_game(indent=1),
        branch_end(),
    ]


def dusk_commands():
    """Every half minute the screen tone steps between day and dusk, over two seconds."""
    return [
        wait(1800),
        tone(100, 86, 80, 120),
        wait(1800),
        tone(100, 100, 100, 120),
    ]


def common_events():
    return [
        {"name": "Title", "trigger": 0x21, "condition_variable": PLAYING, "condition_value": 0,
         "commands": title_commands()},
        {"name": "Dusk", "trigger": 0x23, "commands": dusk_commands()},
    ]


# --- Map events ----------------------------------------------------------------------------------

STILL = {"move_type": 0, "animation_speed": 3, "move_speed": 3, "move_frequency": 3, "options": 2, "flags": 0}


def event(number, name, x, y, chip, trigger, commands, direction=2):
    page = {"graphic_file": chip, "direction": direction, "trigger": trigger, "route": dict(STILL),
            "commands": commands}
    return {"id": number, "name": name, "x": x, "y": y, "pages": [page]}


def villager_commands():
    return [
        message("Welcome to the meadow, traveller!\nThe house to the north is open."),
        message("Would you like to see the view\nfrom the hill?"),
        choice(["Show me", "No, thanks"]),
        case(2),
        play(2, SE_CHIME, indent=1),
        show_picture(2, SIGN_PICTURE, 220, 120, indent=1),
        message("Lovely, isn't it?", indent=1),
        erase_picture(2, indent=1),
        case(3),
        message("Safe travels, then.", indent=1),
        branch_end(),
    ]


def chest_commands():
    """Writes the chest row of the changeable database: opened, and one more potion."""
    opened = 1100000000 + CHEST_TYPE * 1000000 + 0 * 100 + 0
    potions = opened + 1
    return [
        play(2, SE_CHEST),
        assign(opened, 1),
        assign(potions, 1, add=True),
        message("You found a potion!"),
    ]


def crystal_commands():
    return [
        message("A save crystal hums softly.\nSave your journey?"),
        choice(["Save", "Not now"]),
        case(2),
        play(2, SE_SAVE, indent=1),
        save(1, indent=1),
        message("Saved.", indent=1),
        choice(["Keep playing", "Back to the title"], indent=1),
        case(3, indent=1),
        to_title(indent=2),
        branch_end(indent=1),
        case(3),
        branch_end(),
    ]


def door_commands(map_id, x, y):
    return [play(2, SE_DOOR), transfer(map_id, x, y)]


def meadow_events():
    return [
        event(0, "Villager", 7, 7, VILLAGER_CHIP, 0, villager_commands()),
        event(1, "Chest", 17, 8, CHEST_CHIP, 0, chest_commands()),
        event(2, "Crystal", 13, 11, CRYSTAL_CHIP, 0, crystal_commands()),
        event(3, "Door", MEADOW_DOOR[0], MEADOW_DOOR[1], "", 3, door_commands(2, *HOUSE_ARRIVAL)),
    ]


def house_events():
    return [
        event(0, "Guard", 3, 2, GUARD_CHIP, 0,
              [message("Welcome to the house.\nMind the rug, it is new.")]),
        event(1, "Door", HOUSE_DOOR[0], HOUSE_DOOR[1], "", 3, door_commands(1, *MEADOW_ARRIVAL)),
    ]


MAPS = [
    {"file": "MapData/Map001.mps", "name": "Meadow", "drawing": MEADOW, "events": meadow_events,
     "bgm": 0, "bgs": 0},
    {"file": "MapData/Map002.mps", "name": "House", "drawing": HOUSE, "events": house_events,
     "bgm": 0, "bgs": -1},
]

# --- Databases -----------------------------------------------------------------------------------

ITEMS = [("Potion", 1, 50, "Restores a little health."), ("Old key", 2, 0, "Opens something, somewhere."),
         ("Coin", 3, 1, "Shiny.")]
CHEST_ROW = ("Meadow chest", [0, 0])
