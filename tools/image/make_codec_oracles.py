#!/usr/bin/env python3
"""Writes the JPEG and TIFF reference decodes of the image reader tests.

For every JPEG of libjpeg 9's test images and every TIFF of libtiff's, plus the derived files
this script makes beside the fixtures, the manifest records what the reference tools decode:
- JPEG: libjpeg 9's own `djpeg -pnm` (the PPM or PGM samples, red, green, blue or grey), the one
  the set-up builds from the library's source (the cache root's deps/native/bin);
- TIFF: `tiff2rgba -c none`, its RGBA samples top row first;
as "<origin> <file> <width> <height> <channels> <crc32 of the samples>", or "<origin> <file>
refused" / "tiled" when the reference refuses the file or it is tiled (the readers refuse those).
The origin is "testdata" (the libraries' sets under GAME_TESTDATA_DIR) or "fixture" (the files
made here, under tests/fixtures/image/).

Derived files:
- jpeg/testorig-cut.jpg: testorig.jpg cut inside its scan data;
- jpeg/testorig-12bit.jpg: testorig.jpg whose frame header claims 12-bit samples;
- jpeg/testimg-grey.jpg, jpeg/testimg-q75.jpg, jpeg/testimg-ari.jpg: libjpeg 9's cjpeg -grayscale,
  -quality 75 and -arithmetic of testimg.ppm;
- jpeg/cmyk.jpg: a CMYK JPEG written by PIL;
- tiff/<name>-r1.tiff, -r2.tiff: `tiffcp -r 1` / `-r 2` copies; tiff/<name>-rps-max.tiff: RowsPerStrip
  patched to 0xFFFFFFFF.

Usage: make_codec_oracles.py [FIXTURE_FOLDER]   (default tests/fixtures/image; needs GAME_TESTDATA_DIR)
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    from PIL import Image
except ImportError:  # the system interpreter carries PIL
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_FIXTURES = os.path.join(ROOT, "tests", "fixtures", "image")
COPIED_TIFFS = ("rgb-3c-8b.tiff", "palette-1c-8b.tiff", "minisblack-1c-16b.tiff")


def testdata():
    folder = os.environ.get("GAME_TESTDATA_DIR")
    if not folder:
        sys.exit("GAME_TESTDATA_DIR is not set (the cache root's deps/testdata)")
    return folder


def jpeg_tool(name):
    """libjpeg 9's tool NAME as the set-up builds it beside the test images."""
    path = os.path.join(os.path.dirname(testdata()), "native", "bin", name)
    if not os.access(path, os.X_OK):
        sys.exit("%s is missing: tools/setup.sh builds it" % path)
    return path


def crc(data):
    return "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)


def pnm_samples(data):
    """(width, height, channels, samples) of a binary P5/P6 file with maxval 255."""
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    width, height, maxval = fields
    assert maxval == 255
    channels = 3 if data[:2] == b"P6" else 1
    return width, height, channels, data[at + 1:at + 1 + width * height * channels]


def jpeg_line(origin, folder, name):
    # A cut file makes djpeg warn (exit status 2) and still write the image it decoded.
    result = subprocess.run([jpeg_tool("djpeg"), "-pnm", os.path.join(folder, name)], capture_output=True)
    if result.returncode not in (0, 2) or not result.stdout:
        return "%s %s refused" % (origin, name)
    width, height, channels, samples = pnm_samples(result.stdout)
    return "%s %s %d %d %d %s" % (origin, name, width, height, channels, crc(samples))


def is_tiled(path):
    info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    first = info.stdout.split("TIFF Directory")[1] if "TIFF Directory" in info.stdout else info.stdout
    first = first.split("TIFF Directory")[0]
    return "Tile Width" in first


def tiff_line(origin, folder, name):
    path = os.path.join(folder, name)
    if is_tiled(path):
        return "%s %s tiled" % (origin, name)
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "rgba.tif")
        result = subprocess.run(["tiff2rgba", "-c", "none", path, out], capture_output=True)
        if result.returncode != 0 or not os.path.exists(out):
            return "%s %s refused" % (origin, name)
        with open(out, "rb") as f:
            width, height, samples = plain_rgba_samples(f.read())
        return "%s %s %d %d 4 %s" % (origin, name, width, height, crc(samples))


def plain_rgba_samples(data):
    """(width, height, samples) of tiff2rgba's uncompressed RGBA strips, read as stored: its alpha
    is associated, and a library that loads it would undo the premultiplication."""
    order = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(order + "I", data[4:8])[0]
    count = struct.unpack(order + "H", data[ifd:ifd + 2])[0]
    fields = {}
    for k in range(count):
        entry = ifd + 2 + 12 * k
        tag, kind, number = struct.unpack(order + "HHI", data[entry:entry + 8])
        size = {3: 2, 4: 4}.get(kind)
        if size is None:
            continue
        at = entry + 8 if size * number <= 4 else struct.unpack(order + "I", data[entry + 8:entry + 12])[0]
        code = order + ("H" if size == 2 else "I") * number
        fields[tag] = struct.unpack(code, data[at:at + size * number])
    width, height = fields[256][0], fields[257][0]
    assert fields.get(259, (1,))[0] == 1 and fields[277][0] == 4
    samples = b"".join(data[o:o + n] for o, n in zip(fields[273], fields[279]))
    return width, height, samples[:width * height * 4]


def patch_rows_per_strip(data, value):
    """The file with its first directory's RowsPerStrip (tag 278, LONG or SHORT) set to value."""
    order = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(order + "I", data[4:8])[0]
    count = struct.unpack(order + "H", data[ifd:ifd + 2])[0]
    out = bytearray(data)
    for k in range(count):
        entry = ifd + 2 + 12 * k
        tag, kind = struct.unpack(order + "HH", data[entry:entry + 4])
        if tag == 278:
            out[entry + 2:entry + 12] = struct.pack(order + "HII", 4, 1, value)
            return bytes(out)
    raise ValueError("no RowsPerStrip tag")


def with_sample_precision(data, bits):
    """The JPEG with the sample precision of its first frame header (SOF0 to SOF15, not DHT, JPG
    or DAC) set to bits."""
    at = 2
    while at + 4 <= len(data):
        assert data[at] == 0xFF
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return data[:at + 4] + bytes([bits]) + data[at + 5:]
        at += 2 + length
    raise ValueError("no frame header")


def make_derived(fixtures, data):
    jpeg_out = os.path.join(fixtures, "jpeg")
    tiff_out = os.path.join(fixtures, "tiff")
    os.makedirs(jpeg_out, exist_ok=True)
    os.makedirs(tiff_out, exist_ok=True)
    with open(os.path.join(data, "jpeg", "testorig.jpg"), "rb") as f:
        original = f.read()
    with open(os.path.join(jpeg_out, "testorig-cut.jpg"), "wb") as f:
        f.write(original[:len(original) * 3 // 5])
    with open(os.path.join(jpeg_out, "testorig-12bit.jpg"), "wb") as f:
        f.write(with_sample_precision(original, 12))
    ppm = os.path.join(data, "jpeg", "testimg.ppm")
    for name, options in (("testimg-grey.jpg", ["-grayscale"]), ("testimg-q75.jpg", ["-quality", "75"]),
                          ("testimg-ari.jpg", ["-arithmetic"])):
        subprocess.run([jpeg_tool("cjpeg"), *options, "-outfile", os.path.join(jpeg_out, name), ppm], check=True)
    cmyk = Image.new("CMYK", (23, 17))
    cmyk.putdata([((x * 11) & 255, (y * 15) & 255, (x * y * 3) & 255, 255 - x * 5 - y * 3)
                  for y in range(17) for x in range(23)])
    cmyk.save(os.path.join(jpeg_out, "cmyk.jpg"), quality=95)
    for name in COPIED_TIFFS:
        base = name[:-len(".tiff")]
        source = os.path.join(data, "tiff", name)
        for rows in (1, 2):
            subprocess.run(["tiffcp", "-r", str(rows), source, os.path.join(tiff_out, "%s-r%d.tiff" % (base, rows))],
                           check=True)
        with open(source, "rb") as f:
            patched = patch_rows_per_strip(f.read(), 0xFFFFFFFF)
        with open(os.path.join(tiff_out, base + "-rps-max.tiff"), "wb") as f:
            f.write(patched)


def manifest(fixtures, data):
    lines = ["# origin file width height channels crc32 (or refused / tiled); made by tools/image/make_codec_oracles.py"]
    for origin, folder in (("testdata", os.path.join(data, "jpeg")), ("fixture", os.path.join(fixtures, "jpeg"))):
        for name in sorted(os.listdir(folder)):
            # The CMYK file is checked against the fold of libjpeg's own components instead: djpeg
            # folds CMYK to RGB with rounding, the reader rounds down.
            if name.lower().endswith(".jpg") and name != "cmyk.jpg":
                lines.append("jpeg " + jpeg_line(origin, folder, name))
    for origin, folder in (("testdata", os.path.join(data, "tiff")), ("fixture", os.path.join(fixtures, "tiff"))):
        for name in sorted(os.listdir(folder)):
            if name.lower().endswith((".tif", ".tiff")):
                lines.append("tiff " + tiff_line(origin, folder, name))
    return "\n".join(lines) + "\n"


def main():
    fixtures = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_FIXTURES
    data = testdata()
    make_derived(fixtures, data)
    with open(os.path.join(fixtures, "codec_oracles.txt"), "w", newline="\n") as f:
        f.write(manifest(fixtures, data))


if __name__ == "__main__":
    main()
