# Sourced: starts the Wine session of one test or play run (prefix, Xvfb, wineserver).
# Usage: source tools/wine-session.sh BUILD_DIR [PREFIX_NAME] ; ... ; game_wine_session_end
# PREFIX_NAME (e.g. wineprefix-serial1) starts a session of its own beside the build's first one,
# with its own display, prefix and server; its prefix is a copy of BUILD_DIR/wineprefix once that
# is ready.
_game_session_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$_game_session_repo/tools/wine-env.sh" "$1" "${2:-}"

# Ends the session and waits until its server and its Xvfb are gone.
game_wine_session_end() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  if [ -n "${GAME_XVFB_PID:-}" ]; then
    kill "$GAME_XVFB_PID" >/dev/null 2>&1 || true
    wait "$GAME_XVFB_PID" 2>/dev/null || true
  fi
  unset GAME_XVFB_PID
  game_session_unlock "$WINEPREFIX"
  return 0
}

# One run at a time in a prefix: a second run (check.sh beside test.sh on one build folder) would
# share the first's server, so its games would meet the first's windows of the same title, and its
# end would kill every program of the first. A run that took the turn already (check.sh and test.sh
# take it before they build) goes on.
source "$_game_session_repo/tools/session-lock.sh"
game_session_lock "$WINEPREFIX" || return 1

# One Xvfb for the whole run, with DISPLAY set before the first Wine process: a Wine
# session started without a display can never open a window or a device afterwards.
if [ -z "${GAME_KEEP_DISPLAY:-}" ]; then
  _game_display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$_game_display_file" >/dev/null 2>&1 &
  GAME_XVFB_PID=$!
  for _ in $(seq 600); do [ -s "$_game_display_file" ] && break; sleep 0.05; done
  [ -s "$_game_display_file" ] || echo "wine-session: Xvfb gave no display in 30 s" >&2
  export DISPLAY=":$(head -1 "$_game_display_file")"
  rm -f "$_game_display_file"
fi

# The prefix is made once; the project's settings are imported again whenever they change.
_game_settings_hash=$(sha256sum "$_game_session_repo/tools/wine-prefix.reg" | cut -c1-16)
# Runs one set-up step of the prefix; a step that fails is told with its output and tried
# once more after the server has gone, since a fresh machine now and then fails the first.
_game_prefix_step() {
  local log="$WINEPREFIX.step.log" status=0 attempt
  for attempt in 1 2; do
    status=0
    "$@" </dev/null >"$log" 2>&1 || status=$?
    [ $status -eq 0 ] && break
    echo "wine-session: '$*' failed with status $status (attempt $attempt); its output:" >&2
    tail -40 "$log" >&2 || true
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  done
  rm -f "$log"
  return $status
}
echo "wine-session: display ${DISPLAY:-none}, prefix $WINEPREFIX" >&2
# A second prefix is copied from the first, which is much faster than making it: the copy runs
# while no program of the first session has started yet, and a prefix holds no path of its own.
_game_first_prefix="$(dirname "$WINEPREFIX")/wineprefix"
if [ "$WINEPREFIX" != "$_game_first_prefix" ] \
    && [ "$(cat "$_game_first_prefix/.game-ready" 2>/dev/null)" = "$_game_settings_hash" ] \
    && [ "$(cat "$WINEPREFIX/.game-ready" 2>/dev/null)" != "$_game_settings_hash" ]; then
  rm -rf "$WINEPREFIX"
  cp -a "$_game_first_prefix" "$WINEPREFIX.copy" && mv "$WINEPREFIX.copy" "$WINEPREFIX" \
    || { echo "wine-session: copying $_game_first_prefix failed; the prefix is made afresh" >&2; rm -rf "$WINEPREFIX.copy"; }
fi
unset _game_first_prefix
if [ ! -f "$WINEPREFIX/.game-ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  _game_prefix_step "$GAME_WINE" wineboot -i
  /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
fi
if [ "$(cat "$WINEPREFIX/.game-ready" 2>/dev/null)" != "$_game_settings_hash" ]; then
  # regedit reads non-ASCII text only from a UTF-16 file with its byte-order mark.
  { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$_game_session_repo/tools/wine-prefix.reg"; } >"$WINEPREFIX/game-settings.reg"
  _game_prefix_step "$GAME_WINE" regedit /S "Z:$(echo "$WINEPREFIX/game-settings.reg" | tr / '\\')"
  /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  echo "$_game_settings_hash" >"$WINEPREFIX/.game-ready"
fi
unset -f _game_prefix_step
unset _game_settings_hash
# The debugger the prefix's settings name for a crashing program: without it a crash would wait
# for a debugger that never comes, so a session that cannot build it does not start.
_game_crash_report="$WINEPREFIX/drive_c/windows/game-crash-report.exe"
if [ ! -f "$_game_crash_report" ] || [ "$_game_session_repo/tools/crash_report.c" -nt "$_game_crash_report" ]; then
  x86_64-w64-mingw32-gcc -municode -O1 -Wall -Wextra -Werror "$_game_session_repo/tools/crash_report.c" \
      -o "$_game_crash_report.new" -lntdll && mv "$_game_crash_report.new" "$_game_crash_report" \
    || { echo "wine-session: could not build $_game_crash_report" >&2; rm -f "$_game_crash_report.new"; return 1; }
fi
unset _game_crash_report

# A persistent server and one finished process first: otherwise Wine's background
# processes inherit the test runner's pipes and each test pays the session start.
/usr/lib/wine/wineserver -p || true  # already running for this prefix: keep it
"$GAME_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
# Wine's desktop, held for the whole session. Wine starts the desktop process from the first
# program that needs it, with that program's output pipes, and the desktop lives until a few
# seconds after the last program using it has ended: a test runner reading the pipes of that
# first program would wait for the desktop too, often until its time limit. So the desktop is
# started here with no pipe of ours, and a console that waits on its own pipe keeps it in use
# until the session's server ends.
_game_hold=$(mktemp -u)
mkfifo "$_game_hold"
exec {_game_hold_fd}<>"$_game_hold"
rm -f "$_game_hold"
"$GAME_WINE" cmd /k <&$_game_hold_fd >/dev/null 2>&1 &
exec {_game_hold_fd}<&-
"$GAME_WINE" rundll32 user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
unset _game_hold _game_hold_fd
unset _game_session_repo
