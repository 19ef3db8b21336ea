"""Every integer item of a save file's blocks, where it stands and what it holds, so that a test
can give one item a value the player never writes (its type's least or greatest) and load that.

A field is (name, offset in the plain image, kind), kind one of u8, i16, u16, i32 and u32. The
walk follows the blocks as a save of format 139 holds them: the current map with its events'
character blocks, the system state, the variables, the player with its followers, the pictures,
the changeable database and the replay flag. Where a block holds a run of like values (tile
cells, attributes, variables, database cells, steps) the run's count and its first value are
listed: the rest go through the same code. Texts are skipped; their counts are listed.

Run as a script:
  save_fields.py list FILE               the fields, one a line: offset kind name
  save_fields.py extremes FILE OUT NAME  OUT/NAME.least.sav and OUT/NAME.greatest.sav: the save
                                         with the field NAME at each end of its range
"""

import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from tools.map import character_block, save_blocks  # noqa: E402
from tools.save import save_file, system_block  # noqa: E402

CODES = {"u8": "<B", "i16": "<h", "u16": "<H", "i32": "<i", "u32": "<I"}
LIMITS = {"u8": (0, 0xFF), "i16": (-0x8000, 0x7FFF), "u16": (0, 0xFFFF), "i32": (-0x80000000, 0x7FFFFFFF),
          "u32": (0, 0xFFFFFFFF)}

# The zoom values of the map block, in block order.
ZOOM = ("targetCentreX", "startCentreX", "targetCentreY", "startCentreY", "targetPercent", "startPercent",
        "duration", "framesLeft", "centreX", "centreY", "percent")

# The picture record after its text up to its filters, in block order: a name for an i32 or
# (name, kind).
PICTURE_FIELDS = (
    ("targetX", "targetY", "columns", "rows", "pattern", "opacity", "blendKind", "remainingFrames", "totalFrames",
     "zoomX", "zoomY", "angle", "colourR", "colourG", "colourB", "startColourR", "startColourG", "startColourB")
    + ("tone.target", "tone.start", "tone.framesLeft", "tone.frames")
    + ("shift.target", "shift.secondTarget", "shift.start", "shift.secondStart", "shift.framesLeft", "shift.frames")
    + ("pointZoom.firstTarget", "pointZoom.firstStart", "pointZoom.secondTarget", "pointZoom.secondStart",
       "pointZoom.framesLeft", "pointZoom.frames", "pointZoom.thirdTarget", "pointZoom.thirdStart")
    + (("followsMap", "u8"), ("tileEdges", "u8"), ("freeTransform", "u8"))
    + tuple("cornerX%d" % k for k in range(4)) + tuple("cornerY%d" % k for k in range(4))
    + ("blink.colour", "blink.frames", "blink.counter", "blink.variant")
    + ("swing.first", "swing.second", "swing.doublePeriod", "swing.period", "swing.third")
    + ("shake.first", "shake.second", "shake.frames", "shake.framesLeft", "shake.variant", "shake.firstCopy")
    + ("shownAt.mapEvent", "shownAt.commonEvent", "shownAt.line", "movedAt.mapEvent", "movedAt.commonEvent",
       "movedAt.line")
    + ("shapeKind", "shapeParam", "shapeFill")
    + tuple("loopShift%d" % k for k in range(6)) + tuple("loopZoom%d" % k for k in range(6))
    + ("angleTween.target", "angleTween.start", "angleTween.frames", "angleTween.framesLeft", "pointSampling")
    + ("opacityTween.target", "opacityTween.start", "opacityTween.frames", "opacityTween.framesLeft")
    + ("moviePosition", "moviePlaying", "movieLoop", "movieVolume", "movieSpeed"))
PICTURE_MASK_AND_CUT = ("maskFlag", "screenshotKind", "cutOn", "cutX", "cutW", "cutY", "cutH")


class Walk:
    """A reader over the plain image that notes each integer it passes."""

    def __init__(self, data, position):
        self.data = data
        self.position = position
        self.fields = []

    def take(self, kind, name):
        code = CODES[kind]
        size = struct.calcsize(code)
        if self.position + size > len(self.data):
            raise save_file.SaveError("%s runs past the end at %d" % (name, self.position))
        (value,) = struct.unpack(code, self.data[self.position:self.position + size])
        self.fields.append((name, self.position, kind))
        self.position += size
        return value

    def skip(self, count):
        if count < 0 or self.position + count > len(self.data):
            raise save_file.SaveError("a skip of %d at %d runs past the end" % (count, self.position))
        self.position += count

    def run(self, kind, count, name, size):
        """A run of count like values: the first is listed, the rest skipped."""
        if count < 0 or self.position + count * size > len(self.data):
            raise save_file.SaveError("%s: %d values do not fit at %d" % (name, count, self.position))
        if count > 0:
            self.take(kind, name + "[0]")
            self.skip((count - 1) * size)

    def text16(self, name):
        self.skip(self.take("i16", name + ".length"))

    def text32(self, name):
        self.skip(self.take("i32", name + ".length"))


def _route(walk, name):
    for item in ("animationSpeed", "moveSpeed", "moveFrequency", "moveType", "options", "flags"):
        walk.take("u8", "%s.%s" % (name, item))
    for index in range(walk.take("i32", name + ".commandCount")):
        command = "%s.command[%d]" % (name, index)
        walk.take("u8", command + ".code")
        for argument in range(walk.take("u8", command + ".argumentCount")):
            walk.take("i32", "%s.argument[%d]" % (command, argument))
        walk.skip(walk.take("u8", command + ".textLength"))


def _character(walk, name, fmt):
    for item, field, kind in character_block.ITEMS:
        if character_block.first_format(item) > fmt:
            break
        label = "%s.%s" % (name, field)
        if kind in CODES:
            walk.take(kind, label)
        elif kind == "str":
            walk.text16(label)
        elif kind == "route":
            _route(walk, label)
        elif kind == "i32list":
            walk.run("i32", walk.take("i32", label + ".count"), label, 4)
        elif kind == "strlist":
            for index in range(walk.take("i16", label + ".count")):
                walk.text16("%s[%d]" % (label, index))


def _map_block(walk, fmt):
    for item in ("mapId", "scrollX", "scrollY"):
        walk.take("i32", "map." + item)
    width = walk.take("i32", "map.width")
    height = walk.take("i32", "map.height")
    at = walk.position
    if struct.unpack("<i", walk.data[at:at + 4])[0] == -1:
        walk.take("i32", "map.layersLeftOut")
    else:
        walk.run("i32", 3 * width * height, "map.cells", 4)
    for index in range(1 + save_blocks.name_count(fmt)):
        walk.text32("map.imageName[%d]" % index)
    walk.run("i32", walk.take("i32", "map.attributes.count"), "map.attributes", 4)
    for index in range(walk.take("i32", "map.events.count")):
        _character(walk, "map.event[%d]" % index, fmt)
    for item in ZOOM:
        walk.take("i32", "map.zoom." + item)
    walk.run("i32", walk.take("i32", "map.extra.count"), "map.extra", 4)


def _system_block(walk, fmt):
    for name, kind, since in system_block.FIELDS:
        if not system_block.carried(kind, since, fmt):
            continue
        label = "system." + name
        if kind in ("u8", "i16", "i32"):
            walk.take(kind, label)
        elif kind == "f32":
            walk.skip(4)
        elif kind == "s16":
            walk.text16(label)
        elif kind == "s32":
            walk.text32(label)
        elif kind == "ls32":
            for index in range(walk.take("i32", label + ".count")):
                walk.text32("%s[%d]" % (label, index))
        elif kind == "li32":
            walk.run("i32", walk.take("i32", label + ".count"), label, 4)
        elif kind == "old4":
            walk.skip(4)


def _variables_block(walk):
    walk.take("i32", "variables.randomSeed")
    for map_index in range(walk.take("i32", "variables.mapSelf.count")):
        maps = "variables.mapSelf[%d]" % map_index
        for event in range(walk.take("i32", maps + ".count")):
            label = "%s[%d]" % (maps, event)
            walk.run("i32", walk.take("u8", label + ".count"), label, 4)
    for index in range(walk.take("i32", "variables.lists.count")):
        label = "variables.list[%d]" % index
        walk.run("i32", walk.take("i32", label + ".count"), label, 4)
    for index in range(walk.take("i32", "variables.strings.count")):
        walk.text32("variables.string[%d]" % index)
    for index in range(walk.take("i32", "variables.commonSelf.count")):
        label = "variables.commonSelf[%d]" % index
        walk.run("i32", walk.take("u8", label + ".count"), label, 4)
    for index in range(walk.take("i32", "variables.commonSelfStrings.count")):
        label = "variables.commonSelfStrings[%d]" % index
        for item in range(walk.take("u8", label + ".count")):
            walk.text32("%s[%d]" % (label, item))


def _player_block(walk, fmt):
    _character(walk, "player", fmt)
    for index in range(walk.take("i32", "player.followers.count")):
        _character(walk, "player.follower[%d]" % index, fmt)
    walk.take("u8", "player.formation")
    walk.take("u8", "player.stepRecorded")
    walk.run("i32", walk.take("i32", "player.steps.count"), "player.steps", 4)
    pairs = walk.take("i32", "player.shifts.count")
    if pairs > 0:
        walk.take("i32", "player.shifts[0].x")
        walk.take("i32", "player.shifts[0].y")
        walk.skip((pairs - 1) * 8)


def _picture(walk, name):
    walk.take("i32", name + ".number")
    for item in ("erasing", "released"):
        walk.take("u8", "%s.%s" % (name, item))
    walk.take("u16", name + ".anchor")
    for item in ("isText", "isSized"):
        walk.take("u8", "%s.%s" % (name, item))
    walk.skip(walk.take("u16", name + ".text.length"))
    for item in PICTURE_FIELDS:
        label, kind = item if isinstance(item, tuple) else (item, "i32")
        walk.take(kind, "%s.%s" % (name, label))
    for index in range(walk.take("i32", name + ".filters.count")):
        label = "%s.filter[%d]" % (name, index)
        walk.run("i32", walk.take("i32", label + ".count"), label, 4)
    for item in PICTURE_MASK_AND_CUT:
        walk.take("i32", "%s.%s" % (name, item))


def _pictures_block(walk):
    for index in range(walk.take("u16", "pictures.count")):
        _picture(walk, "picture[%d]" % index)


def _database_block(walk):
    walk.take("u8", "database.separator")
    for table in range(walk.take("i32", "database.tables.count")):
        label = "database.table[%d]" % table
        walk.take("i32", label + ".tag")
        walk.take("i32", label + ".nameMode")
        codes = []
        for index in range(walk.take("i32", label + ".fields.count")):
            codes.append(walk.take("i32", "%s.field[%d]" % (label, index)))
        integers = sum(1 for code in codes if 1000 <= code <= 1999)
        strings = sum(1 for code in codes if 2000 <= code <= 2999)
        for row in range(walk.take("i32", label + ".rows.count")):
            for index in range(integers):
                if row == 0:
                    walk.take("i32", "%s.row[0].value[%d]" % (label, index))
                else:
                    walk.skip(4)
            for _ in range(strings):
                walk.skip(struct.unpack("<i", walk.data[walk.position:walk.position + 4])[0] + 4)


def integer_fields(raw):
    """The integer fields of the save's blocks as (name, offset in the plain image, kind)."""
    info = save_file.read_save(raw)
    fmt = info["format"]
    if fmt != system_block.CURRENT_FORMAT:
        raise save_file.SaveError("the walk knows format %d only, not %d" % (system_block.CURRENT_FORMAT, fmt))
    walk = Walk(save_file.plain_image(raw), info["blocks_at"])
    _map_block(walk, fmt)
    _system_block(walk, fmt)
    _variables_block(walk)
    _player_block(walk, fmt)
    _pictures_block(walk)
    if walk.position != info["database_at"]:
        raise save_file.SaveError("the blocks end at %d, the database begins at %d"
                                  % (walk.position, info["database_at"]))
    _database_block(walk)
    walk.take("u8", "replay.flag")
    if walk.position != info["end_at"]:
        raise save_file.SaveError("the walk ends at %d, the end byte is at %d" % (walk.position, info["end_at"]))
    return walk.fields


def field_value(raw, field):
    return image_value(save_file.plain_image(raw), field)


def image_value(plain, field):
    """The field's value in the save's plain image (save_file.plain_image), for a caller that
    reads many fields of one save without unscrambling it for each."""
    _, offset, kind = field
    return struct.unpack(CODES[kind], plain[offset:offset + struct.calcsize(CODES[kind])])[0]


def with_field(raw, field, value):
    """The save with one field set to value, the check byte fixed and scrambled again with its own
    seeds."""
    return with_fields(raw, [field], value)


def with_fields(raw, fields, value, plain=None):
    """The save with each of the fields set to value, unscrambled and scrambled again once; plain
    is the save's plain image when the caller has it already (it is left as it is)."""
    data = bytearray(plain) if plain is not None else save_file.plain_image(raw)
    for _, offset, kind in fields:
        size = struct.calcsize(CODES[kind])
        data[offset:offset + size] = struct.pack(CODES[kind], value)
    return save_file.write_image(data)


def extremes(kind):
    """The least and the greatest value of the kind."""
    return LIMITS[kind]


def _list(path):
    raw = Path(path).read_bytes()
    for name, offset, kind in integer_fields(raw):
        print("%d %s %s" % (offset, kind, name))


def _extremes(path, out, name):
    raw = Path(path).read_bytes()
    found = [field for field in integer_fields(raw) if field[0] == name]
    if not found:
        print("no field %s" % name)
        return 1
    Path(out).mkdir(parents=True, exist_ok=True)
    for index, value in enumerate(extremes(found[0][2])):
        target = Path(out) / ("%s.%s.sav" % (name, "least" if index == 0 else "greatest"))
        target.write_bytes(with_field(raw, found[0], value))
        print(target)
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "list":
        _list(argv[2])
        return 0
    if len(argv) >= 5 and argv[1] == "extremes":
        return _extremes(argv[2], argv[3], argv[4])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
