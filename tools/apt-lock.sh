# Sourced: apt_get ARGS... runs apt-get ARGS, waiting its turn while another package install holds
# Debian's package lock (the daily upgrade, another set-up) for at most GAME_APT_LOCK_MINUTES
# (default 15), then failing, saying so. apt-get waits for dpkg's locks itself
# (DPkg::Lock::Timeout); while it does, a line on standard error names the process that holds the
# lock, at once and every 30 s after. The lists' and the cache's locks, which apt-get update and a
# download take at once, are awaited here by trying again, the holder named too. With APT_LOG set,
# apt-get's own output goes to that file and only these lines to standard error.

# The process that holds one of Debian's package locks, other than apt-get PID and the programs it
# started (dpkg): "PID (NAME) on LOCK"; nothing when none does.
apt_lock_holder() {
  local lock inode holder parent
  for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
    inode=$(stat -c %i "$lock" 2>/dev/null) || continue
    # /proc/locks: "N: [->] POSIX ADVISORY WRITE PID MAJOR:MINOR:INODE START END".
    for holder in $(awk -v inode="$inode" '{ split($(NF-2), id, ":"); if (id[3] == inode) print $(NF-3) }' /proc/locks); do
      [ "$holder" != "$1" ] || continue
      parent=$(awk '{ print $4 }' "/proc/$holder/stat" 2>/dev/null) || continue
      [ "$parent" != "$1" ] || continue
      echo "$holder ($(cat "/proc/$holder/comm" 2>/dev/null)) on $lock"
      return 0
    done
  done
}

apt_get() {
  local bound=$(( ${GAME_APT_LOCK_MINUTES:-15} * 60 )) started=$SECONDS told=-30 errors status left apt holder
  errors=$(mktemp)
  while :; do
    left=$(( bound - (SECONDS - started) ))
    status=0
    if [ -n "${APT_LOG:-}" ]; then
      apt-get -o DPkg::Lock::Timeout=$(( left > 0 ? left : 0 )) "$@" >>"$APT_LOG" 2>"$errors" &
    else
      apt-get -o DPkg::Lock::Timeout=$(( left > 0 ? left : 0 )) "$@" 2>"$errors" &
    fi
    apt=$!
    # While it runs: whether it waits on another process's lock, said as it waits.
    while kill -0 "$apt" 2>/dev/null; do
      holder=$(apt_lock_holder "$apt")
      if [ -n "$holder" ] && [ $(( SECONDS - started - told )) -ge 30 ]; then
        echo "setup: apt-get waits for Debian's package lock, held by process $holder ($(( SECONDS - started )) s of at most $bound s)" >&2
        told=$(( SECONDS - started ))
      fi
      sleep 1
    done
    wait "$apt" || status=$?
    # apt-get's own line of a lock it could not take (its lines while it waits say "Waiting").
    if [ $status -eq 0 ] || ! grep -qE '^E: (Could not get lock|Unable to lock|Unable to acquire)' "$errors"; then
      cat "$errors" >>"${APT_LOG:-/dev/stderr}"
      rm -f "$errors"
      return $status
    fi
    if [ $(( SECONDS - started )) -ge $bound ]; then
      cat "$errors" >&2
      echo "setup: Debian's package lock was still held after $(( bound / 60 )) min of waiting; giving up" >&2
      rm -f "$errors"
      return $status
    fi
    if [ $(( SECONDS - started - told )) -ge 30 ]; then
      echo "setup: waiting for Debian's package lock: $(grep -m1 -E '^E: ' "$errors" | cut -c4-)" >&2
      told=$(( SECONDS - started ))
    fi
    sleep 5
  done
}
