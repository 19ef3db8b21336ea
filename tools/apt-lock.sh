# Sourced: apt_get ARGS... runs apt-get ARGS, waiting its turn while another package install holds
# Debian's package lock (the daily upgrade, another set-up) for at most GAME_APT_LOCK_MINUTES
# (default 15), then failing, saying so. apt-get waits for dpkg's locks itself
# (DPkg::Lock::Timeout) and says whom it waits for; the lists' and the cache's locks, which
# apt-get update and a download take at once, are awaited here by trying again, the holder named.
apt_get() {
  local bound=$(( ${GAME_APT_LOCK_MINUTES:-15} * 60 )) started=$SECONDS told=-30 errors status left
  errors=$(mktemp)
  while :; do
    left=$(( bound - (SECONDS - started) ))
    status=0
    apt-get -o DPkg::Lock::Timeout=$(( left > 0 ? left : 0 )) "$@" 2>"$errors" || status=$?
    # apt-get's own line of a lock it could not take (its lines while it waits say "Waiting").
    if [ $status -eq 0 ] || ! grep -qE '^E: (Could not get lock|Unable to lock|Unable to acquire)' "$errors"; then
      cat "$errors" >&2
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
