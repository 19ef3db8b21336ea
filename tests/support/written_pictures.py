"""The pictures a test program writes with TestSupport::WritePicture (tests/support/d3d11_test_target.h)
from a locked screen: NAME.rgba, one little-endian 0x00RRGGBB word a pixel, row by row."""

import numpy as np


def read_screen_picture(path, width, height):
    """The picture as a height x width x 3 array of int32 channels: red, green, blue."""
    with open(path, "rb") as stream:
        words = np.frombuffer(stream.read(), dtype="<u4").reshape(height, width)
    return np.stack([(words >> 16) & 255, (words >> 8) & 255, words & 255], axis=-1).astype(np.int32)
