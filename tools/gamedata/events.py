"""Event commands, move routes and event pages in their data-file form."""

from .datafile import as_int, byte_list, counted_bytes, i32, string, text_bytes, u8

# A new page's route: move type, animation speed, move speed, move
# frequency, option bits, route flags.
ROUTE_DEFAULTS = {
    "move_type": 0,
    "animation_speed": 3,
    "move_speed": 3,
    "move_frequency": 3,
    "options": 3,
    "flags": 2,
}

# The order in which the six setting bytes are stored.
ROUTE_BYTE_ORDER = ("animation_speed", "move_speed", "move_frequency",
                    "move_type", "options", "flags")

CONDITION_DEFAULT_BYTE = 0x20
PAGE_SEPARATOR_BEFORE = 0x79
PAGE_SEPARATOR_AFTER = 0x7A


def route_command(command, utf8):
    """code u8, argument count u8, i32 arguments, text length u8, text.

    The text length counts the terminator, so an empty text is stored as
    length 1 and one zero byte ("text_length" overrides the count).
    """
    args = command.get("args", [])
    text = text_bytes(command.get("text", ""), utf8) + b"\0"
    if len(args) > 255 or len(text) > 255:
        raise ValueError("a route command holds at most 255 arguments "
                         "and 254 text bytes")
    return (u8(command.get("code", 0)) + u8(len(args))
            + b"".join(i32(arg) for arg in args)
            + u8(command.get("text_length", len(text))) + text)


def move_route(route, utf8):
    """The six setting bytes in file order, i32 command count, commands."""
    route = route or {}
    settings = dict(ROUTE_DEFAULTS)
    settings.update({key: route[key] for key in ROUTE_DEFAULTS if key in route})
    commands = route.get("commands", [])
    return (byte_list(settings[key] for key in ROUTE_BYTE_ORDER)
            + i32(route.get("command_count", len(commands)))
            + b"".join(route_command(command, utf8) for command in commands))


def command_integers(command):
    """The integer arguments, code first.

    "ints" gives the whole list (an empty list is a command without code);
    otherwise "code" (default 0) is followed by "args".
    """
    if "ints" in command:
        return list(command["ints"])
    return [command.get("code", 0)] + list(command.get("args", []))


def event_command(command, utf8):
    """One command: signed count and integers, indent, signed count and
    texts, the route flag byte and, when it is 1 or more, one route.

    Knobs: "int_count", "string_count" and "route_flag" replace the stored
    count bytes (values -128 to 255).
    """
    integers = command_integers(command)
    strings = command.get("strings", [])
    route = command.get("route")
    if len(integers) > 127 or len(strings) > 127:
        raise ValueError("a command holds at most 127 integers and 127 texts")
    route_flag = as_int(command.get("route_flag", 1 if route is not None else 0))
    data = (u8(command.get("int_count", len(integers)))
            + b"".join(i32(value) for value in integers)
            + u8(command.get("indent", 0))
            + u8(command.get("string_count", len(strings)))
            + b"".join(string(text, utf8) for text in strings)
            + u8(route_flag))
    signed_flag = route_flag - 256 if route_flag >= 128 else route_flag
    if signed_flag >= 1:
        data += move_route(route, utf8)
    return data


# The blank line that closes every command list in the editor; the reader
# turns the last command of a list into the end marker.
END_COMMAND = {"code": 0}


def command_list(commands, utf8, append_end=True, count=None):
    """i32 count and the commands; a closing blank command is appended
    unless `append_end` is false."""
    commands = list(commands)
    if append_end:
        commands.append(END_COMMAND)
    return (i32(len(commands) if count is None else count)
            + b"".join(event_command(command, utf8) for command in commands))


def condition_fields(conditions):
    """The four operator bytes, variables and values of page conditions.

    A condition is {"op": 0..15, "active": bool, "variable": n, "value": n}
    or carries its whole operator byte as "byte".
    """
    conditions = list(conditions)
    if len(conditions) > 4:
        raise ValueError("a page has four conditions")
    conditions += [{}] * (4 - len(conditions))
    operator_bytes = []
    for condition in conditions:
        if "byte" in condition:
            operator_bytes.append(condition["byte"])
        elif condition:
            active = 1 if condition.get("active", True) else 0
            operator_bytes.append((as_int(condition.get("op", 2)) << 4) | active)
        else:
            operator_bytes.append(CONDITION_DEFAULT_BYTE)
    return (byte_list(operator_bytes)
            + b"".join(i32(c.get("variable", 0)) for c in conditions)
            + b"".join(i32(c.get("value", 0)) for c in conditions))


def event_page(page, utf8):
    """One map-event page, separators included."""
    return (u8(page.get("separator_before", PAGE_SEPARATOR_BEFORE))
            + i32(page.get("graphic", -1))
            + string(page.get("graphic_file", ""), utf8)
            + byte_list([page.get("direction", 2), page.get("pattern", 1),
                         page.get("opacity", 255), page.get("blend", 0),
                         page.get("trigger", 0)])
            + condition_fields(page.get("conditions", []))
            + move_route(page.get("route"), utf8)
            + command_list(page.get("commands", []), utf8,
                           page.get("append_end", True), page.get("command_count"))
            + counted_bytes(page.get("extra", [0, 0, 0]))
            + u8(page.get("separator_after", PAGE_SEPARATOR_AFTER)))
