#!/usr/bin/env bash
# Builds `hlslc`, the native HLSL compiler the Direct3D 11 shaders are compiled with at build
# time, into PREFIX/bin/hlslc:
#
#   bash tools/build-hlslc.sh PREFIX
#   bash tools/build-hlslc.sh --cache ROOT
#
# With --cache the prefix is a folder beside the cache root ROOT keyed by this script and
# tools/hlslc/ alone (so the outside libraries' key does not decide it, nor it theirs), and
# ROOT/hlslc becomes a link to it.
#
# The compiler is vkd3d-shader 1.14 as carried in Debian trixie's wine 10.0 source package
# (libs/vkd3d), fetched through a private apt state so the system's apt configuration is never
# touched, and pinned by the upstream tarball's sha256. Around it: a short windows.h, the
# enums of d3dcommon.h and d3dx9shader.h cut from mingw-w64's headers, and the project's own
# driver (tools/hlslc/hlslc.c). PREFIX/.complete marks a finished prefix.
set -euo pipefail
{
repo=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -eq 2 && $1 == --cache && -n $2 ]]; then
    key=$(cat "$repo/tools/build-hlslc.sh" "$repo"/tools/hlslc/* | sha256sum | cut -c1-16)
    root=$(realpath -m "$2")
    bash "$repo/tools/build-hlslc.sh" "$(dirname "$root")/hlslc-$key"
    ln -sfn "../hlslc-$key" "$root/hlslc"
    exit 0
fi
if [[ $# -ne 1 || -z $1 ]]; then
    echo "usage: bash tools/build-hlslc.sh PREFIX | --cache ROOT" >&2
    exit 2
fi
prefix=$(realpath -m "$1")
[[ -e $prefix/.complete ]] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 8>"$prefix.lock"
flock 8
[[ -e $prefix/.complete ]] && exit 0

readonly tarball_sha256=e87ff2971c9b2e79fc63341f044d7513e66f3c3782b49609746428caa87c6ee6
readonly work="$prefix.build"
rm -rf "$work" "$prefix"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/logs"
say() { printf 'build-hlslc: %s\n' "$*"; }
# phase NAME COMMAND...: runs COMMAND and says its wall and processor time, children included.
phase() {
    local TIMEFORMAT="build-hlslc: $1 took %R s wall, %U s user, %S s sys"
    shift
    time "$@"
}

need_debs=()
for deb in bison flex gcc xz-utils; do
    dpkg -s "$deb" >/dev/null 2>&1 || need_debs+=("$deb")
done
if ((${#need_debs[@]})); then
    say "installing ${need_debs[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need_debs[@]}" \
        >"$work/logs/apt-install.log" 2>&1 || { tail -n 30 "$work/logs/apt-install.log"; exit 1; }
fi

# The wine source package of trixie (else sid), through a private apt state holding only the
# deb-src entry of one suite at a time: sid's index is downloaded only when trixie fails.
fetch() {
    local apt="$work/apt" suite
    mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial" "$work/dl"
    local -a opts=(
        -o Dir::Etc::SourceList=/dev/null
        -o "Dir::Etc::SourceParts=$apt/sources"
        -o "Dir::State::Lists=$apt/lists"
        -o "Dir::Cache=$apt/cache"
    )
    for suite in trixie sid; do
        cat >"$apt/sources/wine-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
        apt-get "${opts[@]}" update &&
            (cd "$work/dl" && apt-get "${opts[@]}" source --download-only "wine/$suite") && return 0
    done
    return 1
}
say "fetching the wine 10.0 sources"
fetch_logged() { fetch >"$work/logs/fetch.log" 2>&1; }
phase fetching fetch_logged || { tail -n 30 "$work/logs/fetch.log"; exit 1; }
orig="$work/dl/wine_10.0~repack.orig.tar.xz"
echo "$tarball_sha256  $orig" | sha256sum -c --quiet - || { echo "wine source tarball does not match its pin" >&2; exit 1; }

src="$work/src"
mkdir -p "$src"
phase unpacking tar xf "$orig" -C "$src" --strip-components=1 --wildcards \
    '*/libs/vkd3d/*' '*/include/wine/list.h' '*/include/wine/rbtree.h'
vkd3d="$src/libs/vkd3d"

# Enum-only d3dcommon.h and d3dx9shader.h: every `typedef enum ... } NAME;` block of
# mingw-w64's headers, which is all the HLSL front end uses of them.
gen="$work/include"
mkdir -p "$gen/wine"
cp "$src/include/wine/list.h" "$src/include/wine/rbtree.h" "$gen/wine/"
cp "$repo/tools/hlslc/windows.h" "$gen/windows.h"
cut_enums() {
    local header=$1 out=$2 guard
    guard=HLSLC_$(basename "$out" .h | tr a-z A-Z)_H
    {
        printf '/* Enums cut from mingw-w64 %s by tools/build-hlslc.sh. */\n' "$(basename "$header")"
        printf '#ifndef %s\n#define %s\n' "$guard" "$guard"
        awk '/^typedef enum/ { keep = 1 } keep { print } keep && /^} *[A-Za-z_0-9, *]*;/ { keep = 0 }' "$header"
        printf '#endif\n'
    } >"$out"
}
mingw_include=/usr/share/mingw-w64/include
cut_enums "$mingw_include/d3dcommon.h" "$gen/d3dcommon.h"
cut_enums "$mingw_include/d3dx9shader.h" "$gen/d3dx9shader.h"
cat >"$gen/config.h" <<'CONFIG'
#define PACKAGE_NAME "vkd3d"
#define PACKAGE_STRING "vkd3d 1.14"
#define PACKAGE_VERSION "1.14"
#define HAVE_SYNC_ADD_AND_FETCH 1
#define HAVE_SYNC_BOOL_COMPARE_AND_SWAP 1
#define HAVE_BUILTIN_ADD_OVERFLOW 1
#define HAVE_BUILTIN_POPCOUNT 1
#define HAVE_BUILTIN_CLZ 1
CONFIG

say "building hlslc"
shader="$vkd3d/libs/vkd3d-shader"
obj="$work/obj"
mkdir -p "$obj"
generate_parsers() {
    bison -d -o "$obj/hlsl.tab.c" "$shader/hlsl.y"
    bison -d -o "$obj/preproc.tab.c" "$shader/preproc.y"
    flex -o "$obj/hlsl.yy.c" "$shader/hlsl.l"
    flex -o "$obj/preproc.yy.c" "$shader/preproc.l"
}
phase "generating the parsers" generate_parsers
cflags=(-O2 -std=gnu11 -Werror=implicit-function-declaration -DLIBVKD3D_SHADER_SOURCE -DWINE_NO_NAMELESS_EXTENSION
    -I"$gen" -I"$obj" -I"$shader" -I"$vkd3d/include" -I"$vkd3d/include/private" -I"$vkd3d/libs/vkd3d")
# vkd3d's sources are built as they come, their warnings off; the project's own driver with every
# warning on, and a warning stops the build as it does in the project's other code.
driver="$repo/tools/hlslc/hlslc.c"
warnings_of() { if [[ $1 == "$driver" ]]; then echo "-Wall -Wextra -Werror"; else echo "-w"; fi; }
sources=("$vkd3d/libs/vkd3d-common/"{debug,error,memory,utf8}.c "$shader/"*.c
    "$obj/"{hlsl.tab,preproc.tab,hlsl.yy,preproc.yy}.c "$driver")
objects=()
for source in "${sources[@]}"; do
    objects+=("$obj/$(basename "$source" .c).o")
done
compile() {
    local i pids=() failed=0
    for i in "${!sources[@]}"; do
        # shellcheck disable=SC2046 # the warning options are separate words
        gcc "${cflags[@]}" $(warnings_of "${sources[$i]}") -c "${sources[$i]}" -o "${objects[$i]}" 2>"${objects[$i]}.log" &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || { failed=1; echo "failed: ${sources[$i]}" >&2; tail -n 20 "${objects[$i]}.log" >&2; }
    done
    return "$failed"
}
phase compiling compile || exit 1
mkdir -p "$prefix.tmp/bin"
phase linking gcc -o "$prefix.tmp/bin/hlslc" "${objects[@]}" -lm -lpthread
mv "$prefix.tmp" "$prefix"
touch "$prefix/.complete"
say "done"
exit 0
}
