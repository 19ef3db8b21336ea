"""Builds the software-mixer fixtures: source PCM made from seeded signals, the table of cases,
and the output the independent model (mixer_model.py) gives for each case.

    python3 tests/media/sound/make_mixer_fixtures.py [OUT_FOLDER]

writes tests/fixtures/sound_mixer/ (or OUT_FOLDER) anew. The output is deterministic; the
committed fixtures must equal a fresh run, which mixer_fixtures_test.py checks.

cases.txt holds one "case" line per case followed by its "source" lines, in the order the
sources are started; every value is key=value. An output frame is channels x bits / 8 bytes.
"""

import shutil
import sys
import tempfile
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import mixer_model  # noqa: E402

REPO_ROOT = Path(__file__).resolve().parents[3]
DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "sound_mixer"

FLOAT_STEREO = {"rate": 48000, "channels": 2, "bits": 32, "valid": 32, "float": 1}
INT16_STEREO = {"rate": 48000, "channels": 2, "bits": 16, "valid": 16, "float": 0}
INT24_IN_32 = {"rate": 48000, "channels": 2, "bits": 32, "valid": 24, "float": 0}
INT24_PACKED = {"rate": 48000, "channels": 2, "bits": 24, "valid": 24, "float": 0}
INT32_STEREO = {"rate": 48000, "channels": 2, "bits": 32, "valid": 32, "float": 0}
INT16_MONO = {"rate": 48000, "channels": 1, "bits": 16, "valid": 16, "float": 0}
FLOAT_MONO = {"rate": 48000, "channels": 1, "bits": 32, "valid": 32, "float": 1}
# An endpoint of more channels: only the first two of each frame are written.
FLOAT_SIX = {"rate": 48000, "channels": 6, "bits": 32, "valid": 32, "float": 1}


def signal(frames, seed, kind):
    """16-bit values (int64) of one channel."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)
    if kind == "full":
        # Full scale, in phase wherever the same seed is used.
        return np.round(32767 * np.sin(2 * np.pi * t / 64.0)).astype(np.int64)
    period = 20 + seed % 50
    wave = 20000 * np.sin(2 * np.pi * t / period) + rng.normal(0, 5000, frames)
    return np.clip(np.round(wave), -32768, 32767).astype(np.int64)


def pcm(channels, bits, frames, seed, kind):
    """Little-endian PCM bytes of the signal; 8-bit keeps the high byte, 24-bit adds a random low
    byte the mixer must ignore."""
    rng = np.random.default_rng(seed + 1000)
    columns = [signal(frames, seed + channel * 7, kind) for channel in range(channels)]
    values = np.stack(columns, axis=1)
    if bits == 8:
        return ((values >> 8) + 128).astype(np.uint8).tobytes()
    unsigned = values & 0xFFFF
    if bits == 16:
        return np.stack([unsigned & 0xFF, unsigned >> 8], axis=2).astype(np.uint8).tobytes()
    low = rng.integers(0, 256, size=values.shape)
    return np.stack([low, unsigned & 0xFF, unsigned >> 8], axis=2).astype(np.uint8).tobytes()


def source(channels=2, bits=16, rate=48000, frames=700, seed=1, kind="noise", volume=0, pan=0, frequency=-1,
           loop=1, position=0):
    return {"channels": channels, "bits": bits, "rate": rate, "frames": frames, "seed": seed, "kind": kind,
            "volume": volume, "pan": pan, "frequency": frequency, "loop": loop, "position": position}


def case_table():
    cases = []

    def add(name, output, sources, frames=1200):
        cases.append({"name": name, "output": output, "frames": frames, "sources": sources})

    # Source formats, each into int and float accumulators.
    for channels in (1, 2):
        for bits in (8, 16, 24):
            for loop in (0, 1):
                tag = f"{channels}ch_{bits}bit_{'loop' if loop else 'once'}"
                add(f"format_{tag}_int16", INT16_STEREO,
                    [source(channels, bits, seed=channels * 10 + bits, loop=loop)])
                add(f"format_{tag}_float", FLOAT_STEREO,
                    [source(channels, bits, seed=channels * 10 + bits + 1, loop=loop)])
    # Rates against a 48 kHz output, and a frequency set on the buffer.
    for rate in (22050, 44100, 48000):
        for loop in (0, 1):
            add(f"rate_{rate}_{'loop' if loop else 'once'}_int16", INT16_STEREO,
                [source(2, 16, rate=rate, frames=500, seed=rate % 97, loop=loop)])
            add(f"rate_{rate}_{'loop' if loop else 'once'}_float", FLOAT_STEREO,
                [source(1, 16, rate=rate, frames=500, seed=rate % 89, loop=loop)])
    add("frequency_30000_on_44100_int16", INT16_STEREO, [source(2, 16, rate=44100, frequency=30000, seed=5)])
    add("frequency_48000_on_22050_float", FLOAT_STEREO, [source(2, 8, rate=22050, frequency=48000, seed=6)])
    add("frequency_96000_once_int16", INT16_STEREO, [source(1, 24, rate=48000, frequency=96000, loop=0, seed=7)])
    add("rate_22050_on_44100_once_int16", dict(INT16_STEREO, rate=44100),
        [source(1, 16, rate=22050, frames=300, loop=0, seed=8)])
    # Volumes and pans, every pair, into an int and a float accumulator.
    for volume in (0, -1000, -9999, -10000):
        for pan in (-10000, -1000, 0, 1000, 10000):
            for output, kind in ((INT16_STEREO, "int16"), (FLOAT_STEREO, "float")):
                add(f"volume_{-volume}_pan_{pan}_{kind}", output,
                    [source(2, 16, frames=300, seed=abs(volume + pan) % 101, volume=volume, pan=pan)], frames=400)
    # Output forms.
    mixed = [source(2, 16, seed=21, volume=-600, pan=-2500), source(1, 8, rate=22050, seed=22, pan=3000),
             source(2, 24, rate=44100, seed=23, volume=-300, loop=0)]
    for output, kind in ((INT16_STEREO, "int16"), (INT24_IN_32, "int24in32"), (INT24_PACKED, "int24packed"),
                         (INT32_STEREO, "int32"), (INT16_MONO, "int16mono"), (FLOAT_STEREO, "float"),
                         (FLOAT_MONO, "floatmono"), (FLOAT_SIX, "float6ch")):
        add(f"output_{kind}", output, mixed)
    # Loud sources that the limiter must hold, in all forms.
    loud = [source(2, 16, seed=31, kind="full"), source(2, 16, seed=31, kind="full")]
    for output, kind in ((INT16_STEREO, "int16"), (INT24_IN_32, "int24in32"), (FLOAT_STEREO, "float"),
                         (INT16_MONO, "int16mono")):
        add(f"limiter_in_phase_{kind}", output, loud)
    # A rate low enough for the limiter to release within the case.
    low_rate = [source(2, 16, rate=8000, frames=200, seed=41, kind="full", loop=0),
                source(2, 16, rate=8000, frames=200, seed=41, kind="full", loop=0),
                source(1, 16, rate=8000, frames=6000, seed=42, volume=-1500)]
    add("limiter_release_int16", dict(INT16_STEREO, rate=8000), low_rate, frames=6000)
    add("limiter_release_float", dict(FLOAT_STEREO, rate=8000), low_rate, frames=6000)
    # A start position, and a gain above 1.
    add("position_400_once_int16", INT16_STEREO, [source(2, 16, seed=51, loop=0, position=400)])
    add("position_300_resampled_float", FLOAT_STEREO, [source(2, 16, rate=44100, seed=52, position=300)])
    add("volume_above_0_int16", INT16_STEREO, [source(2, 16, seed=53, volume=352)])
    return cases


def build(out_folder):
    out_folder = Path(out_folder)
    with tempfile.TemporaryDirectory() as work:
        staged = Path(work) / "out"
        staged.mkdir()
        lines = []
        for case in case_table():
            output = case["output"]
            name = case["name"]
            lines.append(f"case name={name} frames={case['frames']} rate={output['rate']} "
                         f"channels={output['channels']} bits={output['bits']} valid={output['valid']} "
                         f"float={output['float']} expected={name}.out")
            model_sources = []
            for index, spec in enumerate(case["sources"]):
                data = pcm(spec["channels"], spec["bits"], spec["frames"], spec["seed"], spec["kind"])
                data_name = f"{name}.{index}.pcm"
                (staged / data_name).write_bytes(data)
                lines.append(f"source data={data_name} channels={spec['channels']} bits={spec['bits']} "
                             f"rate={spec['rate']} volume={spec['volume']} pan={spec['pan']} "
                             f"frequency={spec['frequency']} loop={spec['loop']} position={spec['position']}")
                model_sources.append(mixer_model.Source(
                    data, spec["channels"], spec["bits"], spec["rate"], spec["volume"], spec["pan"],
                    spec["frequency"], bool(spec["loop"]), spec["position"]))
            float_mix = bool(output["float"])
            left, right = mixer_model.mix(model_sources, case["frames"], output["rate"], float_mix)
            (staged / f"{name}.out").write_bytes(mixer_model.output_bytes(
                left, right, output["channels"], output["bits"], output["valid"], float_mix))
        (staged / "cases.txt").write_text("\n".join(lines) + "\n", encoding="ascii", newline="\n")
        if out_folder.exists():
            shutil.rmtree(out_folder)
        shutil.copytree(staged, out_folder)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
