"""Writes and reads font data images ("FNTF"), the library's packed fonts.

    import fontdata
    image = fontdata.write(description)
    description = fontdata.read(image)

A description is a dict:
    version      0 or 1 (version 0 has no kerning pairs and no reserved metrics)
    face         face name (up to 127 UTF-16 units)
    metrics      dict: thickness, size, height, size_adjust, italic, max_width, char_set,
                 code_page (0xFFFF = none), ascent
    format       glyph bitmaps: 0 = 1 bit, 1 = 4 bits, 2 = 8 bits a pixel
    glyphs       list of dicts: code, draw_x, top, advance, pixels (rows of values: 0/1, 0-15
                 or 0-255 by format; an empty list for a glyph without bitmap), packed (bool),
                 pitch (optional, at least the row's bytes)
    kerning      list of (first, second, amount); written sorted

The header behind the first 24 bytes and every packed bitmap use the archive LZ format
(tools/dxa/dxa_writer.lz_encode). The reader checks everything it reads and raises ValueError.
Run: python3 tools/fontdata/fontdata.py description.json out.fntf
"""

import json
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "dxa"))
import dxa_decode  # noqa: E402
import dxa_writer  # noqa: E402

MAGIC = b"FNTF"
RECORDS_OFFSET = 412
METRICS_OFFSET = 280
FORMAT_OFFSET = 344
VERSION0_GAP_OFFSET = 300
VERSION0_GAP = 44
RECORD = struct.Struct("<IBBhhhHHII8x")
KERNING = struct.Struct("<IIiI")
METRICS = struct.Struct("<HHHHBBHHHhHI40x")


def min_pitch(fmt, width):
    return (width + 7) // 8 if fmt == 0 else (width + 1) // 2 if fmt == 1 else width


def pack_rows(fmt, pixels, pitch):
    out = bytearray()
    for row in pixels:
        line = bytearray(pitch)
        for x, value in enumerate(row):
            if fmt == 0:
                if value:
                    line[x // 8] |= 0x80 >> (x % 8)
            elif fmt == 1:
                line[x // 2] |= (value & 15) << (0 if x & 1 else 4)
            else:
                line[x] = value & 255
        out += line
    return bytes(out)


def write(description):
    version = description.get("version", 1)
    if version not in (0, 1):
        raise ValueError("version must be 0 or 1")
    fmt = description.get("format", 0)
    kerning = sorted(tuple(k) for k in description.get("kerning", []))
    if version == 0 and kerning:
        raise ValueError("version 0 carries no kerning pairs")
    m = description["metrics"]
    face = description.get("face", "").encode("utf-16-le")[:254]
    records, bitmaps = bytearray(), bytearray()
    decode_size = 0
    extra = 0
    for glyph in description.get("glyphs", []):
        pixels = glyph.get("pixels", [])
        height = len(pixels)
        width = max((len(row) for row in pixels), default=0)
        pitch = glyph.get("pitch", min_pitch(fmt, width)) if height else 0
        data = pack_rows(fmt, pixels, pitch) if height else b""
        packed = bool(glyph.get("packed")) and height > 0
        if packed:
            decode_size = max(decode_size, len(data))
            data = dxa_writer.lz_encode(data)
        offset = len(bitmaps)
        bitmaps += data
        if glyph["code"] > 0xFFFF:
            extra += 1
        records += RECORD.pack(glyph["code"], 1 if packed else 0, 0, glyph.get("draw_x", 0), glyph.get("top", 0),
                               glyph.get("advance", width), width, height, offset, pitch)
    metrics = METRICS.pack(m.get("thickness", 0), m["size"], m["height"], m.get("size_adjust", 0),
                           1 if m.get("italic") else 0, 0, m["max_width"], m.get("char_set", 1),
                           m.get("code_page", 0xFFFF), m.get("ascent", 0), 0, len(kerning))
    header = bytearray(face.ljust(256, b"\0")) + metrics + bytes([fmt]) + bytes(67)
    if version == 0:
        del header[VERSION0_GAP_OFFSET - 24:VERSION0_GAP_OFFSET - 24 + VERSION0_GAP]
    header += records
    for first, second, amount in kerning:
        header += KERNING.pack(first, second, amount, 0)
    packed_header = dxa_writer.lz_encode(bytes(header))
    count = len(description.get("glyphs", []))
    bitmap_offset = 24 + len(packed_header)
    head = MAGIC + struct.pack("<IIIII", version, bitmap_offset, decode_size, count, extra)
    return head + packed_header + bytes(bitmaps)


def _lz(data, where):
    try:
        out = dxa_decode.lz_decode(data)
    except Exception as error:  # the decoder's own faults become the reader's
        raise ValueError("%s: broken LZ stream (%s)" % (where, error))
    return bytes(out)


def read(image):
    image = bytes(image)
    if len(image) < 33 or image[:4] != MAGIC:
        raise ValueError("not a font data image")
    version, bitmap_offset, decode_size, count, extra = struct.unpack_from("<IIIII", image, 4)
    if version > 1:
        raise ValueError("version %d" % version)
    unpacked, packed = struct.unpack_from("<II", image, 24)
    if packed > len(image) - 24 or bitmap_offset > len(image):
        raise ValueError("sizes beyond the image")
    header = bytearray(image[:24]) + _lz(image[24:24 + packed], "header")
    if len(header) - 24 != unpacked:
        raise ValueError("header size")
    if version == 0:
        header[VERSION0_GAP_OFFSET:VERSION0_GAP_OFFSET] = bytes(VERSION0_GAP)
    if len(header) < RECORDS_OFFSET + 32 * count:
        raise ValueError("records beyond the header")
    fields = METRICS.unpack_from(header, METRICS_OFFSET)
    names = ("thickness", "size", "height", "size_adjust", "italic", "unused", "max_width", "char_set",
             "code_page", "ascent", "unused2", "kerning_count")
    metrics = dict(zip(names, fields))
    fmt = header[FORMAT_OFFSET]
    if fmt > 2:
        raise ValueError("format %d" % fmt)
    kerning_count = metrics.pop("kerning_count")
    metrics.pop("unused")
    metrics.pop("unused2")
    metrics["italic"] = bool(metrics["italic"])
    end = RECORDS_OFFSET + 32 * count
    if end + 16 * kerning_count > len(header):
        raise ValueError("kerning beyond the header")
    bitmaps = image[bitmap_offset:]
    glyphs, above = [], 0
    for i in range(count):
        code, is_packed, _, draw_x, top, advance, width, height, offset, pitch = RECORD.unpack_from(
            header, RECORDS_OFFSET + 32 * i)
        above += code > 0xFFFF
        pixels = []
        if width and height:
            if pitch < min_pitch(fmt, width):
                raise ValueError("pitch of U+%04X" % code)
            if is_packed:
                data = _lz(bitmaps[offset:], "U+%04X" % code)
                if len(data) > decode_size:
                    raise ValueError("U+%04X exceeds the decode buffer" % code)
            else:
                data = bitmaps[offset:offset + pitch * height]
            if len(data) < pitch * height:
                raise ValueError("bitmap of U+%04X" % code)
            for y in range(height):
                line = data[y * pitch:(y + 1) * pitch]
                if fmt == 0:
                    pixels.append([(line[x // 8] >> (7 - x % 8)) & 1 for x in range(width)])
                elif fmt == 1:
                    pixels.append([(line[x // 2] >> (0 if x & 1 else 4)) & 15 for x in range(width)])
                else:
                    pixels.append(list(line[:width]))
        glyph = {"code": code, "draw_x": draw_x, "top": top, "advance": advance, "pixels": pixels,
                 "packed": bool(is_packed)}
        if width and height and pitch != min_pitch(fmt, width):
            glyph["pitch"] = pitch
        glyphs.append(glyph)
    if above != extra:
        raise ValueError("count of records above U+FFFF")
    kerning = [list(KERNING.unpack_from(header, end + 16 * i)[:3]) for i in range(kerning_count)]
    face = bytes(header[24:280]).decode("utf-16-le").split("\0")[0]
    return {"version": version, "face": face, "metrics": metrics, "format": fmt, "glyphs": glyphs,
            "kerning": kerning}


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 2:
        print(__doc__)
        return 2
    description = json.loads(Path(argv[0]).read_text(encoding="utf-8"))
    Path(argv[1]).write_bytes(write(description))
    return 0


if __name__ == "__main__":
    sys.exit(main())
