"""An independent model of the library's software mixer, written from its description and not
from the C++ code: sources are decoded to 16-bit values, read at their rate with linear
interpolation, scaled by gain and pan, summed, peak-limited and written in the output's form.

Vectorised where the formula allows; the resampling fraction and the limiter run step by step
as described, in the same IEEE arithmetic (float64 for positions, products and the limiter,
float32 for gains and the float accumulator).
"""

import numpy as np

TABLE_8BIT = np.arange(256, dtype=np.int64) * 257 - 32768


def gain_of_volume(centibels):
    if centibels < -9999:
        return np.float32(0.0)
    return np.float32(10.0 ** (centibels / 2000.0))


def pan_factor_of_pan(pan):
    if pan <= -10000:
        return np.float32(-1.0)
    if pan >= 10000:
        return np.float32(1.0)
    if pan == 0:
        return np.float32(0.0)
    factor = np.float32(1.0 - 10.0 ** (-abs(pan) / 2000.0))
    return -factor if pan < 0 else factor


def decode(data, channels, bits):
    """(left, right) int64 arrays of 16-bit values; a mono source feeds both sides."""
    raw = np.frombuffer(data, dtype=np.uint8)
    width = bits // 8
    frames = len(raw) // (width * channels)
    raw = raw[: frames * width * channels].reshape(frames, channels, width).astype(np.int64)
    if bits == 8:
        values = TABLE_8BIT[raw[:, :, 0]]
    else:
        # 16-bit: both bytes; 24-bit: the upper 16 bits (middle and high bytes).
        low, high = (raw[:, :, 0], raw[:, :, 1]) if bits == 16 else (raw[:, :, 1], raw[:, :, 2])
        values = low | (high << 8)
        values = np.where(values >= 32768, values - 65536, values)
    left = values[:, 0]
    right = values[:, 1] if channels == 2 else values[:, 0]
    return left, right


class Source:
    def __init__(self, data, channels, bits, rate, volume=0, pan=0, frequency=-1, loop=False, position=0):
        self.left, self.right = decode(data, channels, bits)
        self.length = len(self.left)
        self.rate = rate
        self.gain = gain_of_volume(volume)
        self.pan_factor = pan_factor_of_pan(pan)
        self.frequency = frequency
        self.loop = loop
        self.position = position


def side_gains(source, float_mix):
    g, f = source.gain, source.pan_factor
    left = right = g
    if f > 0:
        left = np.float32(g * (np.float32(1.0) - f))
    if f < 0:
        right = np.float32(g * (np.float32(1.0) + f))
    applies = g != np.float32(1.0) or f != np.float32(0.0) or float_mix
    if float_mix:
        left = np.float32(left * np.float32(2.0 ** -15))
        right = np.float32(right * np.float32(2.0 ** -15))
    return applies, np.float64(left), np.float64(right)


def read_plain(source, frames):
    """Values (float64) the source gives at the output rate when it needs no resampling."""
    index = source.position + np.arange(frames)
    if source.loop:
        index %= source.length
        heard = np.ones(frames, dtype=bool)
    else:
        heard = index < source.length
        index = np.minimum(index, source.length - 1)
    return (np.where(heard, source.left[index], 0).astype(np.float64),
            np.where(heard, source.right[index], 0).astype(np.float64), heard)


def read_resampled(source, frames, output_rate):
    step = (source.frequency if source.frequency > 0 else source.rate) / output_rate
    left = np.zeros(frames)
    right = np.zeros(frames)
    heard = np.zeros(frames, dtype=bool)
    position, fraction = source.position, 0.0
    for frame in range(frames):
        if position + 1 < source.length:
            next_left, next_right = source.left[position + 1], source.right[position + 1]
        elif source.loop:
            next_left, next_right = source.left[0], source.right[0]
        else:
            next_left = next_right = 0
        current_left, current_right = source.left[position], source.right[position]
        left[frame] = current_left + (next_left - current_left) * fraction
        right[frame] = current_right + (next_right - current_right) * fraction
        heard[frame] = True
        fraction += step
        stopped = False
        while fraction >= 1.0:
            position += 1
            if position == source.length:
                if source.loop:
                    position = 0
                else:
                    stopped = True
                    break
            fraction -= 1.0
        if stopped:
            break
    return left, right, heard


def limit(left, right, full_plus, full_minus, release, store):
    """The peak limiter over the accumulator, frame by frame; store rounds a value into it."""
    active, a, counter = False, 1.0, 0
    left, right = left.copy(), right.copy()
    for i in range(len(left)):
        l, r = float(left[i]), float(right[i])
        h = a + (1.0 - a) * counter / release if active else 1.0
        changed = False
        scaled_left = h * l if active else l
        if scaled_left > full_plus or scaled_left < full_minus:
            a = (full_plus if scaled_left > full_plus else full_minus) / l
            active, counter, changed = True, 0, True
            scaled_right = a * r
        else:
            scaled_right = h * r if active else r
        if scaled_right > full_plus or scaled_right < full_minus:
            a = (full_plus if scaled_right > full_plus else full_minus) / r
            active, counter, changed = True, 0, True
        if not changed and not active:
            continue
        in_force = a if changed else h
        left[i] = store(l * in_force)
        right[i] = store(r * in_force)
        counter += 1
        if counter >= release:
            active, counter = False, 0
    return left, right


def mix(sources, frames, output_rate, float_mix):
    """The accumulator after limiting: float32 or int64 (left, right). Sources are given in the
    order they were started; the buffer started last is mixed first."""
    if float_mix:
        acc_left = np.zeros(frames, dtype=np.float32)
        acc_right = np.zeros(frames, dtype=np.float32)
    else:
        acc_left = np.zeros(frames, dtype=np.int64)
        acc_right = np.zeros(frames, dtype=np.int64)
    for source in reversed(sources):
        applies, gain_left, gain_right = side_gains(source, float_mix)
        resampled = source.frequency > 0 and source.frequency != source.rate or source.rate != output_rate
        if resampled:
            left, right, heard = read_resampled(source, frames, output_rate)
        else:
            left, right, heard = read_plain(source, frames)
        if float_mix:
            acc_left += np.where(heard, (left * gain_left).astype(np.float32), np.float32(0))
            acc_right += np.where(heard, (right * gain_right).astype(np.float32), np.float32(0))
        elif applies:
            acc_left += np.where(heard, np.trunc(left * gain_left), 0).astype(np.int64)
            acc_right += np.where(heard, np.trunc(right * gain_right), 0).astype(np.int64)
        else:
            acc_left += np.trunc(left).astype(np.int64)
            acc_right += np.trunc(right).astype(np.int64)
    release = max(1, output_rate // 2)
    if float_mix:
        return limit(acc_left, acc_right, 1.0, -1.0, release, np.float32)
    return limit(acc_left, acc_right, 32767.0, -32768.0, release, lambda v: int(np.trunc(v)))


def output_bytes(left, right, channels, container_bits, valid_bits, float_mix):
    """The output block, frames of channels x container bits; channels past the second stay 0."""
    frames = len(left)
    width = container_bits // 8
    block = np.zeros((frames, channels, width), dtype=np.uint8)
    if float_mix:
        if channels == 1:
            values = [((left + right) * np.float32(0.5)).astype(np.float32)]
        else:
            values = [left.astype(np.float32), right.astype(np.float32)]
        for channel, value in enumerate(values):
            block[:, channel, :] = value.astype("<f4").view(np.uint8).reshape(frames, 4)
        return block.tobytes()
    if channels == 1:
        values = [(left.astype(np.int64) + right.astype(np.int64)) >> 1]
    else:
        values = [left.astype(np.int64), right.astype(np.int64)]
    for channel, value in enumerate(values):
        sample16 = value & 0xFFFF
        if container_bits == 16:
            block[:, channel, 0] = sample16 & 0xFF
            block[:, channel, 1] = sample16 >> 8
        elif container_bits == 24:
            block[:, channel, 1] = sample16 & 0xFF
            block[:, channel, 2] = sample16 >> 8
        else:
            # Both 32-bit forms hold the sample left-justified.
            block[:, channel, 2] = sample16 & 0xFF
            block[:, channel, 3] = sample16 >> 8
    return block.tobytes()
