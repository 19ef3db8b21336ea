"""Runs a test program of the build under Wine (tools/wine-run.sh) from a Python test, with extra
environment variables; scratch folders are handed to the program as Windows paths."""

import os
import subprocess

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def build_folder():
    return os.environ.get("GAME_BUILD_DIR", os.path.join(REPO_ROOT, "build", "test"))


def windows_path(path):
    """A Linux path as the program sees it through Wine's Z: drive."""
    return "Z:" + path.replace("/", "\\")


def run_program(relative_program, *arguments, variables=None, timeout=300):
    """Runs build/relative_program with the arguments; its result, with stdout and stderr
    together in stdout."""
    program = os.path.join(build_folder(), relative_program)
    environment = dict(os.environ, **(variables or {}))
    return subprocess.run([os.path.join(REPO_ROOT, "tools", "wine-run.sh"), program, *arguments],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          env=environment, timeout=timeout)


def start_windows_program(program, *arguments, wine_debug=None, alsa_config=None):
    """Starts a Windows program that lies outside the build folder (a game folder made by a test)
    in the build's Wine environment; returns the Popen with stdout and stderr together. wine_debug
    replaces the environment's silent WINEDEBUG (e.g. "+loaddll" reports each library loaded);
    alsa_config replaces the environment's ALSA configuration, the null device (see
    tests/support/sound_capture.py, which writes the program's sound to a file)."""
    script = ('source "$0/tools/wine-env.sh" "$1"; shift; [ -z "$GAME_WINEDEBUG" ] || export WINEDEBUG="$GAME_WINEDEBUG"; '
              '[ -z "$GAME_ALSA_CONFIG" ] || export ALSA_CONFIG_PATH="$GAME_ALSA_CONFIG"; exec "$GAME_WINE" "$@"')
    environment = dict(os.environ, GAME_WINEDEBUG=wine_debug or "", GAME_ALSA_CONFIG=alsa_config or "")
    return subprocess.Popen(["bash", "-c", script, REPO_ROOT, build_folder(), program, *arguments],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
