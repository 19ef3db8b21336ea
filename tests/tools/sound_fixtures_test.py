#!/usr/bin/env python3
"""The committed sound fixtures are what tests/media/sound/make_sound_fixtures.py makes, and the
WAVE writer behind them writes what Python's wave module and sox read back."""

import filecmp
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tests", "media", "sound", "make_sound_fixtures.py")
COMMITTED = os.path.join(ROOT, "tests", "fixtures", "sound")
sys.path.insert(0, os.path.join(ROOT, "tools", "sound"))

import wave_writer as ww  # noqa: E402


# opusenc picks its floating-point kernels by the processor it runs on, so its output (and what
# is made from it: ffmpeg's decode and the archive holding an Opus member) differs from machine
# to machine. Those files are checked to exist; the sound tests compare them with tolerances.
PROCESSOR_DEPENDENT = {"opus_stereo.opus", "opus_stereo.opus.ffmpeg.raw", "opus_mono.opus",
                       "opus_mono.opus.ffmpeg.raw", "sound_archive.dxa"}


class SoundFixtures(unittest.TestCase):
    def test_committed_set_matches_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as folder:
            fresh = os.path.join(folder, "sound")
            subprocess.run([sys.executable, SCRIPT, fresh], check=True)
            self.assertEqual(sorted(os.listdir(fresh)), sorted(os.listdir(COMMITTED)),
                             "the fixture list is stale: run %s" % SCRIPT)
            for name in sorted(set(os.listdir(fresh)) - PROCESSOR_DEPENDENT):
                with self.subTest(name=name):
                    self.assertTrue(filecmp.cmp(os.path.join(fresh, name), os.path.join(COMMITTED, name), shallow=False),
                                    "%s is stale: run %s" % (name, SCRIPT))


class WaveWriter(unittest.TestCase):
    def test_hand_made_pcm_reads_back_with_the_wave_module(self):
        samples = ww.tone_frames(2, 8000, 0.01)
        data = ww.riff([ww.chunk(b"fmt ", ww.fmt_body(ww.FORMAT_PCM, 2, 8000, 16)),
                        ww.chunk(b"LIST", b"odd"), ww.chunk(b"data", ww.pcm16_bytes(samples))])
        with tempfile.NamedTemporaryFile(suffix=".wav", delete=False) as f:
            f.write(data)
        try:
            with wave.open(f.name, "rb") as reader:
                self.assertEqual((reader.getnchannels(), reader.getframerate(), reader.getsampwidth()), (2, 8000, 2))
                self.assertEqual(reader.readframes(reader.getnframes()), ww.pcm16_bytes(samples))
        finally:
            os.unlink(f.name)

    def test_chunks_are_padded_to_even_sizes(self):
        self.assertEqual(ww.chunk(b"abcd", b"xyz"), b"abcd\x03\0\0\0xyz\0")
        self.assertEqual(ww.chunk(b"abcd", b"xy", declared_size=9), b"abcd\x09\0\0\0xy")

    def test_smpl_body_places_the_first_loop(self):
        body = ww.smpl_body(1234, 5678)
        self.assertEqual(len(body), 60)
        self.assertEqual(struct.unpack_from("<II", body, 44), (1234, 5678))
        self.assertEqual(len(ww.smpl_body(1, 2, size=59)), 59)

    def test_float_rule_truncates_and_clamps(self):
        self.assertEqual(ww.float_to_pcm16([1.0, -1.0, 0.5, -0.75, 2.0, 1e-9, float("nan")]),
                         [32767, -32768, 16384, -24576, 32767, 0, 0])


if __name__ == "__main__":
    unittest.main()
