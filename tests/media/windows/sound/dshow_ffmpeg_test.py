# ctest: RESOURCE_LOCK directshow_graph (Wine rebuilds its filter and renderer lists in the
# prefix's registry whenever a graph is built; a graph built beside another may miss the sound
# renderer or the splitter and come out without the filters these tests put in)
"""Movies made by ffmpeg play through the DirectShow back end with ffmpeg's own frames: a raw
bottom-up BGR24 AVI exactly, MJPEG and H.264 within 40 dB PSNR. ffmpeg writes each movie and
its decode ("-pix_fmt bgr0") into a scratch folder that dshow_movie_test.exe reads."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))))
from tests.support.wine_program import run_program, windows_path  # noqa: E402

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin"]
SOURCE = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "8"]
# Each movie's encoding, and how ffmpeg's decode reads its YUV: the renderer converts every YUV
# frame at full range (the media type carries no range), so the H.264 frames are read that way.
MOVIES = {
    "raw_bgr24.avi": (["-c:v", "rawvideo", "-pix_fmt", "bgr24"], []),
    "mjpeg.avi": (["-c:v", "mjpeg", "-q:v", "1", "-pix_fmt", "yuvj420p"], []),
    "h264.mp4": (["-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "0", "-bf", "0"],
                 ["-vf", "scale=in_range=full:out_range=full"]),
}


class FfmpegMoviesThroughDirectShow(unittest.TestCase):
    def test_frames_equal_ffmpegs_decode(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, (encoding, decoding) in MOVIES.items():
                movie = os.path.join(folder, name)
                subprocess.run([*FFMPEG, *SOURCE, *encoding, movie], check=True)
                subprocess.run([*FFMPEG, "-i", movie, *decoding, "-f", "rawvideo", "-pix_fmt", "bgr0",
                                movie + ".bgr0"], check=True)
            result = run_program("tests/media/windows/sound/dshow_movie_test.exe",
                                 "--gtest_filter=DShowMovieTest.FfmpegMoviesShowFfmpegsFrames",
                                 variables={"GAME_DSHOW_FFMPEG_DIR": windows_path(folder)})
            self.assertEqual(result.returncode, 0, result.stdout[-4000:])
            self.assertIn("[  PASSED  ] 1 test", result.stdout, result.stdout[-4000:])


if __name__ == "__main__":
    unittest.main()
