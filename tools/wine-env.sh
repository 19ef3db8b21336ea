# Sourced: the environment every Windows program of this project runs in under Wine.
# Usage: source tools/wine-env.sh BUILD_DIR [PREFIX_NAME]
# A build has one Wine prefix per session: BUILD_DIR/wineprefix, and BUILD_DIR/wineprefix-NAME for
# the other sessions tools/test.sh starts. PREFIX_NAME chooses one; without it a prefix of this
# build already in the environment is kept, so that a program started from inside a session runs
# in that session; anything else gives BUILD_DIR/wineprefix.
_game_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
_game_build=$(cd "${1:?build folder}" && pwd)
if [ -n "${2:-}" ]; then
  export WINEPREFIX="$_game_build/$2"
else
  case "${WINEPREFIX:-}" in
    "$_game_build"/wineprefix | "$_game_build"/wineprefix-*) ;;
    *) export WINEPREFIX="$_game_build/wineprefix" ;;
  esac
fi
export WINEDEBUG=-all
# Without glibc's huge-page setting that tools/build-env.sh gives the compilers: with it, Wine now
# and then fails to start a program at all (exit code 1, no output; measured, 8 starts in 2,800
# under load, none in 2,800 without it).
if [[ ":${GLIBC_TUNABLES:-}:" == *:glibc.malloc.hugetlb=* ]]; then
  _game_tunables=
  IFS=: read -ra _game_settings <<<"$GLIBC_TUNABLES"
  for _game_setting in "${_game_settings[@]}"; do
    [[ $_game_setting == glibc.malloc.hugetlb=* ]] || _game_tunables+="${_game_tunables:+:}$_game_setting"
  done
  if [ -n "$_game_tunables" ]; then export GLIBC_TUNABLES="$_game_tunables"; else unset GLIBC_TUNABLES; fi
  unset _game_tunables _game_settings _game_setting
fi
export WINEARCH=win64
# No Mono or Gecko: creating the prefix must never ask to download them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# A null ALSA device so DirectSound, XAudio2 and WASAPI open without sound hardware.
export ALSA_CONFIG_PATH="$_game_repo/tools/alsa-null.conf"
export GAME_WINE=/usr/lib/wine/wine64
export GAME_SOURCE_DIR="$_game_repo"
unset _game_repo _game_build
