"""The system state's save block: its field table, a writer and a parser.

Fields are listed in block order as (name, kind, first format that carries it).
Kinds: u8, i16, i32, f32, s16 and s32 (a string with an int16 or int32 byte
count that includes the terminating zero), ls32 (int32 count, then s32 items),
li32 (int32 count, then int32 items), and old4 (four bytes that only formats
up to 96 carry). Run as a script to write the fixtures of the reader tests.
"""

import struct
import sys
from pathlib import Path

CURRENT_FORMAT = 139
FIXTURE_FORMATS = (96, 100, 120, 138, 139)
DEFAULT_OUT = Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "save"


def _fields():
    f = [("systemByte1", "u8", 0), ("systemByte2", "u8", 0), ("playTime", "i32", 0),
         ("faceGraphicNumber", "i32", 0), ("bgmToPlay", "i32", 0), ("bgsToPlay", "i32", 0),
         ("speedFactor", "f32", 0), ("frameSkipSetting", "i32", 0), ("systemValue2", "i32", 0)]
    f += [(f"windowSetting{k}", "i32", 0) for k in range(7)]
    f += [("initialChoice", "i32", 0)]
    for group in ("toneNow", "toneTarget", "toneStart"):
        f += [(f"{group}{k}", "i16", 0) for k in range(3)]
    f += [("toneRemaining", "i16", 0), ("toneTotal", "i16", 0)]
    f += [(f"flashColour{k}", "i16", 0) for k in range(3)]
    f += [("flashRemaining", "i16", 0), ("flashTotal", "i16", 0), ("baseFontSize", "i32", 0)]
    f += [(name, "i32", 0) for name in ("panoramaNumber", "panoramaSpeedX", "panoramaSpeedY", "fogNumber",
                                         "fogSpeedX", "fogSpeedY", "fogBlendKind", "fogOpacity")]
    f += [("autonomousMoveDuringEvents", "u8", 0), ("playerShadow", "i16", 0), ("keyRepeatDelay", "i32", 0),
          ("keyRepeatInterval", "i32", 0), ("pauseCursorX", "i16", 0), ("pauseCursorY", "i16", 0),
          ("textInputX", "i16", 0), ("textInputY", "i16", 0), ("messageValue0", "i32", 0),
          ("messageValue1", "i32", 0), ("textShadow", "i32", 0), ("choiceWindowSkin", "u8", 0),
          ("old96", "old4", 0), ("scrollLocked", "i32", 0), ("rubyFontSize", "i32", 98),
          ("choiceCursorMode", "i32", 98), ("transitionRuleNumber", "i32", 100), ("transitionTime", "i32", 100),
          ("transitionFlag", "u8", 100)]
    # Offset 183: the ordered tail.
    f += [("stringListA", "ls32", 100), ("followerGraphics", "li32", 100)]
    f += [(name, "i32", 100) for name in ("choiceValue2", "panoramaParallax", "fogParallax",
                                           "interpreterValue0", "interpreterValue1")]
    for k in range(3):
        f += [(f"keyCode{k}", "i32", 101), (f"padMask{k}", "i32", 101)]
    f += [("followerDistance", "i16", 102), ("systemString1", "s16", 103), ("systemString2", "s16", 103),
          ("frameCounter", "i32", 104)]
    f += [(f"soundVolume{k}", "i32", 106) for k in range(3)]
    for sound in ("bgm", "bgs"):
        f += [(f"{sound}FileName", "s16", 108)] + [(f"{sound}Value{k}", "i32", 108) for k in range(3)]
    f += [("panoramaFileText", "s16", 109), ("fogFileText", "s16", 109), ("cursorShown", "u8", 109),
          ("followersFollowPlayer", "u8", 110), ("systemString3", "s16", 119), ("systemString5", "s16", 119),
          ("systemString4", "s16", 119)]
    f += [(name, "i32", since) for name, since in (
        ("spriteOffsetY", 121), ("textInputFont", 122), ("forcedRouteOverride", 124), ("messageSpeed", 126),
        ("mapSettingMode", 128), ("pictureValue0", 129), ("pictureValue1", 129), ("smoothMapDrawing", 130),
        ("mapTilesNotSaved", 131), ("characterValue0", 132), ("characterValue1", 132),
        ("characterValue2", 132), ("characterValue3", 132))]
    f += [("padHatInUse", "u8", 134), ("padStickInUse", "u8", 136)]
    f += [(name, "i32", 137) for name in ("zoomedDrawing", "filterOn", "filterKind1", "filterKind2")]
    for group in ("target", "start"):
        for s in (1, 2):
            names = ("Hue", "Saturation", "Brightness", "Blur", "ColourTimer", "BlurTimer") if group == "target" \
                else ("Hue", "Saturation", "Brightness", "Blur", "ColourLength", "BlurLength")
            prefix = "" if group == "target" else "start"
            f += [(f"filter{s}{prefix}{n}", "i32", 137) for n in names]
    f += [(name, "i32", 138) for name in ("tileMaskSetting", "choiceMargin0", "choiceMargin1", "languageOverride")]
    f += [("fontFace", "s32", 138), ("fontFaces", "ls32", 138)]
    return f


FIELDS = _fields()


def carried(kind, since, fmt):
    return fmt <= 96 if kind == "old4" else fmt >= since


def distinct_values():
    """One value per field, no two alike, each fitting its width."""
    values = {}
    for index, (name, kind, _) in enumerate(FIELDS):
        if kind == "u8":
            values[name] = 10 + index
        elif kind == "i16":
            values[name] = -(300 + index) if index % 2 else 300 + index
        elif kind == "i32":
            values[name] = -(100000 + index * 17) if index % 3 == 0 else 100000 + index * 17
        elif kind == "f32":
            values[name] = 0.5
        elif kind in ("s16", "s32"):
            values[name] = f"{name} {index}"
        elif kind == "ls32":
            values[name] = [f"{name} {index} {k}" for k in range(5)]
        elif kind == "li32":
            values[name] = [index * 100 + k for k in range(5)]
        elif kind == "old4":
            values[name] = b"\x01\x02\x03\x04"
    # Numbers the writer keeps: -3 (by file name) and -100 (nothing pending).
    values["bgmToPlay"] = -3
    values["bgsToPlay"] = -100
    values["frameSkipSetting"] = 1
    return values


def _string(text, width):
    data = text.encode("utf-8") + b"\0"
    return struct.pack("<h" if width == 16 else "<i", len(data)) + data


def write(values, fmt=CURRENT_FORMAT):
    out = bytearray()
    for name, kind, since in FIELDS:
        if not carried(kind, since, fmt):
            continue
        v = values[name]
        if kind == "u8":
            out += struct.pack("<B", v)
        elif kind == "i16":
            out += struct.pack("<h", v)
        elif kind == "i32":
            out += struct.pack("<i", v)
        elif kind == "f32":
            out += struct.pack("<f", v)
        elif kind == "s16":
            out += _string(v, 16)
        elif kind == "s32":
            out += _string(v, 32)
        elif kind == "ls32":
            out += struct.pack("<i", len(v)) + b"".join(_string(t, 32) for t in v)
        elif kind == "li32":
            out += struct.pack("<i", len(v)) + b"".join(struct.pack("<i", n) for n in v)
        elif kind == "old4":
            out += bytes(v)
    return bytes(out)


class BlockError(ValueError):
    pass


def parse(data, fmt=CURRENT_FORMAT):
    """The fields of a block as a dict, with the offset each began at; raises
    BlockError when the block ends early or bytes follow it."""
    values, offsets, end = parse_from(data, 0, fmt)
    if end != len(data):
        raise BlockError(f"{len(data) - end} bytes after the block")
    return values, offsets


def parse_from(data, start, fmt=CURRENT_FORMAT):
    """The block that begins at start inside data (a whole save, say): its fields, the offset of
    each from start, and the offset in data where the block ends."""
    pos = start

    def take(count):
        nonlocal pos
        if count < 0 or pos + count > len(data):
            raise BlockError(f"block ends at {len(data)}, needed {pos + count}")
        chunk = data[pos:pos + count]
        pos += count
        return chunk

    def string(width):
        (count,) = struct.unpack("<h" if width == 16 else "<i", take(width // 8))
        if count < 1:
            raise BlockError(f"string count {count}")
        return take(count).split(b"\0", 1)[0].decode("utf-8")

    values, offsets = {}, {}
    for name, kind, since in FIELDS:
        if not carried(kind, since, fmt):
            continue
        offsets[name] = pos - start
        if kind in ("u8", "i16", "i32", "f32"):
            code = {"u8": "<B", "i16": "<h", "i32": "<i", "f32": "<f"}[kind]
            (values[name],) = struct.unpack(code, take(struct.calcsize(code)))
        elif kind in ("s16", "s32"):
            values[name] = string(16 if kind == "s16" else 32)
        elif kind == "ls32":
            (count,) = struct.unpack("<i", take(4))
            values[name] = [string(32) for _ in range(count)]
        elif kind == "li32":
            (count,) = struct.unpack("<i", take(4))
            values[name] = [struct.unpack("<i", take(4))[0] for _ in range(count)]
        elif kind == "old4":
            values[name] = take(4)
    return values, offsets, pos


def build(out=DEFAULT_OUT):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    values = distinct_values()
    for fmt in FIXTURE_FORMATS:
        (out / f"system_block_{fmt:03d}.bin").write_bytes(write(values, fmt))
    lines = []
    for name, kind, since in FIELDS:
        v = values[name]
        if kind in ("ls32", "li32"):
            text = "|".join(str(x) for x in v)
        elif kind == "old4":
            continue
        else:
            text = str(v)
        lines.append(f"{name}\t{kind}\t{since}\t{text}\n")
    (out / "system_block_fields.txt").write_text("".join(lines), encoding="utf-8")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
