"""The sound a Windows program plays under Wine, captured where it leaves the program: Wine's
ALSA driver opens ALSA's default device, and the configuration made here makes that device a
converter to one fixed format in front of a "file" plugin that writes every frame it is given to a WAV file before handing it on to the null
device. The program runs as shipped; nothing in it knows of the capture.

    capture = SoundCapture(folder)
    game = start_windows_program(path, alsa_config=capture.config)
    ...
    rate, samples = capture.read()   # samples: float array (frame, channel), full scale 1.0

Only the stream's format is taken from the WAV header: a program that is closed from outside
may leave the header's sizes unwritten, so the data runs to the end of the file."""

import os
import struct

import numpy as np

# The file plugin writes WAV headers for integer formats only: a plug in front of it converts
# whatever the driver chooses to 16-bit stereo at 48000 frames a second.
RATE = 48000
CONFIG = """pcm.!default {
  type plug
  slave { pcm "capture" format S16_LE channels 2 rate %d }
}
pcm.capture {
  type file
  slave { pcm { type null } }
  file "%s"
  format "wav"
}
"""
# WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_EXTENSIBLE (its sub-format's first two
# bytes give the real one).
PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE


class SoundCapture:
    def __init__(self, folder):
        self.wav = os.path.join(folder, "captured_sound.wav")
        self.config = os.path.join(folder, "captured_sound.conf")
        with open(self.config, "w") as file:
            file.write(CONFIG % (RATE, self.wav))

    def read(self):
        """(frames a second, samples as float (frame, channel)); (0, None) when nothing was
        played (the device was never opened)."""
        if not os.path.exists(self.wav):
            return 0, None
        with open(self.wav, "rb") as file:
            data = file.read()
        return parse_wav(data)


def parse_wav(data):
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return 0, None
    offset = 12
    fmt = None
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        body = offset + 8
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, body)
            if fmt[0] == EXTENSIBLE and size >= 40:
                fmt = (struct.unpack_from("<H", data, body + 24)[0],) + fmt[1:]
        elif chunk == b"data":
            if fmt is None:
                return 0, None
            tag, channels, rate, _, block, bits = fmt
            frames = (len(data) - body) // block
            raw = data[body:body + frames * block]
            if tag == FLOAT and bits == 32:
                samples = np.frombuffer(raw, dtype="<f4").astype(np.float64)
            elif tag == PCM and bits == 16:
                samples = np.frombuffer(raw, dtype="<i2") / 32768.0
            elif tag == PCM and bits == 32:
                samples = np.frombuffer(raw, dtype="<i4") / 2147483648.0
            elif tag == PCM and bits == 24:
                bytes3 = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
                values = bytes3[:, 0] | (bytes3[:, 1] << 8) | (bytes3[:, 2] << 16)
                samples = np.where(values >= 1 << 23, values - (1 << 24), values) / 8388608.0
            else:
                raise ValueError("captured sound in a format not read here: tag %d, %d bits" % (tag, bits))
            return rate, samples.reshape(-1, channels)
        offset = body + size + (size & 1)
    return 0, None


def tone_level(samples, rate, frequency, band=10.0):
    """The amplitude of the sine at `frequency` in the samples (channels mixed), from numpy's FFT
    under a Hann window: a full-scale sine gives about 1.0, silence 0."""
    if samples is None or len(samples) < rate // 10:
        return 0.0
    mono = samples.mean(axis=1)
    window = np.hanning(len(mono))
    spectrum = np.abs(np.fft.rfft(mono * window)) * 2 / window.sum()
    bins = np.fft.rfftfreq(len(mono), 1.0 / rate)
    near = np.abs(bins - frequency) <= band
    return float(spectrum[near].max()) if near.any() else 0.0
