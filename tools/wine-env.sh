# Sourced: the environment every Windows program of this project runs in under Wine.
# Usage: source tools/wine-env.sh BUILD_DIR
_game_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
_game_build=$(cd "${1:?build folder}" && pwd)
export WINEPREFIX="$_game_build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko: creating the prefix must never ask to download them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# A null ALSA device so DirectSound, XAudio2 and WASAPI open without sound hardware.
export ALSA_CONFIG_PATH="$_game_repo/tools/alsa-null.conf"
export GAME_WINE=/usr/lib/wine/wine64
export GAME_SOURCE_DIR="$_game_repo"
unset _game_repo _game_build
