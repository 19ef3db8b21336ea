#!/usr/bin/env python3
"""Builds the DXA archives the C++ reader tests read: tests/fixtures/dxa/.

    python3 tools/dxa/make_reader_fixtures.py [OUT_FOLDER]

Deterministic: the same writer gives the same bytes. Writes
  - the writer's own fixture set (archives that between them take every encoder path),
    renamed writer-NAME.dxa;
  - archives of small generated trees (nested folders, Japanese names, empty files and
    folders, sizes around the Huffman, LZ and key boundaries) under every combination of the
    key, table and stage options, every name code and the LZ encoder knobs;
  - combo-base64.txt, one archive as Base64 text with its size prefix;
  - block-*.bin, single LZ streams and Huffman blocks of generated data, and one partial
    Huffman stage (head and tail coded, the middle after the block);
  - manifest.txt, tab-separated UTF-8 lines:
        archive NAME key=HEX|- nokey=0|1 code=N kb=K
        dir     PATH
        file    PATH SIZE CRC32HEX SEED|-
        block   NAME lz|huffman|stage SIZE SEED HUFFMAN_BLOCK_SIZE
    A file or block with a seed holds gen_bytes(SEED, SIZE) (the C++ test makes the same bytes).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dxa_writer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
WRITER = os.path.join(HERE, "dxa_writer.py")
DEFAULT_OUT = os.path.join(REPO, "tests", "fixtures", "dxa")

WORDS = [b"the ", b"map ", b"event ", b"\x83\x5c", b"picture ", b"\x00\x00", b"DX", b"QMTWPKSE"]


def gen_bytes(seed, size):
    """Content of a generated file: random, text-like, runs or a mix, by seed % 4."""
    x = (seed * 0x9E3779B1 + 0x7F4A7C15) & 0xFFFFFFFF or 1
    kind = seed % 4
    out = bytearray()
    while len(out) < size:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        if kind == 0:
            out.append(x & 0xFF)
        elif kind == 1:
            out += WORDS[x % 8]
        elif kind == 2:
            out += bytes([x & 0xFF]) * ((x >> 8) % 40 + 1)
        elif x & 0x100:
            out += WORDS[(x >> 9) % 8]
        else:
            out.append(x & 0xFF)
    return bytes(out[:size])


# (path, size, seed); a path ending in "/" is an empty folder.
JAPANESE_TREE = [
    ("BasicData/Game.dat", 200, 1),
    ("BasicData/DataBase.dat", 2049, 5),
    ("BasicData/空.dat", 0, 9),
    ("Map/Map001.mps", 2047, 13),
    ("Map/Map002.mps", 2048, 3),
    ("Map/深い/さらに深い/奥.txt", 700, 17),
    ("Picture/表示.png", 1025, 21),
    ("Picture/ソフト.bin", 17, 25),
    ("Picture/ａｂｃ.txt", 18, 29),
    ("Sound/a.ogg", 1, 33),
    ("Sound/MixedCase.Txt", 9, 37),
    ("Sound/noise.raw", 300, 40),
    ("Empty/", 0, 0),
    ("tiny/s2", 2, 41), ("tiny/s3", 3, 45), ("tiny/s4", 4, 49), ("tiny/s6", 6, 53),
    ("tiny/s7", 7, 57), ("tiny/s8", 8, 61), ("tiny/s10", 10, 65), ("tiny/s16", 16, 69),
    ("tiny/s17", 17, 73), ("tiny/s18", 18, 77),
    ("mid/m1024", 1024, 85), ("mid/m3073", 3073, 94),
    ("root.txt", 100, 101),
]

LATIN_TREE = [
    ("Data/Café.txt", 500, 1),
    ("Data/Über/Straße.dat", 2049, 5),
    ("Data/empty.bin", 0, 9),
    ("Data/MixedCase.Txt", 9, 13),
    ("Empty/", 0, 0),
    ("rnd.bin", 100, 16),
    ("root.txt", 7, 17),
]

CHINESE_TREE = [
    ("資料/表示.txt", 500, 1),
    ("資料/深/檔案.dat", 2049, 5),
    ("資料/空.bin", 0, 9),
    ("Empty/", 0, 0),
    ("MixedCase.Txt", 9, 13),
]

SMALL_TREE = [
    ("a/b/c.txt", 600, 1),
    ("a/表示.txt", 2049, 5),
    ("a/empty", 0, 9),
    ("x.bin", 300, 12),
    ("y.txt", 7, 13),
]

# Entries whose LZ stream is longer than 2 KB, so that with Huffman KB 1 only its ends are
# Huffman-coded; beside them an empty folder and files to read after the tables are edited.
PARTIAL_LZ_TREE = [
    ("random5000.bin", 5000, 4),
    ("mixed9000.bin", 9000, 3),
    ("Empty/", 0, 0),
    ("Full/inner.txt", 700, 17),
    ("Full/runs.bin", 3000, 2),
    ("y.txt", 7, 13),
]

NAME_TREES = {932: JAPANESE_TREE, 65001: JAPANESE_TREE, 1200: JAPANESE_TREE, 1201: JAPANESE_TREE,
              32766: JAPANESE_TREE, 32767: JAPANESE_TREE, 936: CHINESE_TREE, 949: SMALL_TREE,
              950: CHINESE_TREE, 1252: LATIN_TREE, 32764: LATIN_TREE}

STAGES = {"plain": ["--no-compress", "--no-huffman"], "lz": ["--no-huffman"],
          "huff": ["--no-compress"], "lzhuff": []}


def write_tree(folder, tree):
    for path, size, seed in tree:
        full = os.path.join(folder, *path.rstrip("/").split("/"))
        if path.endswith("/"):
            os.makedirs(full, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(gen_bytes(seed, size))


def tree_lines(tree):
    lines, folders = [], set()
    for path, size, seed in tree:
        parts = path.rstrip("/").split("/")
        stop = len(parts) if path.endswith("/") else len(parts) - 1
        for i in range(1, stop + 1):
            folders.add("/".join(parts[:i]))
        if not path.endswith("/"):
            data = gen_bytes(seed, size)
            lines.append("file\t%s\t%d\t%08x\t%d" % (path, size, zlib.crc32(data), seed))
    return ["dir\t%s" % f for f in sorted(folders)] + lines


def folder_lines(folder):
    lines = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        rel = os.path.relpath(root, folder).replace(os.sep, "/")
        if rel != ".":
            lines.append("dir\t%s" % rel)
        for name in sorted(files):
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            path = name if rel == "." else rel + "/" + name
            lines.append("file\t%s\t%d\t%08x\t-" % (path, len(data), zlib.crc32(data)))
    return lines


def archive_line(name, key, no_key, code, kb):
    key_field = "-" if key is None else key.encode("utf-8").hex()
    return "archive\t%s\tkey=%s\tnokey=%d\tcode=%d\tkb=%d" % (name, key_field, 1 if no_key else 0, code, kb)


def run_writer(out, source, options):
    subprocess.run([sys.executable, WRITER, out, source, "--fixed-times"] + options, check=True,
                   stdout=subprocess.DEVNULL)


def combos():
    """(name, tree, key, no_key, code, kb, writer options)."""
    out = []
    for no_key in (False, True):
        for table in ("c", "u"):
            for stage, stage_options in STAGES.items():
                options = list(stage_options) + ["--huffman-kb", "1"]
                if table == "u":
                    options.append("--uncompressed-table")
                if no_key:
                    options.append("--no-key")
                if stage != "plain" and (table == "u") == no_key:
                    options.append("--always-compress")
                # The table flag concerns only the tables: a small tree does.
                tree = JAPANESE_TREE if table == "c" else SMALL_TREE
                out.append(("combo-%s-%s-%s" % ("nokey" if no_key else "key", table, stage), tree, None, no_key,
                            932, 1, options))
    out.append(("partial-lz-u", PARTIAL_LZ_TREE, None, False, 932, 1,
                ["--uncompressed-table", "--huffman-kb", "1", "--always-compress"]))
    for kb, flag in ((0, ["--huffman-kb", "0"]), (2, ["--huffman-kb", "2"]), (255, ["--huffman-whole"])):
        out.append(("kb%d" % kb, JAPANESE_TREE, "kb", False, 932, kb, ["--key", "kb", "--always-compress"] + flag))
    for code, tree in NAME_TREES.items():
        if code == 932:
            continue
        out.append(("code%d" % code, tree, "名前", False, code, 1, ["--key", "名前", "--name-code", str(code),
                                                                   "--huffman-kb", "1"]))
    knobs = [("escape0", ["--escape", "0"]), ("escape255", ["--escape", "255"]),
             ("force-repeat", ["--lz-mode", "force-repeat"]), ("literal-only", ["--lz-mode", "literal-only"]),
             ("kind300", ["--kind", "300"]),
             ("per-file", ["--store", "tiny/*", "--no-compress-for", "mid/*", "--no-huffman-for", "Map/*"])]
    for name, options in knobs:
        out.append((name, SMALL_TREE, None, False, 932, 1, ["--huffman-kb", "1", "--always-compress"] + options))
    for name, key in (("key3", "abc"), ("key100", "K" * 37 + "鍵" * 21), ("key-utf8", "ゲーム鍵")):
        out.append((name, SMALL_TREE, key, False, 932, 1, ["--key", key, "--huffman-kb", "1"]))
    return out


# (name, kind, size, seed, LZ options)
BLOCKS = [
    ("huffman-empty", "huffman", 0, 1, {}), ("huffman-one", "huffman", 1, 5, {}),
    ("huffman-17", "huffman", 17, 1, {}), ("huffman-18", "huffman", 18, 1, {}),
    ("huffman-runs", "huffman", 1000, 2, {}), ("huffman-random", "huffman", 5000, 4, {}),
    ("huffman-text", "huffman", 20000, 1, {}),
    ("lz-random", "lz", 3000, 4, {}), ("lz-text", "lz", 20000, 1, {}), ("lz-runs", "lz", 5000, 2, {}),
    ("lz-repeat", "lz", 4000, 3, {"mode": "force-repeat"}), ("lz-escape0", "lz", 2000, 7, {"escape": 0}),
    ("lz-empty", "lz", 0, 1, {}),
    ("stage-k1-5000", "stage", 5000, 1, {}),
]


def write_blocks(out):
    lines = []
    for name, kind, size, seed, options in BLOCKS:
        data = gen_bytes(seed, size)
        huffman_size = 0
        if kind == "lz":
            block = dxa_writer.lz_encode(data, **options)
        elif kind == "huffman":
            block = dxa_writer.huffman_encode(data)
        else:
            # Huffman KB 1: the first and last 1024 bytes are coded together.
            block = dxa_writer.huffman_encode(data[:1024] + data[-1024:])
            huffman_size = len(block)
            block += data[1024:-1024]
        with open(os.path.join(out, "block-%s.bin" % name), "wb") as f:
            f.write(block)
        lines.append("block\tblock-%s.bin\t%s\t%d\t%d\t%d" % (name, kind, size, seed, huffman_size))
    return lines


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    manifest = []
    with tempfile.TemporaryDirectory() as work:
        writer_set = os.path.join(work, "writer")
        subprocess.run([sys.executable, WRITER, "--fixtures", writer_set], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(writer_set, "manifest.json"), encoding="utf-8") as f:
            for item in json.load(f):
                name = "writer-%s.dxa" % item["name"]
                shutil.copyfile(os.path.join(writer_set, item["name"] + ".dxa"), os.path.join(out, name))
                key = bytes.fromhex(item["key"]).decode("utf-8") if item["key"] is not None else None
                manifest.append(archive_line(name, key, item["no_key"], item["name_code"], item["huffman_kb"]))
                manifest += folder_lines(os.path.join(writer_set, item["name"]))

        for name, tree, key, no_key, code, kb, options in combos():
            source = os.path.join(work, name)
            write_tree(source, tree)
            archive = os.path.join(out, name + ".dxa")
            extra = []
            if name == "key3":
                extra = ["--base64", os.path.join(out, "combo-base64.txt")]
            run_writer(archive, source, options + extra)
            manifest.append(archive_line(name + ".dxa", key, no_key, code, kb))
            manifest += tree_lines(tree)

    manifest += write_blocks(out)
    with open(os.path.join(out, "manifest.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
