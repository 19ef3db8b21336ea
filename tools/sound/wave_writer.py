"""A small WAVE writer for test sounds: plain PCM files through Python's own wave module, and
hand-made RIFF files (any "fmt " body, extra and odd-sized chunks, "smpl" loop chunks, data
chunks that claim more or less than they hold) through struct.

    python3 tools/sound/wave_writer.py OUT.wav CHANNELS RATE SECONDS
writes a 16-bit test tone; the functions below make everything else.
"""

import io
import math
import struct
import sys
import wave

FORMAT_PCM = 1
FORMAT_FLOAT = 3
FORMAT_EXTENSIBLE = 0xFFFE
# The tail every KSDATAFORMAT_SUBTYPE GUID shares after its two-byte format tag.
SUBFORMAT_GUID_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def tone_frames(channels, rate, seconds, amplitude=0.6):
    """Interleaved 16-bit samples: a different pitch per channel, with a harmonic, so swapped
    channels and misplaced frames show."""
    frames = int(round(rate * seconds))
    samples = []
    for i in range(frames):
        for channel in range(channels):
            hertz = 330.0 * (channel + 1)
            t = i / rate
            value = amplitude * (0.8 * math.sin(2 * math.pi * hertz * t) + 0.2 * math.sin(2 * math.pi * 3.1 * hertz * t))
            samples.append(int(round(value * 32767)))
    return samples


def pcm16_bytes(samples):
    return struct.pack("<%dh" % len(samples), *samples)


def plain_wave(channels, rate, samples):
    """A 16-bit PCM WAVE made by the wave module."""
    out = io.BytesIO()
    with wave.open(out, "wb") as writer:
        writer.setnchannels(channels)
        writer.setsampwidth(2)
        writer.setframerate(rate)
        writer.writeframes(pcm16_bytes(samples))
    return out.getvalue()


def chunk(chunk_id, body, declared_size=None):
    """One chunk with its pad byte; declared_size replaces the true size in the header."""
    size = len(body) if declared_size is None else declared_size
    pad = b"\0" if len(body) % 2 else b""
    return chunk_id + struct.pack("<I", size) + body + pad


def riff(chunks, form=b"WAVE", riff_id=b"RIFF"):
    body = form + b"".join(chunks)
    return riff_id + struct.pack("<I", len(body)) + body


def fmt_body(tag, channels, rate, bits, block_align=None, byte_rate=None, extra=None):
    """A "fmt " body: 16 bytes when extra is None, else 18 bytes plus the extra bytes."""
    if block_align is None:
        block_align = channels * bits // 8
    if byte_rate is None:
        byte_rate = block_align * rate
    body = struct.pack("<HHIIHH", tag, channels, rate, byte_rate, block_align, bits)
    if extra is not None:
        body += struct.pack("<H", len(extra)) + extra
    return body


def extensible_fmt_body(sub_tag, channels, rate, bits, valid_bits=None, channel_mask=0, guid_tail=SUBFORMAT_GUID_TAIL):
    extra = struct.pack("<HI", bits if valid_bits is None else valid_bits, channel_mask)
    extra += struct.pack("<H", sub_tag) + guid_tail
    return fmt_body(FORMAT_EXTENSIBLE, channels, rate, bits, extra=extra)


def smpl_body(loop_start, loop_end, size=60):
    """A "smpl" body with one loop record, cut or padded to size bytes."""
    body = struct.pack("<9I", 0, 0, 22676, 60, 0, 0, 0, 1, 0)
    body += struct.pack("<6I", 0, 0, loop_start, loop_end, 0, 0)
    return (body + b"\0" * max(0, size - len(body)))[:size]


def float_bytes(values):
    return struct.pack("<%df" % len(values), *values)


def float_to_pcm16(values):
    """The 16-bit samples the player makes of 32-bit floats: x 32768, toward zero, clamped."""
    out = []
    for value in values:
        value = struct.unpack("<f", struct.pack("<f", value))[0]
        if value != value:
            out.append(0)
            continue
        scaled = value * 32768.0
        if scaled >= 32767:
            out.append(32767)
        elif scaled <= -32768:
            out.append(-32768)
        else:
            out.append(int(scaled))
    return out


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    channels, rate, seconds = int(argv[2]), int(argv[3]), float(argv[4])
    with open(argv[1], "wb") as f:
        f.write(plain_wave(channels, rate, tone_frames(channels, rate, seconds)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
