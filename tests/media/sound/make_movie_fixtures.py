#!/usr/bin/env python3
"""Writes the movie fixtures and, beside each, what an independent decoder (ffmpeg) makes of it:

    /usr/bin/python3 tests/media/sound/make_movie_fixtures.py [OUT_FOLDER]   (default tests/fixtures/movie)

Movies are ffmpeg's test patterns encoded with libtheora (keyframe every 12 frames, so seeks
land between keyframes) and, for the sound track, a sine through libvorbis. Oracles:
NAME.planes.fnv  one line per frame: the FNV-1a 64-bit hash (hex) of the frame's Y plane, then
                 its U and V planes interleaved (U first), as ffmpeg's rawvideo gives them;
NAME.fN.bgr0     ffmpeg's own RGB conversion of frame N (B, G, R, 0 per pixel).
movie_archive.dxa  small_100x60.ogv as a member of a DXA archive (default key, compressed).
Everything that would vary between runs is pinned (bit-exact flags, fixed serial numbers).
"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tools", "dxa"))

import dxa_writer  # noqa: E402

DEFAULT_OUT = os.path.join(ROOT, "tests", "fixtures", "movie")
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin"]
BITEXACT = ["-fflags", "+bitexact", "-flags", "+bitexact", "-map_metadata", "-1"]

# name, size, rate, frames, pixel format, sound, frames whose RGB conversion is kept
MOVIES = [
    ("av_320x240.ogv", "320x240", "30", 60, "yuv420p", True, (0, 37)),
    ("small_100x60.ogv", "100x60", "30", 30, "yuv420p", False, (0, 13, 29)),
    ("yuv422_64x48.ogv", "64x48", "30", 20, "yuv422p", False, (0, 7)),
    ("yuv444_64x48.ogv", "64x48", "30", 20, "yuv444p", False, (0, 7)),
    ("bench_1280x720.ogv", "1280x720", "30", 30, "yuv420p", False, ()),  # for bench/media/sound
    ("bench_640x480.ogv", "640x480", "30", 60, "yuv420p", False, ()),  # for bench/media/graphics
    ("ntsc_64x48.ogv", "64x48", "2997/100", 40, "yuv420p", False, ()),
]


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def planes_of(path, width, height, pixel_format):
    raw = subprocess.run(FFMPEG + ["-i", path, "-f", "rawvideo", "-pix_fmt", pixel_format, "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    cw = (width + 1) // 2 if pixel_format in ("yuv420p", "yuv422p") else width
    ch = (height + 1) // 2 if pixel_format == "yuv420p" else height
    frame_bytes = width * height + 2 * cw * ch
    lines = []
    for start in range(0, len(raw) - frame_bytes + 1, frame_bytes):
        y = raw[start:start + width * height]
        u = raw[start + width * height:start + width * height + cw * ch]
        v = raw[start + width * height + cw * ch:start + frame_bytes]
        uv = bytes(b for pair in zip(u, v) for b in pair)
        lines.append("%016x" % fnv1a(y + uv))
    return lines


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    os.makedirs(out, exist_ok=True)
    for name, size, rate, frames, pixel_format, sound, rgb_frames in MOVIES:
        path = os.path.join(out, name)
        command = FFMPEG + ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%s" % (size, rate)]
        if sound:
            command += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"]
        command += ["-frames:v", str(frames), "-pix_fmt", pixel_format, "-c:v", "libtheora", "-q:v", "6",
                    "-g", "12"]
        if sound:
            command += ["-c:a", "libvorbis", "-q:a", "2", "-ac", "2", "-t", "%f" % (frames / 30.0)]
        command += BITEXACT + ["-serial_offset", "1000", path]
        subprocess.run(command, check=True)
        width, height = (int(v) for v in size.split("x"))
        with open(path + ".planes.fnv", "w") as f:
            f.write("\n".join(planes_of(path, width, height, pixel_format)) + "\n")
        if rgb_frames:
            # Cut from the whole decode, so frame N is the same picture as line N of the hashes.
            rgb = subprocess.run(FFMPEG + ["-i", path, "-f", "rawvideo", "-pix_fmt", "bgr0", "-"],
                                 check=True, stdout=subprocess.PIPE).stdout
            frame_bytes = width * height * 4
            for frame in rgb_frames:
                with open(os.path.join(out, "%s.f%d.bgr0" % (name, frame)), "wb") as f:
                    f.write(rgb[frame * frame_bytes:(frame + 1) * frame_bytes])
    subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050", "-t", "1",
                             "-c:a", "libvorbis", "-q:a", "2"] + BITEXACT +
                   ["-serial_offset", "2000", os.path.join(out, "vorbis_only.ogg")], check=True)
    with open(os.path.join(out, "small_100x60.ogv"), "rb") as f:
        archive, _ = dxa_writer.build_archive([("small_100x60.ogv", f.read())])
    with open(os.path.join(out, "movie_archive.dxa"), "wb") as f:
        f.write(archive)


if __name__ == "__main__":
    main()
