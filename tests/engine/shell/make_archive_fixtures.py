"""Writes tests/engine/shell/fixtures: archives of each kind packed by tools/dxa, and the keys
and XOR results that the archive writer and Python's zlib give for a few key texts."""

import random
import shutil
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


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    OUT.mkdir()
    (OUT / "kind0.zorv").write_bytes(archive(0))
    (OUT / "kind300.zorv").write_bytes(archive(300))
    (OUT / "kind7.zorv").write_bytes(archive(7))
    old = archive(0)
    old[2:4] = (7).to_bytes(2, "little")
    (OUT / "version7.zorv").write_bytes(old)
    (OUT / "notdxa.zorv").write_bytes(b"DZ" + bytes(archive(0)[2:]))
    (OUT / "short10.zorv").write_bytes(b"DX\x07\x00abcdef")

    rng = random.Random(48)
    texts = {"empty": b"", "abc": b"abc", "len63": bytes(rng.randrange(33, 127) for _ in range(63)),
             "len2000": bytes(rng.randrange(33, 127) for _ in range(2000))}
    lines = []
    for name, text in texts.items():
        key = dxa_writer.make_key(text, len(text))
        assert key == zlib_key(text), name
        if len(text) <= 63:
            assert key == dxa_writer.archive_key(text if text else None), name
        (OUT / f"key_{name}.txt").write_bytes(text)
        lines.append(f"{name} {key.hex()}")
    (OUT / "keys.txt").write_text("\n".join(lines) + "\n")

    data = bytes(rng.randrange(256) for _ in range(1000))
    key = dxa_writer.make_key(texts["len63"], 63)
    (OUT / "xor_in.bin").write_bytes(data)
    (OUT / "xor_out_at_5.bin").write_bytes(dxa_writer.xor_with_key(data, key, 5))


if __name__ == "__main__":
    main()
