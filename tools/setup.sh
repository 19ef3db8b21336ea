#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, then builds the outside libraries, GoogleTest and
# Google Benchmark (the test build holds the benchmarks too) for the Windows target once into a
# cache outside the repository.
# The last line printed is the cache root; everything else goes to stderr.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  cmake ninja-build ccache lld pkg-config autoconf automake libtool dpkg-dev xz-utils
  wine64 xvfb xauth fonts-ipafont-gothic fonts-ipamj-mincho fonts-wine googletest python3 python3-fonttools
  xdotool x11-apps imagemagick python3-pil python3-numpy libtiff-tools
  sox ffmpeg lame vorbis-tools opus-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # What the builds below need, installed here so that they never run apt-get beside each other.
  patch bzip2 bison flex gcc
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  source "$repo/tools/apt-lock.sh"
  apt_get update -qq >&2
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# The cache is keyed by everything that decides what gets built.
key_files=("$repo/tools/setup.sh" "$repo/cmake/toolchain-mingw64.cmake")
[ -f "$repo/tools/build-deps.sh" ] && key_files+=("$repo/tools/build-deps.sh")
key=$(cat "${key_files[@]}" | sha256sum | cut -c1-16)
root=${GAME_CACHE_DIR:-$HOME/.cache/game-player}/$key
mkdir -p "$root"

# One setup at a time per cache root: parallel test runs share it.
exec 9>"$root/.lock"
flock 9

# GoogleTest, the outside libraries, Google Benchmark and the shader compiler do not depend on each
# other: they are built at the same time, each with its own log and its own failure.
build_gtest() {
  [ ! -f "$root/gtest/.complete" ] || return 0
  echo "setup: building GoogleTest for the Windows target" >&2
  local TIMEFORMAT="setup: GoogleTest took %R s wall, %U s user, %S s sys"
  time build_gtest_now
}
build_gtest_now() {
  # A miss then costs no second preprocessing pass (tools/build-deps.sh says more).
  export CCACHE_DEPEND=1
  work=$(mktemp -d)
  rm -rf "$root/gtest"
  cmake -S /usr/src/googletest -B "$work" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root/gtest" -DBUILD_GMOCK=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$work/configure.log" 2>&1 \
    || { tail -30 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work" --target install >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
  touch "$root/gtest/.complete"
  rm -rf "$work"
}
# PREFIX_NAME [--benchmark]: the outside libraries (deps) or Google Benchmark (benchmark).
build_deps() {
  [ -f "$repo/tools/build-deps.sh" ] && [ -z "${GAME_SKIP_DEPS:-}" ] || return 0
  bash "$repo/tools/build-deps.sh" "${@:2}" "$root/$1" >&2
}
build_gtest & gtest_pid=$!
build_deps deps & deps_pid=$!
build_deps benchmark --benchmark & benchmark_pid=$!
bash "$repo/tools/build-hlslc.sh" --cache "$root" >&2 & hlslc_pid=$!
failed=0
wait $gtest_pid || { echo "setup: building GoogleTest failed" >&2; failed=1; }
wait $deps_pid || { echo "setup: building the outside libraries failed" >&2; failed=1; }
wait $benchmark_pid || { echo "setup: building Google Benchmark failed" >&2; failed=1; }
wait $hlslc_pid || { echo "setup: building the shader compiler failed" >&2; failed=1; }
[ $failed -eq 0 ] || exit 1

echo "$root"
