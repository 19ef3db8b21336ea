#!/usr/bin/env python3
"""The three built-in TGA images of the model module, taken byte for byte from their arrays in
media/model/model_builtin_images.cpp, decode in Pillow to what their table says."""

import io
import os
import re
import sys
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SOURCE = os.path.join(ROOT, "media", "model", "model_builtin_images.cpp")


def arrays():
    with open(SOURCE) as f:
        text = f.read()
    found = {}
    for name, size, body in re.findall(r"const uint8_t (k\w+)\[(\d+)\] = \{(.*?)\};", text, re.S):
        data = bytes(int(value, 16) for value in re.findall(r"0x[0-9A-Fa-f]{2}", body))
        found[name] = (int(size), data)
    return found


class BuiltInImagesTest(unittest.TestCase):
    def test_images_decode_to_their_tables(self):
        images = arrays()
        cases = {
            "kWhiteImage": (84, (8, 8), "RGBA", lambda x: (255, 255, 255, 255)),
            "kBlackImage": (76, (8, 8), "RGB", lambda x: (0, 0, 0)),
            "kToonStepsImage": (172, (256, 8), "RGB", lambda x: (0x55 * (x // 64),) * 3),
        }
        self.assertEqual(set(images), set(cases))
        for name, (length, size, mode, pixel) in cases.items():
            with self.subTest(name):
                declared, data = images[name]
                self.assertEqual(len(data), declared)
                self.assertEqual(len(data), length)
                self.assertEqual(data[-18:], b"TRUEVISION-XFILE.\0")
                self.assertEqual(data[2], 10, "run-length encoded true colour")
                with Image.open(io.BytesIO(data)) as image:
                    self.assertEqual(image.size, size)
                    self.assertEqual(image.mode, mode)
                    for y in range(size[1]):
                        for x in range(size[0]):
                            self.assertEqual(image.getpixel((x, y)), pixel(x))


if __name__ == "__main__":
    unittest.main()
