#!/usr/bin/env bash
# Sets up, builds Game.exe and runs it under Wine on the sample game that tools/sample_game
# writes into BUILD/game: its Data.zorv archive form, or its Data/ folder form with --folder
# (--archive names the default):
#   bash tools/play.sh [--seconds N] [--no-build] [--folder|--archive] [--software] [--stall-seconds N]
#                      [-- GAME ARGUMENTS...]
# The game's Game.ini leaves the renderer to the player, as a player gets it: Direct3D 11 where
# its device can be made, else Direct3D 9, else the software renderer. --software writes
# SoftModeFlag=1 into it, which asks for the software renderer.
# With a display (DISPLAY set) the player's window opens there and the command ends when the
# player ends. Without one the player runs in a private Xvfb for N seconds (default 10); then
# the screen is saved as BUILD/screenshot.png, the player is closed (its windows first, then its
# processes), the path is printed and the command exits 0. A player that ends by itself first
# gives its own exit code. --no-build runs the Game.exe already in the build folder. JOBS sets the
# build's parallel jobs (default: one a core), BUILD_DIR the build folder (default build/play).
# --stall-seconds N watches the player: when it has shown no new frame in N seconds (stopped in a
# wait, a loop or a modal box), the backtrace of each of its threads (the main thread's first,
# with the player's function names) is written to the error output (tools/stall_watch.py).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/build-env.sh"
build=${BUILD_DIR:-$repo/build/play}
seconds=10
do_build=1
form=archive
soft_mode=0
stall_seconds=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds)
      [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "play: --seconds takes a whole number" >&2; exit 2; }
      seconds=$2
      shift 2 ;;
    --no-build) do_build=0; shift ;;
    --archive) form=archive; shift ;;
    --folder) form=folder; shift ;;
    --software) soft_mode=1; shift ;;
    --stall-seconds)
      [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "play: --stall-seconds takes a whole number" >&2; exit 2; }
      stall_seconds=$2
      shift 2 ;;
    --) shift; break ;;
    *) echo "usage: bash tools/play.sh [--seconds N] [--no-build] [--folder|--archive] [--software] [--stall-seconds N] [-- GAME ARGUMENTS...]" >&2; exit 2 ;;
  esac
done

mkdir -p "$build"
build=$(cd "$build" && pwd)
[ $do_build -eq 0 ] || cache_root=$(bash "$repo/tools/setup.sh" | tail -1)
# The build folder's turn before the build, held to the end: a build relinks the Game.exe that
# another run on this folder may be running (see tools/session-lock.sh); the Wine session below
# goes on in this turn.
source "$repo/tools/session-lock.sh"
game_session_lock "$build/wineprefix"
if [ $do_build -eq 1 ]; then
  cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DGAME_CACHE_ROOT="$cache_root" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target Game
fi
[ -f "$build/Game.exe" ] || { echo "play: no Game.exe in $build" >&2; exit 2; }

# The game: written afresh beside the build, with the program copied into its folder and a
# Game.ini that chooses the renderer (SoftModeFlag 0: the player's own choice; 1: software).
game="$build/game"
rm -rf "$game" "$build/sample_game"
/usr/bin/python3 "$repo/tools/sample_game/build.py" "$build/sample_game" --form "$form" >/dev/null
mv "$build/sample_game/$form" "$game"
rm -rf "$build/sample_game"
cp "$build/Game.exe" "$game/Game.exe"
printf 'SoftModeFlag=%d\r\n' "$soft_mode" >"$game/Game.ini"

# Starts the watch of --stall-seconds on the player's process.
watch_player() {
  [ -n "$stall_seconds" ] || return 0
  /usr/bin/python3 "$repo/tools/stall_watch.py" "$1" "$game/Game.exe" "$stall_seconds" &
}

if [ -n "${DISPLAY:-}" ]; then
  export GAME_KEEP_DISPLAY=1
  source "$repo/tools/wine-session.sh" "$build"
  trap game_wine_session_end EXIT
  cd "$game"
  "$GAME_WINE" "$game/Game.exe" "$@" &
  player=$!
  watch_player "$player"
  status=0
  wait "$player" || status=$?
  exit $status
fi

# No display: a private Xvfb, a bounded run and a screenshot.
source "$repo/tools/wine-session.sh" "$build"
xvfb=$GAME_XVFB_PID
# Ends the Wine session and waits until its server and the Xvfb are gone.
end_session() {
  game_wine_session_end
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap end_session EXIT
cd "$game"
"$GAME_WINE" "$game/Game.exe" "$@" </dev/null &
player=$!
watch_player "$player"
deadline=$((SECONDS + seconds))
while [ $SECONDS -lt $deadline ] && kill -0 "$player" 2>/dev/null; do sleep 0.2; done
if ! kill -0 "$player" 2>/dev/null; then
  status=0
  wait "$player" || status=$?
  exit $status
fi

screenshot="$build/screenshot.png"
rm -f "$screenshot"
xwd -root -silent | convert xwd:- "png:$screenshot"
# Ask the player's windows to close (WM_CLOSE, as the window's close button does), give it a
# moment to end by itself, then end whatever of the Wine session is left.
"$GAME_WINE" taskkill /im Game.exe </dev/null >/dev/null 2>&1 || true
for _ in $(seq 25); do kill -0 "$player" 2>/dev/null || break; sleep 0.2; done
end_session
trap - EXIT
wait "$player" 2>/dev/null || true
echo "$screenshot"
