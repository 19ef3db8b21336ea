"""The sample game's sounds: sound effects as 16-bit WAVE files made with Python's wave module,
and a looping BGM and BGS as Ogg Vorbis files encoded by oggenc (vorbis-tools) with LOOPSTART and
LOOPLENGTH comments in samples. Every sample is computed, so the same code makes the same PCM."""

import math
import shutil
import struct
import subprocess
import tempfile
import wave
from pathlib import Path

RATE = 22050


def pcm_bytes(samples, channels=1):
    """Floats in -1 .. 1 (interleaved when stereo) as little-endian 16-bit PCM."""
    return b"".join(struct.pack("<h", max(-32767, min(32767, int(value * 32767)))) for value in samples)


def wave_file(path, samples, channels=1, rate=RATE):
    with wave.open(str(path), "wb") as output:
        output.setnchannels(channels)
        output.setsampwidth(2)
        output.setframerate(rate)
        output.writeframes(pcm_bytes(samples, channels))


def envelope(i, count, attack=0.01):
    t = i / count
    return min(t / attack, 1.0) * (1.0 - t) ** 2


def tone(frequencies, seconds, volume=0.5, rate=RATE):
    """Decaying sine notes, one after another, each frequencies[k] for seconds / len."""
    samples = []
    per_note = int(seconds * rate / len(frequencies))
    for frequency in frequencies:
        for i in range(per_note):
            samples.append(volume * envelope(i, per_note) * math.sin(2 * math.pi * frequency * i / rate))
    return samples


def noise(seconds, volume, seed, rate=RATE, smooth=0.0):
    """Fixed pseudo-random noise with a decay, low-passed by smooth (0 none .. 1 heavy)."""
    value, last, samples = seed, 0.0, []
    count = int(seconds * rate)
    for i in range(count):
        value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        white = value / 0x3FFFFFFF - 1.0
        last = smooth * last + (1 - smooth) * white
        samples.append(volume * envelope(i, count, 0.002) * last)
    return samples


SOUND_EFFECTS = {
    "decide": lambda: tone([880, 1320], 0.16),
    "chime": lambda: tone([784, 988, 1175, 1568], 0.6, 0.4),
    "door": lambda: noise(0.35, 0.6, 3, smooth=0.85),
    "chest": lambda: tone([523, 659, 784], 0.3, 0.45),
    "save": lambda: tone([659, 880, 1319], 0.5, 0.4),
}


def theme_samples(rate=RATE):
    """Eight bars of a calm tune over a bass, stereo: 1 second of intro, then the loop."""
    melody = [60, 64, 67, 72, 71, 67, 64, 62, 60, 62, 64, 67, 65, 64, 62, 60]
    bass = [48, 43, 45, 41]
    beat = int(rate * 0.375)
    samples = []
    for index in range(len(melody)):
        note = 440 * 2 ** ((melody[index] - 69) / 12)
        low = 440 * 2 ** ((bass[(index // 4) % 4] - 69) / 12)
        for i in range(beat):
            t = i / rate
            left = 0.30 * envelope(i, beat, 0.02) * math.sin(2 * math.pi * note * t)
            right = 0.22 * math.sin(2 * math.pi * low * (index * beat + i) / rate) * (0.6 + 0.4 * envelope(i, beat, 0.05))
            samples += [left + 0.5 * right, right + 0.5 * left]
    return samples


def wind_samples(rate=RATE, seconds=4.0):
    """Soft stereo wind: smoothed noise whose loudness swells and falls once per loop."""
    count = int(seconds * rate)
    left = noise(seconds, 1.0, 5, rate, 0.97)
    right = noise(seconds, 1.0, 9, rate, 0.97)
    samples = []
    for i in range(count):
        swell = 0.25 + 0.2 * math.sin(2 * math.pi * i / count)
        # noise() decays; undo it so the loop is steady.
        lift = 1.0 / max(envelope(i, count, 0.002), 0.05)
        samples += [swell * left[i] * lift * 0.5, swell * right[i] * lift * 0.5]
    return [max(-0.9, min(0.9, s)) for s in samples]


def ogg_file(path, samples, loop_start, loop_length, rate=RATE, quality=2):
    """Encodes stereo samples with oggenc; LOOPSTART / LOOPLENGTH are in sample frames."""
    oggenc = shutil.which("oggenc")
    if oggenc is None:
        raise RuntimeError("oggenc not found: install vorbis-tools (bash tools/setup.sh)")
    with tempfile.TemporaryDirectory() as work:
        source = Path(work) / "source.wav"
        wave_file(source, samples, channels=2, rate=rate)
        subprocess.run([oggenc, "-Q", "-q", str(quality), "--serial", "1",
                        "-c", "LOOPSTART=%d" % loop_start, "-c", "LOOPLENGTH=%d" % loop_length,
                        "-o", str(path), str(source)], check=True)


def write_sounds(data_folder, names):
    """Writes every sound file the game names: names maps "SE/decide.wav" and the like to makers."""
    data_folder = Path(data_folder)
    for relative, make in names.items():
        path = data_folder / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        make(path)


def theme(path):
    samples = theme_samples()
    frames = len(samples) // 2
    intro = int(RATE * 0.375) * 4
    ogg_file(path, samples, intro, frames - intro)


def wind(path):
    samples = wind_samples()
    ogg_file(path, samples, 0, len(samples) // 2)


def effect(name):
    return lambda path: wave_file(path, SOUND_EFFECTS[name]())
