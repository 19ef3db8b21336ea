"""`Game.dat`: the basic game data.

Bytes, texts and numbers are addressed by fixed indexes; a description
gives them as a full list (which sets the stored count) or as a dict of
index -> value applied over the defaults below.
"""

import contextlib

from .datafile import as_int, build_data_file, i16, i32, string, text_bytes, u8

DEFAULT_BYTES = ([32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1, 0, 1,
                  0, 0] + [1] * 12 + [0])
DEFAULT_TEXTS = ["新規ゲーム名", "0000-0000"] + [""] * 11
# Number 0, the step tables A and B interleaved (2 to the power s), data
# version, screen width and height, required player version, two unused
# numbers and the editor version (kept outside 20000 .. 24399).
DEFAULT_NUMBERS = ([0] + [2 ** (n // 2) for n in range(14)]
                   + [10000, 640, 480, 310, 0, 0, 0])
CLOSING_BYTE = 0xC2
TEXT2_INDEX = 2
# Text 8 follows the title in the window's caption. The player names its window class after the
# caption it starts with and refuses to start while a window of that class is open, so games of
# one title cannot run side by side. A program that writes games to run beside others of the same
# title (the tests, in one Wine session) sets an addition of its own: it goes into every Game.dat
# whose description gives no text 8.
TITLE_ADDITION_INDEX = 8
_title_addition = ""


def set_title_addition(text):
    """Sets the text 8 of every Game.dat written from now on whose description gives none."""
    global _title_addition
    _title_addition = text


def title_addition():
    """The text 8 a Game.dat gets when its description gives none."""
    return _title_addition


@contextlib.contextmanager
def title_addition_of(text):
    """Games written inside the block carry `text` as their addition (empty: as the committed
    fixtures and a game run by hand have it); the addition set before comes back after it."""
    global _title_addition
    own = _title_addition
    _title_addition = text
    try:
        yield
    finally:
        _title_addition = own


def with_title_addition(description):
    """The Game.dat description with the addition set here as its text 8 where it gives none (for
    a writer that runs as a program of its own, which has no addition set)."""
    given = description.get("texts")
    if isinstance(given, list) or TITLE_ADDITION_INDEX in map(as_int, given or {}):
        return description
    return dict(description, texts=dict(given or {}, **{str(TITLE_ADDITION_INDEX): _title_addition}))


def entries(defaults, given):
    if given is None:
        return list(defaults)
    if isinstance(given, list):
        return list(given)
    result = list(defaults)
    for index, value in given.items():
        index = as_int(index)
        result.extend([0 if not isinstance(defaults[0], str) else ""]
                      * (index + 1 - len(result)))
        result[index] = value
    return result


def game_dat_body(description):
    """The body, laid out from offset 10 with absolute positions.

    Text 2 is not read as stored: the player rebuilds it byte by byte from
    the file positions T1[i] + T2[i].  By default they point at the stored
    text 2 itself; "text2_hidden" keeps the real bytes in a block of their
    own after the tables.  "closing_first" puts the closing byte before the
    tables; "A", "B", "X", "Y", "T1", "T2" replace the computed values.
    """
    utf8 = description.get("utf8", True)
    basic_bytes = entries(DEFAULT_BYTES, description.get("bytes"))
    texts = entries(DEFAULT_TEXTS, with_title_addition(description).get("texts"))
    numbers = entries(DEFAULT_NUMBERS, description.get("numbers"))

    head = i32(len(basic_bytes)) + b"".join(u8(value) for value in basic_bytes)
    text2_offset = None
    text_data = i32(len(texts))
    for index, text in enumerate(texts):
        if index == TEXT2_INDEX:
            text2_offset = 10 + len(head) + len(text_data) + 4
        text_data += string(text, utf8)
    head += text_data

    hidden = description.get("text2_hidden")
    if hidden is not None:
        text2 = text_bytes(hidden, utf8)
    elif text2_offset is not None:
        text2 = text_bytes(texts[TEXT2_INDEX], utf8)
    else:
        text2 = b""
    length = len(text2)
    number_data = i32(len(numbers)) + b"".join(i16(value) for value in numbers)
    tables_start = 10 + len(head) + 8 + len(number_data) + 8
    closing_first = description.get("closing_first", False)
    if closing_first:
        closing_position = tables_start
        tables_start += 1
    table1_position = tables_start
    table2_position = tables_start + 2 * length
    hidden_position = table2_position + 2 * length
    if not closing_first:
        closing_position = hidden_position + (length if hidden is not None else 0)

    source = hidden_position if hidden is not None else text2_offset
    positions = [source + i for i in range(length)]
    if positions and positions[-1] > 0xFFFF:
        raise ValueError("text 2 must lie in the first 64 KiB of Game.dat")
    table1 = description.get("T1", [position // 2 for position in positions])
    table2 = description.get("T2", [position - position // 2 for position in positions])

    tables = (b"".join(i16(value) for value in table1)
              + b"".join(i16(value) for value in table2)
              + (text2 if hidden is not None else b""))
    closing = u8(description.get("closing_byte", CLOSING_BYTE))
    return (head
            + i32(description.get("A", closing_position))
            + i32(description.get("B", length))
            + number_data
            + i32(description.get("X", table1_position))
            + i32(description.get("Y", table2_position))
            + (closing + tables if closing_first else tables + closing))


def build_game_dat(description):
    """The bytes of `Game.dat` (seeds 0, 8, 6; no sum)."""
    return build_data_file("game_dat", game_dat_body(description), description)
