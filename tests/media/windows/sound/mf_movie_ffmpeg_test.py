"""H.264 movies with AAC sound made by ffmpeg play through the Media Foundation back end: size and
frame count as ffprobe gives them, every frame shown on the fake clock equal to ffmpeg's planes,
and an archive member from a byte-identical temporary copy. ffmpeg writes each movie, its decode
("yuv420p" planes) and its frame count into a scratch folder that mf_movie_test.exe reads."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tools", "dxa"))
from tests.support.wine_program import run_program, windows_path  # noqa: E402
import dxa_writer  # noqa: E402

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin"]
# 25 frames a second, the sound a little shorter than the picture so the duration is the video's.
MOVIES = {"h264_64x48.mp4": "64x48", "h264_320x240.mp4": "320x240"}


def make_movie(path, size):
    subprocess.run([*FFMPEG, "-f", "lavfi", "-i", f"testsrc=size={size}:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=1.1", "-frames:v", "30", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-bf", "0", "-c:a", "aac", "-ar", "44100", path], check=True)
    subprocess.run([*FFMPEG, "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", path + ".yuv"], check=True)
    frames = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                             "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path],
                            check=True, capture_output=True, text=True).stdout.strip()
    with open(path + ".frames", "w") as f:
        f.write(frames)


class FfmpegMoviesThroughMediaFoundation(unittest.TestCase):
    def test_frames_equal_ffmpegs_planes(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, size in MOVIES.items():
                make_movie(os.path.join(folder, name), size)
            with open(os.path.join(folder, "h264_64x48.mp4"), "rb") as f:
                archive, _ = dxa_writer.build_archive([("member.mp4", f.read())])
            with open(os.path.join(folder, "movie_archive.dxa"), "wb") as f:
                f.write(archive)
            result = run_program("tests/media/windows/sound/mf_movie_test.exe",
                                 "--gtest_filter=MfMovieTest.Ffmpeg*:MfMovieTest.AnArchive*",
                                 variables={"GAME_MF_MOVIE_DIR": windows_path(folder)})
            self.assertEqual(result.returncode, 0, result.stdout[-4000:])
            self.assertIn("[  PASSED  ] 2 tests", result.stdout, result.stdout[-4000:])


if __name__ == "__main__":
    unittest.main()
