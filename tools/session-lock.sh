# Sourced: one run at a time on a Wine prefix of a build. tools/wine-session.sh takes its prefix's
# turn; tools/check.sh and tools/test.sh take the build's first prefix before they configure and
# build, since a build relinks Game.exe and the test programs under the run that holds it.
#   game_session_lock PREFIX   waits for PREFIX's turn (at most GAME_SESSION_WAIT seconds, default
#                              5400, a whole test run) and holds it until this shell ends
#   game_session_unlock PREFIX gives the turn back earlier
# The turn is a kernel lock (flock) on PREFIX.owner, held by a small process of this shell that the
# kernel ends when the shell ends, however it ends: a killed run holds nobody, whatever its file
# still says, and no other process of the run (a Wine server left behind) inherits the lock. The
# file names the run that holds the turn, for the one that waits.

declare -gA _game_session_holders 2>/dev/null || true

# The prefix as tools/wine-env.sh names it (an absolute path), so that every caller takes one turn.
_game_session_prefix() {
  mkdir -p "$(dirname "$1")"
  echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}

game_session_lock() {
  local prefix bound=${GAME_SESSION_WAIT:-5400} line= reply
  prefix=$(_game_session_prefix "$1")
  local who="$BASHPID ($(basename "$0") since $(date +%H:%M:%S))"
  # A turn this shell (or the run it is a part of) holds already.
  [ -z "${_game_session_holders[$prefix]:-}" ] || return 0
  exec {reply}< <(exec setpriv --pdeathsig KILL bash -c '
    lock=$1 bound=$2 who=$3
    exec 9>>"$lock"
    if ! flock -n 9; then
      echo "run $(head -1 "$lock" 2>/dev/null) uses ${lock%.owner}; waiting until it ends (at most $bound s)"
      flock -w "$bound" 9 \
        || { echo "run $(head -1 "$lock" 2>/dev/null) still uses ${lock%.owner} after $bound s; giving up"; exit 1; }
    fi
    echo "$who" >"$lock"
    echo held
    exec sleep infinity </dev/null >/dev/null 2>&1
  ' game-session-lock "$prefix.owner" "$bound" "$who" 2>&1)
  local holder=$!
  while read -r -u "$reply" line && [ "$line" != held ]; do
    echo "wine-session: $line" >&2
  done
  exec {reply}<&-
  if [ "$line" != held ]; then
    wait "$holder" 2>/dev/null || true
    return 1
  fi
  _game_session_holders[$prefix]="$BASHPID $holder"
}

game_session_unlock() {
  local prefix held
  prefix=$(_game_session_prefix "$1")
  held=${_game_session_holders[$prefix]:-}
  # Only the shell that took the turn gives it back; a subshell of its run leaves it.
  [ -n "$held" ] && [ "${held% *}" = "$BASHPID" ] || return 0
  kill "${held#* }" 2>/dev/null || true
  wait "${held#* }" 2>/dev/null || true
  unset "_game_session_holders[$prefix]"
}
