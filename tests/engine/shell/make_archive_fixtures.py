"""Writes tests/engine/shell/fixtures: archives of each kind packed by tools/dxa, the keys and XOR
results that the archive writer and Python's zlib give for a few key texts, and encrypted archive
images with the bytes they must have once every file and the stored tables are XOR-decoded."""

import random
import shutil
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[2] / "tools" / "dxa"))
import dxa_writer  # noqa: E402

OUT = HERE / "fixtures"
ENTRIES = [("Data/a.txt", b"hello archive"), ("Data/Sub/b.bin", bytes(range(200)))]


def archive(kind):
    data, _ = dxa_writer.build_archive(ENTRIES, dxa_writer.ArchiveOptions(flags_high=kind))
    return bytearray(data)


def zlib_key(text):
    if len(text) < 4:
        text = text + b"QMTWPKSE"
    even = zlib.crc32(text[0::2]) & 0xFFFFFFFF
    odd = zlib.crc32(text[1::2]) & 0xFFFFFFFF
    return even.to_bytes(4, "little") + odd.to_bytes(4, "little")[:3]


KEY = b"secret"
BUILT_IN_TEXT = b"opened with the built-in key text of its kind. " * 4
KEY_TEXT_LIMIT = 2040  # the player keeps a file key text within this many bytes


def image_entries(rng):
    return [
        ("Data/BasicData/Game.dat", bytes(rng.randrange(4) for _ in range(3000))),
        ("Data/BasicData/Empty.dat", b""),
        ("Data/Map/Map001.mps", bytes(rng.randrange(256) for _ in range(500)), {"compress": False, "huffman": False}),
        ("Data/Map/Sub/deep.txt", b"nested folders each add their name to the key" * 20),
        ("top.bin", bytes(range(256)) * 3, {"compress": False}),
    ]


def long_name_entries():
    return [("d" * 1500 + "/" + "f" * 1000 + ".bin", b"long path" * 30, {"compress": False, "huffman": False})]


def read_name(table, offset):
    units = struct.unpack_from("<H", table, offset)[0]
    upper = table[offset + 4:offset + 4 + 4 * units]
    return upper.split(b"\0")[0]


def files_of(table, file_table, dir_table, dir_offset=0, names=()):
    """(upper names innermost first, data offset, data size, stored size) of every file."""
    _, _, count, first = struct.unpack_from("<QQQQ", table, dir_table + dir_offset)
    for i in range(count):
        entry = struct.unpack_from("<QQQQQQQQQ", table, file_table + first + 72 * i)
        name_offset, attributes, data_offset, size, lz_size, huffman_size = (entry[0], entry[1], entry[5],
                                                                             entry[6], entry[7], entry[8])
        upper = (read_name(table, name_offset),) + names
        if attributes & 0x10:
            yield from files_of(table, file_table, dir_table, data_offset, upper)
        elif size:
            stored = huffman_size if huffman_size != dxa_writer.NOT_CODED else (
                lz_size if lz_size != dxa_writer.NOT_CODED else size)
            yield upper, data_offset, size, stored


def decoded_image(entries, table_compressed):
    """The encrypted archive and what it becomes once its files and stored tables are decoded."""
    options = dxa_writer.ArchiveOptions(key=KEY, table_compressed=table_compressed, huffman_kb=1)
    image, _ = dxa_writer.build_archive(entries, options)
    plain_tables, _ = dxa_writer.build_archive(entries, dataclass_replace(options, table_compressed=False))
    header = struct.unpack_from("<HHIQQQQII", plain_tables)
    table_size, data_start, table_start, file_table, dir_table = header[2], header[3], header[4], header[5], header[6]
    table = dxa_writer.xor_with_key(plain_tables[table_start:table_start + table_size], dxa_writer.make_key(KEY), 0)
    decoded = bytearray(image)
    key_texts = []
    for upper, offset, size, stored in files_of(table, file_table, dir_table):
        text = dxa_writer.file_key_string(KEY, upper)[:KEY_TEXT_LIMIT]
        key_texts.append(text)
        start = data_start + offset
        decoded[start:start + stored] = dxa_writer.xor_with_key(image[start:start + stored],
                                                                dxa_writer.make_key(text, len(text)), size)
    stored_table = len(image) - table_start if table_compressed else table_size
    decoded[table_start:table_start + stored_table] = dxa_writer.xor_with_key(
        image[table_start:table_start + stored_table], dxa_writer.make_key(KEY), 0)
    return image, bytes(decoded), key_texts


def dataclass_replace(options, **changes):
    import dataclasses
    return dataclasses.replace(options, **changes)


def write_images(rng, out):
    # The writer refuses file key texts longer than the player keeps; the long-name image is
    # written anyway, to show the player cutting the text instead of running past its buffer.
    dxa_writer.MAX_FILE_KEY_STRING = 1 << 20
    for name, entries, compressed in (("image_packed", image_entries(rng), True),
                                      ("image_plain_tables", image_entries(rng), False),
                                      ("image_long_names", long_name_entries(), False)):
        image, decoded, key_texts = decoded_image(entries, compressed)
        (out / f"{name}.zorv").write_bytes(image)
        (out / f"{name}_decoded.zorv").write_bytes(decoded)
        (out / f"{name}_first_key_text.bin").write_bytes(key_texts[0])


def build(out=OUT):
    if out.exists():
        shutil.rmtree(out)
    out.mkdir()
    (out / "kind0.zorv").write_bytes(archive(0))
    (out / "kind300.zorv").write_bytes(archive(300))
    (out / "kind7.zorv").write_bytes(archive(7))
    old = archive(0)
    old[2:4] = (7).to_bytes(2, "little")
    (out / "version7.zorv").write_bytes(old)
    (out / "notdxa.zorv").write_bytes(b"DZ" + bytes(archive(0)[2:]))
    (out / "short10.zorv").write_bytes(b"DX\x07\x00abcdef")
    # Packed with the player's built-in key text of each kind, one file stored as it is.
    for kind in (0, 300):
        built_in, _ = dxa_writer.build_archive(
            [("Data/keyed.txt", BUILT_IN_TEXT, {"compress": False, "huffman": False})],
            dxa_writer.ArchiveOptions(key=dxa_writer.built_in_key_text(kind), flags_high=kind))
        (out / f"builtin{kind}.zorv").write_bytes(built_in)
    nokey, _ = dxa_writer.build_archive(ENTRIES, dxa_writer.ArchiveOptions(no_key=True))
    (out / "nokey.zorv").write_bytes(nokey)

    rng = random.Random(48)
    texts = {"empty": b"", "abc": b"abc", "len63": bytes(rng.randrange(33, 127) for _ in range(63)),
             "len2000": bytes(rng.randrange(33, 127) for _ in range(2000))}
    lines = []
    for name, text in texts.items():
        key = dxa_writer.make_key(text, len(text))
        assert key == zlib_key(text), name
        if len(text) <= 63:
            assert key == dxa_writer.archive_key(text if text else None), name
        (out / f"key_{name}.txt").write_bytes(text)
        lines.append(f"{name} {key.hex()}")
    (out / "keys.txt").write_text("\n".join(lines) + "\n")

    data = bytes(rng.randrange(256) for _ in range(1000))
    key = dxa_writer.make_key(texts["len63"], 63)
    (out / "xor_in.bin").write_bytes(data)
    (out / "xor_out_at_5.bin").write_bytes(dxa_writer.xor_with_key(data, key, 5))
    write_images(rng, out)


if __name__ == "__main__":
    build()
