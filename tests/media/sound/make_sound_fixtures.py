#!/usr/bin/env python3
"""Writes the sound conversion fixtures and, beside each, the decode an independent tool makes of
it (the oracle the conversion tests compare with):

    python3 tests/media/sound/make_sound_fixtures.py [OUT_FOLDER]   (default tests/fixtures/sound)

Test tones come from tools/sound/wave_writer.py; sox, ffmpeg, lame, oggenc/vorbiscomment/oggdec
and opusenc turn them into the other forms; ffmpeg also draws the H.264 test movie. Everything that would vary between runs is pinned
(no dither, fixed Ogg serial numbers, ffmpeg's bit-exact mode), so the committed set equals a
fresh build. Oracle names: NAME.sox.raw (sox's decode at the stored width), NAME.expected.raw
(the result the player's rules give, computed here), NAME.oggdec.raw and NAME.ffmpeg.raw.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tools", "sound"))
sys.path.insert(0, os.path.join(ROOT, "tools", "dxa"))

import dxa_writer  # noqa: E402
import wave_writer as ww  # noqa: E402

# Fixtures also packed as members of a DXA archive (default key, compressed), read as
# "sound_archive/NAME" once the archive is in place as sound_archive.<extension>.
ARCHIVED = ("vorbis_mono.ogg", "opus_mono.opus", "pcm24_stereo.wav")

DEFAULT_OUT = os.path.join(ROOT, "tests", "fixtures", "sound")
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin"]
BITEXACT = ["-fflags", "+bitexact", "-flags", "+bitexact", "-map_metadata", "-1"]


def run(*command):
    subprocess.run(list(command), check=True, stdout=subprocess.DEVNULL)


class FixtureSet:
    def __init__(self, work, out):
        self.work = work
        self.out = out

    def scratch(self, name):
        return os.path.join(self.work, name)

    def path(self, name):
        return os.path.join(self.out, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def tone(self, name, channels, rate, seconds):
        """A 16-bit tone in the scratch folder, the source of the converted fixtures."""
        path = self.scratch(name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(ww.plain_wave(channels, rate, ww.tone_frames(channels, rate, seconds)))
        return path

    def sox_oracle(self, name):
        """sox's decode of the fixture at its stored width and encoding."""
        run("sox", "-D", "-R", self.path(name), "-t", "raw", self.path(name + ".sox.raw"))


def make_wave_fixtures(fs):
    mono = fs.tone("mono.wav", 1, 22050, 0.2)
    stereo = fs.tone("stereo.wav", 2, 22050, 0.2)
    # Plain PCM of every stored width (wavpcm keeps the plain tag above 16 bits).
    for bits, encoding in ((8, "unsigned-integer"), (16, "signed-integer"), (24, "signed-integer"),
                           (32, "signed-integer")):
        for label, source in (("mono", mono), ("stereo", stereo)):
            name = "pcm%d_%s.wav" % (bits, label)
            run("sox", "-D", "-R", source, "-t", "wavpcm", "-e", encoding, "-b", str(bits), fs.path(name))
            fs.sox_oracle(name)
    # sox writes the extensible tag above 16 bits; its plain float file has an 18-byte body.
    run("sox", "-D", "-R", stereo, "-b", "24", fs.path("extensible24_stereo.wav"))
    fs.sox_oracle("extensible24_stereo.wav")
    run("sox", "-D", "-R", stereo, "-e", "floating-point", "-b", "32", fs.path("float_sox_stereo.wav"))
    run("sox", "-D", "-R", fs.path("float_sox_stereo.wav"), "-t", "raw", fs.scratch("float_sox.f32"))
    with open(fs.scratch("float_sox.f32"), "rb") as f:
        floats = f.read()
    values = struct.unpack("<%df" % (len(floats) // 4), floats)
    fs.write("float_sox_stereo.wav.expected.raw", ww.pcm16_bytes(ww.float_to_pcm16(values)))
    # RF64 with its "ds64" chunk.
    run(*FFMPEG, "-i", stereo, "-rf64", "always", *BITEXACT, "-c:a", "pcm_s16le", fs.path("rf64_stereo.wav"))
    fs.sox_oracle("rf64_stereo.wav")

    samples = ww.tone_frames(2, 11025, 0.05)
    pcm = ww.pcm16_bytes(samples)
    # Float rows with the results the conversion rules give: clamped, toward zero.
    rows = [1.0, -1.0, 0.5, -0.5, 0.25, 1.5, -2.0, 0.999, -0.999, 1e-6, -1e-6, 0.0, 3.0517578125e-05, -3.0e-05]
    rows += [v / 32767.0 * 0.9 for v in samples[:64]]
    fs.write("float_rows_stereo.wav", ww.riff([
        ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_FLOAT, 2, 11025, 32, extra=b"")),
        ww.chunk(b"fact", struct.pack("<I", len(rows) // 2)),
        ww.chunk(b"data", ww.float_bytes(rows))]))
    fs.write("float_rows_stereo.wav.expected.raw", ww.pcm16_bytes(ww.float_to_pcm16(rows)))
    fs.write("float_extensible_stereo.wav", ww.riff([
        ww.chunk(b"fmt ", ww.extensible_fmt_body(ww.FORMAT_FLOAT, 2, 11025, 32, channel_mask=3)),
        ww.chunk(b"data", ww.float_bytes(rows))]))
    fs.write("float_extensible_stereo.wav.expected.raw", ww.pcm16_bytes(ww.float_to_pcm16(rows)))

    # 16-byte bodies: bits per sample comes from block align / channels.
    fs.write("fmt16_align4_16bit.wav", ww.riff([
        ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 11025, 16, block_align=4)),
        ww.chunk(b"data", pcm)]))
    fs.write("fmt16_align4_16bit.wav.expected.raw", pcm)
    fs.write("fmt16_align4_24bit.wav", ww.riff([
        ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 11025, 24, block_align=4)),
        ww.chunk(b"data", pcm)]))
    fs.write("fmt16_align4_24bit.wav.expected.raw", pcm)
    # Odd-sized chunks between "fmt " and "data", each followed by its pad byte.
    fs.write("odd_chunks.wav", ww.riff([
        ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 11025, 16)),
        ww.chunk(b"LIST", b"INFOISFT\x05\0\0\0tone\0"),
        ww.chunk(b"fact", b"\x01\x02\x03\x04\x05"),
        ww.chunk(b"junk", b"\x07"),
        ww.chunk(b"data", pcm)]))
    fs.write("odd_chunks.wav.expected.raw", pcm)
    # A data chunk of whole frames and three bytes more: the partial frame is never delivered.
    fs.write("partial_frame.wav", ww.riff([
        ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 11025, 16)),
        ww.chunk(b"data", pcm + b"\x11\x22\x33")]))
    fs.write("partial_frame.wav.expected.raw", pcm)
    # A data chunk that claims twice what the file holds, and a half frame at the cut.
    fs.write("short_data.wav", ww.riff([
        ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 11025, 16)),
        ww.chunk(b"data", pcm + b"\x44\x55", declared_size=2 * len(pcm))]))
    fs.write("short_data.wav.expected.raw", pcm)

    # Loop points in "smpl" chunks before and after the data.
    fmt = ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 11025, 16))
    data = ww.chunk(b"data", pcm)
    loop_rows = {
        "smpl_after.wav": [fmt, data, ww.chunk(b"smpl", ww.smpl_body(1000, 2000))],
        "smpl_before.wav": [fmt, ww.chunk(b"smpl", ww.smpl_body(300, 400)), data],
        "smpl_both.wav": [fmt, ww.chunk(b"smpl", ww.smpl_body(300, 400)), data,
                          ww.chunk(b"LIST", b"INFO"), ww.chunk(b"smpl", ww.smpl_body(1000, 4294967295))],
        "smpl_after_59.wav": [fmt, ww.chunk(b"smpl", ww.smpl_body(300, 400)), data,
                              ww.chunk(b"smpl", ww.smpl_body(1000, 2000, size=59))],
        "smpl_before_59.wav": [fmt, ww.chunk(b"smpl", ww.smpl_body(300, 400, size=59)), data],
    }
    for name, chunks in loop_rows.items():
        fs.write(name, ww.riff(chunks))
        fs.write(name + ".expected.raw", pcm)

    # Files the WAVE reader declines (and no other decoder here takes).
    fs.write("declined_float64.wav", ww.riff([
        ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_FLOAT, 1, 11025, 64, extra=b"")),
        ww.chunk(b"data", struct.pack("<4d", 0.5, -0.5, 0.25, 1.0))]))
    for label, channels, rate, align in (("channels", 0, 11025, 4), ("rate", 2, 0, 4), ("align", 2, 11025, 0)):
        fs.write("declined_zero_%s.wav" % label, ww.riff([
            ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, channels, rate, 16, block_align=align)),
            ww.chunk(b"data", pcm)]))
    fs.write("declined_extensible_guid.wav", ww.riff([
        ww.chunk(b"fmt ", ww.extensible_fmt_body(ww.FORMAT_PCM, 2, 11025, 16, guid_tail=bytes(14))),
        ww.chunk(b"data", pcm)]))
    fs.write("declined_no_data.wav", ww.riff([ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 11025, 16))]))
    run("sox", "-D", "-R", mono, "-e", "ms-adpcm", fs.path("declined_adpcm.wav"))
    run("lame", "--quiet", "-b", "32", "--noreplaygain", mono, fs.path("declined_tone.mp3"))


def make_vorbis_fixtures(fs):
    stereo = fs.tone("stereo44.wav", 2, 44100, 0.5)
    mono = fs.tone("mono22.wav", 1, 22050, 0.3)
    for name, source, serial in (("vorbis_stereo.ogg", stereo, "101"), ("vorbis_mono.ogg", mono, "102")):
        run("oggenc", "-Q", "-q", "2", "-s", serial, "-o", fs.path(name), source)
        run("oggdec", "-Q", "-R", "-b", "16", "-o", fs.path(name + ".oggdec.raw"), fs.path(name))

    # A one-second sound effect (the load benchmark), and the same with loop tags inside it.
    second = fs.tone("second44.wav", 2, 44100, 1.0)
    run("oggenc", "-Q", "-q", "2", "-s", "105", "-o", fs.path("se_second.ogg"), second)
    run("vorbiscomment", "-w", fs.path("se_second.ogg"), fs.path("se_second_loop.ogg"),
        "-t", "LOOPSTART=11025", "-t", "LOOPLENGTH=22050")

    short = fs.tone("short.wav", 1, 8000, 0.1)
    run("oggenc", "-Q", "-q", "0", "-s", "104", "-o", fs.scratch("tags_base.ogg"), short)
    tag_rows = {
        "tags_start_length.ogg": ["LOOPSTART=44100", "LOOPLENGTH=88200"],
        "tags_length_only.ogg": ["LOOPLENGTH=1000"],
        "tags_start_only.ogg": ["LOOPSTART=500"],
        "tags_negative_start.ogg": ["LOOPSTART=-5", "LOOPLENGTH=100"],
        "tags_zero_length.ogg": ["LOOPSTART=500", "LOOPLENGTH=0"],
        "tags_none.ogg": [],
        "tags_lower_case.ogg": ["loopstart=500", "looplength=100"],
        "tags_two_starts.ogg": ["LOOPSTART=100", "TITLE=tone", "LOOPSTART=700"],
        "tags_spaces_sign.ogg": ["LOOPSTART=  +250", "LOOPLENGTH=x"],
    }
    for name, tags in tag_rows.items():
        command = ["vorbiscomment", "-w", fs.scratch("tags_base.ogg"), fs.path(name)]
        for tag in tags:
            command += ["-t", tag]
        run(*command)

    # An Ogg movie: a Theora track and a Vorbis track in one file, and beside it the Vorbis
    # track's own pages as a file of their own (what vorbisfile can decode directly).
    run(*FFMPEG, "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=0.4", "-i", mono,
        "-c:v", "libtheora", "-q:v", "1", "-c:a", "libvorbis", "-q:a", "0", "-shortest", *BITEXACT,
        "-serial_offset", "301", fs.path("movie_theora_vorbis.ogv"))
    with open(fs.path("movie_theora_vorbis.ogv"), "rb") as f:
        movie = f.read()
    fs.write("movie_theora_vorbis.ogv.vorbis.ogg", vorbis_pages(movie))


def vorbis_pages(ogg):
    """The pages of the first Vorbis stream of an Ogg file, unchanged and in order."""
    pages, serial, position = [], None, 0
    while position + 27 <= len(ogg):
        assert ogg[position:position + 4] == b"OggS"
        segments = ogg[position + 26]
        length = 27 + segments + sum(ogg[position + 27:position + 27 + segments])
        page_serial = struct.unpack_from("<I", ogg, position + 14)[0]
        body = ogg[position + 27 + segments:position + length]
        if serial is None and ogg[position + 5] & 2 and body.startswith(b"\x01vorbis"):
            serial = page_serial
        if page_serial == serial:
            pages.append(ogg[position:position + length])
        position += length
    return b"".join(pages)


def wave_chunks(path):
    """The chunks of a RIFF WAVE file as (id, body) pairs."""
    with open(path, "rb") as f:
        data = f.read()
    chunks, at = [], 12
    while at + 8 <= len(data):
        chunk_id, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks.append((chunk_id, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return dict(chunks)


def id3v2_tag(major, footer, body=b"TIT2\x00\x00\x00\x05\x00\x00\x03tone"):
    """An ID3v2 tag of the given major version; version 4 may carry its 10-byte footer."""
    size = len(body)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    flags = 0x10 if footer else 0
    tag = b"ID3" + bytes([major, 0, flags]) + syncsafe + body
    if footer:
        tag += b"3DI" + bytes([major, 0, flags]) + syncsafe
    return tag


def make_acm_fixtures(fs):
    """Compressed WAVE and MP3 files for the compression-manager decoder, with the decodes of sox
    (IMA ADPCM) and ffmpeg (MS ADPCM, MP3) as oracles. The MP3 files carry no Xing/Info frame."""
    mono22 = fs.tone("mono22.wav", 1, 22050, 0.5)
    stereo44 = fs.tone("acm_stereo44.wav", 2, 44100, 2.0)
    mono24 = fs.tone("mono24.wav", 1, 24000, 0.5)
    mono11 = fs.tone("mono11.wav", 1, 11025, 0.5)
    stereo22 = fs.tone("stereo22.wav", 2, 22050, 0.5)

    run("sox", "-D", "-R", mono22, "-e", "ima-adpcm", fs.path("ima_adpcm_mono.wav"))
    run("sox", "-D", "-R", fs.path("ima_adpcm_mono.wav"), "-e", "signed-integer", "-b", "16", "-t", "raw",
        fs.path("ima_adpcm_mono.wav.sox.raw"))
    run("sox", "-D", "-R", stereo22, "-e", "ms-adpcm", fs.path("ms_adpcm_stereo.wav"))
    run(*FFMPEG, "-i", fs.path("ms_adpcm_stereo.wav"), "-f", "s16le", fs.path("ms_adpcm_stereo.wav.ffmpeg.raw"))
    ima = wave_chunks(fs.path("ima_adpcm_mono.wav"))
    fs.write("bext_first_adpcm.wav", ww.riff([ww.chunk(b"bext", bytes(602)), ww.chunk(b"fmt ", ima[b"fmt "]),
                                              ww.chunk(b"data", ima[b"data"])]))
    fs.write("list_first_adpcm.wav", ww.riff([ww.chunk(b"LIST", b"INFO"), ww.chunk(b"fmt ", ima[b"fmt "]),
                                              ww.chunk(b"data", ima[b"data"])]))

    lame = ["lame", "--quiet", "-t", "--noreplaygain", "--cbr"]
    for name, source, options in (("mp3_44k_stereo.mp3", stereo44, ["-b", "128"]),
                                  ("mp3_24k_mono.mp3", mono24, ["-b", "64"]),
                                  ("mp3_11k_mono.mp3", mono11, ["-b", "32"])):
        run(*lame, *options, source, fs.path(name))
        run(*FFMPEG, "-i", fs.path(name), "-f", "s16le", fs.path(name + ".ffmpeg.raw"))
    with open(fs.path("mp3_24k_mono.mp3"), "rb") as f:
        frames24 = f.read()
    fs.write("mp3_id3v23.mp3", id3v2_tag(3, False) + frames24)
    fs.write("mp3_id3v24_footer.mp3", id3v2_tag(4, True) + frames24)
    fs.write("mp3_id3v1_tail.mp3", frames24 + b"TAG" + bytes(125))
    run(*lame, "-b", "32", mono22, fs.scratch("low22.mp3"))
    run(*lame, "-b", "64", "-m", "m", stereo44, fs.scratch("high44.mp3"))
    with open(fs.scratch("low22.mp3"), "rb") as f:
        low = f.read()
    with open(fs.scratch("high44.mp3"), "rb") as f:
        high = f.read()
    fs.write("mp3_mixed_rates.mp3", low + high)
    fs.write("mp3_mixed_rates_back.mp3", low + high + low)
    run(*lame, "--freeformat", "-b", "40", mono22, fs.path("mp3_free_format.mp3"))


def make_opus_fixtures(fs):
    second = fs.tone("second48.wav", 2, 48000, 1.0)
    mono = fs.tone("mono44.wav", 1, 44100, 0.3)
    for name, source, serial in (("opus_stereo.opus", second, "201"), ("opus_mono.opus", mono, "202")):
        run("opusenc", "--quiet", "--serial", serial, "--bitrate", "48", source, fs.path(name))
        run(*FFMPEG, "-i", fs.path(name), "-f", "s16le", "-ar", "48000", fs.path(name + ".ffmpeg.raw"))


def make_movie_fixtures(fs):
    """An H.264 movie for the Media Foundation movie benchmark: 60 frames of 320x240 at 25 frames
    a second, no B-frames, no sound; one encoding thread keeps the bytes the same on every run."""
    run(*FFMPEG, "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "60", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-bf", "0", "-threads", "1", *BITEXACT, fs.path("h264_320x240.mp4"))


def main(argv):
    out = argv[1] if len(argv) > 1 else DEFAULT_OUT
    with tempfile.TemporaryDirectory() as work:
        staged = os.path.join(work, "out")
        os.makedirs(staged)
        fs = FixtureSet(work, staged)
        make_wave_fixtures(fs)
        make_vorbis_fixtures(fs)
        make_opus_fixtures(fs)
        make_acm_fixtures(fs)
        make_movie_fixtures(fs)
        entries = []
        for name in ARCHIVED:
            with open(fs.path(name), "rb") as f:
                entries.append((name, f.read()))
        archive, _ = dxa_writer.build_archive(entries)
        fs.write("sound_archive.dxa", archive)
        if os.path.exists(out):
            shutil.rmtree(out)
        shutil.copytree(staged, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
