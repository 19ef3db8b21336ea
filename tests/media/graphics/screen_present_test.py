# ctest: RUN_SERIAL (reads the whole session screen with xwd)
"""The software present as the X server shows it: screen_present_test.exe draws a pattern into a
320 x 240 back screen and flips; the window's client area, read from the screen with xwd, must
equal the pattern at scale 1, and the pattern with every pixel doubled at window scale 2 and in
the 320 x 240 emulation."""
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    import numpy as np
except ImportError:
    # numpy comes from the system's package (tools/setup.sh).
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, maximum, pixels = data.split(b"\n", 3)
    width, height = (int(x) for x in size.split())
    assert magic == b"P6" and maximum == b"255"
    return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3)


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def read_xwd(data):
    """An X window dump of a TrueColor ZPixmap as an RGB array."""
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    colormap_entries = fields[19]
    assert version == 7 and pixmap_format == 2 and bits_per_pixel in (24, 32), fields
    start = header_size + 12 * colormap_entries
    rows = np.frombuffer(data[start:start + bytes_per_line * height], dtype=np.uint8).reshape(height, bytes_per_line)
    pixel_bytes = bits_per_pixel // 8
    units = rows[:, :width * pixel_bytes].reshape(height, width, pixel_bytes).astype(np.uint32)
    if byte_order != 0:
        units = units[:, :, ::-1]
    words = sum(units[:, :, i] << (8 * i) for i in range(pixel_bytes))
    channels = [(words & mask) >> shift_of(mask) for mask in (red_mask, green_mask, blue_mask)]
    return np.stack(channels, axis=-1).astype(np.uint8)


class ScreenPresent(unittest.TestCase):
    def present(self, mode):
        build = os.environ.get("GAME_BUILD_DIR", os.path.join(REPO, "build", "test"))
        program = os.path.join(build, "tests", "media", "graphics", "screen_present_test.exe")
        with tempfile.TemporaryDirectory() as folder:
            environment = dict(os.environ, DV_PRESENT_MODE=mode, DV_PRESENT_FOLDER="Z:" + folder.replace("/", "\\"))
            process = subprocess.Popen([os.path.join(REPO, "tools", "wine-run.sh"), program,
                                        "--gtest_filter=ScreenPresent.*"],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
            lines = []
            ready = threading.Event()

            def read():
                for line in process.stdout:
                    lines.append(line)
                    if line.startswith("READY "):
                        ready.set()
                # A program that ends without getting ready ends the wait too.
                ready.set()

            reader = threading.Thread(target=read, daemon=True)
            reader.start()
            try:
                ready.wait(120)
                reports = [line for line in lines if line.startswith("READY ")]
                self.assertTrue(reports, "".join(lines))
                x, y, width, height = (int(v) for v in reports[0].split()[1:])
                expected = read_ppm(os.path.join(folder, "expected.ppm"))
                # The window may still be mapping: read again until it shows the frame.
                for attempt in range(50):
                    dump = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=60).stdout
                    shown = read_xwd(dump)[y:y + height, x:x + width]
                    if shown.shape[:2] == (height, width) and self.matches(mode, shown, expected):
                        break
                    time.sleep(0.2)
                open(os.path.join(folder, "done"), "w").close()
                process.wait(timeout=120)
            finally:
                if process.poll() is None:
                    process.kill()
            reader.join(10)
            output = "".join(lines)
            self.assertEqual(0, process.returncode, output)
            return shown, expected

    @staticmethod
    def matches(mode, shown, expected):
        if mode != "scale1":
            expected = expected.repeat(2, axis=0).repeat(2, axis=1)
        return shown.shape == expected.shape and np.array_equal(shown, expected)

    def check(self, mode, size):
        shown, expected = self.present(mode)
        self.assertEqual(size, (shown.shape[1], shown.shape[0]), "client area size")
        if mode != "scale1":
            expected = expected.repeat(2, axis=0).repeat(2, axis=1)
        differing = int(np.count_nonzero(np.any(shown != expected, axis=-1)))
        self.assertEqual(0, differing, "pixels of the window that differ from the back screen")

    def test_scale_one_shows_the_screen_pixel_for_pixel(self):
        self.check("scale1", (320, 240))

    def test_scale_two_doubles_every_pixel(self):
        self.check("scale2", (640, 480))

    def test_emulation_shows_320_by_240_doubled(self):
        self.check("emulation", (640, 480))


if __name__ == "__main__":
    unittest.main()
