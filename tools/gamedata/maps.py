"""Map files: header, three chip layers and the map's events."""

from .datafile import as_int, build_data_file, counted_bytes, i32, string, u8
from .events import event_page

MAP_VERSION = 0x66
EVENT_SEPARATOR_BEFORE = 0x6F
EVENT_SEPARATOR_AFTER = 0x70
MAP_END_BYTE = 0x66
NO_LAYERS = -1
LAYER_COUNT = 3


def layer_cells(layers, width, height):
    """Chip numbers in file order: layer by layer, x outer, y inner.

    Each layer is a number (every cell) or a list of `height` rows of
    `width` numbers, written as the map looks ([y][x]).
    """
    if len(layers) != LAYER_COUNT:
        raise ValueError("a map has three layers")
    cells = []
    for layer in layers:
        if not isinstance(layer, list):
            cells += [as_int(layer)] * (width * height)
            continue
        if len(layer) != height or any(len(row) != width for row in layer):
            raise ValueError("a layer must hold height rows of width cells")
        cells += [layer[y][x] for x in range(width) for y in range(height)]
    return cells


def map_layers(description, width, height):
    """The first-layer marker or the cells.

    The reader takes a first cell of -1 as "no layer data", so such a map
    cannot be stored; a map without cells is stored with the marker.
    "layer_marker": true forces the marker, false forces the cells.
    """
    layers = description.get("layers")
    force = description.get("layer_marker")
    if layers is None or force is True or (width * height == 0 and force is None):
        return i32(NO_LAYERS)
    cells = layer_cells(layers, width, height)
    if cells and as_int(cells[0]) == NO_LAYERS and force is None:
        raise ValueError("the first cell of a map cannot be -1")
    return b"".join(i32(cell) for cell in cells)


def map_event(event, utf8):
    pages = event.get("pages", [{}])
    return (u8(event.get("separator_before", EVENT_SEPARATOR_BEFORE))
            + i32(event.get("skipped", 0))
            + i32(event.get("id", 0))
            + string(event.get("name", ""), utf8)
            + i32(event.get("x", 0))
            + i32(event.get("y", 0))
            + i32(event.get("page_count", len(pages)))
            + counted_bytes(event.get("extra", []))
            + b"".join(event_page(page, utf8) for page in pages)
            + u8(event.get("separator_after", EVENT_SEPARATOR_AFTER)))


def map_body(description):
    utf8 = description.get("utf8", True)
    width = as_int(description.get("width", 20))
    height = as_int(description.get("height", 15))
    events = description.get("events", [])
    return (i32(description.get("unused", 0))
            + u8(description.get("version", MAP_VERSION))
            + string(description.get("name", ""), utf8)
            + i32(description.get("tileset", 0))
            + i32(width)
            + i32(height)
            + i32(description.get("event_count", len(events)))
            + map_layers(description, width, height)
            + b"".join(map_event(event, utf8) for event in events)
            + u8(description.get("end_byte", MAP_END_BYTE)))


def build_map_file(description):
    """The bytes of one map file (20-byte header, sum over the body)."""
    return build_data_file("map", map_body(description), description)
