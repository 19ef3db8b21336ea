"""`BasicData/TileSetData.dat`: all tilesets of a game."""

from .datafile import as_int, build_data_file, counted_bytes, i32, string, u8

# Version number -> (version byte, image slots stored).
TILESET_VERSIONS = {1: (0xCF, 8), 2: (0xD0, 8), 3: (0xD1, 16), 4: (0xD2, 32)}
TILESET_CLOSING_BYTE = 0xCF
TILESET_SEPARATOR = 0xFF
TILESET_GAP_BYTE = 0x00


def tileset_record(tileset, version, utf8):
    """Name, image names, separator, tags, one unread byte, attributes.

    Tags and attributes default to what a new tileset holds for the
    version's slots: tags 0, 1, 2, ... and attributes 0.
    """
    slots = TILESET_VERSIONS[version][1]
    images = list(tileset.get("images", []))
    if len(images) > slots:
        raise ValueError("version %d stores %d image names" % (version, slots))
    images += [""] * (slots - len(images))
    tags = tileset.get("tags", list(range(slots)))
    attributes = tileset.get("attributes", [0] * slots)
    if version == 1:
        attribute_data = counted_bytes(attributes)
    else:
        attribute_data = i32(len(attributes)) + b"".join(i32(a) for a in attributes)
    return (string(tileset.get("name", ""), utf8)
            + b"".join(string(image, utf8) for image in images)
            + u8(tileset.get("separator", TILESET_SEPARATOR))
            + counted_bytes(tags)
            + u8(tileset.get("gap_byte", TILESET_GAP_BYTE))
            + attribute_data)


def build_tileset_file(description):
    """The bytes of the tileset file; "version" is 1 to 4 (default 4) and
    "version_byte" may replace the stored byte."""
    utf8 = description.get("utf8", True)
    version = as_int(description.get("version", 4))
    if version not in TILESET_VERSIONS:
        raise ValueError("tileset file versions are 1 to 4")
    tilesets = description.get("tilesets", [])
    body = (u8(description.get("version_byte", TILESET_VERSIONS[version][0]))
            + i32(description.get("count", len(tilesets)))
            + b"".join(tileset_record(t, version, utf8) for t in tilesets)
            + u8(description.get("closing_byte", TILESET_CLOSING_BYTE)))
    return build_data_file("tilesets", body, description)
