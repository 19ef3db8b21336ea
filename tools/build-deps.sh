#!/usr/bin/env bash
# Cross-builds the outside libraries (static, x86_64-w64-mingw32) into PREFIX.
#
#   bash tools/build-deps.sh PREFIX
#   bash tools/build-deps.sh --benchmark PREFIX   (Google Benchmark alone, for the benchmarks)
#
# Sources are Debian's bookworm source packages, fetched through a private apt
# state whose source list is derived from the system's own deb822 lists, so the
# system's apt configuration is never touched. libjpeg 9 (the IJG library, source package
# libjpeg9) is not in bookworm: it comes from Debian testing, else sid, through a private
# state of its own; besides the library its djpeg and cjpeg are built for this machine
# (PREFIX/native/bin), the JPEG tests' reference decoder and encoder. Everything is staged in
# PREFIX.tmp and renamed at the end; PREFIX/.complete marks a finished prefix.
set -euo pipefail
# The braces make bash read the whole script before running it, so editing the
# file during a build cannot change what the running build does.
{
benchmark_only=0
if [[ ${1:-} == --benchmark ]]; then
    benchmark_only=1
    shift
fi
if [[ $# -ne 1 || -z $1 ]]; then
    echo "usage: bash tools/build-deps.sh [--benchmark] PREFIX" >&2
    exit 2
fi
prefix=$(realpath -m "$1")
[[ -e $prefix/.complete ]] && exit 0

mkdir -p "$(dirname "$prefix")"
# Several test runs may start at once; only one of them builds, the others wait.
exec 9>"$prefix.lock"
flock 9
[[ -e $prefix/.complete ]] && exit 0

readonly host=x86_64-w64-mingw32
readonly staging="$prefix.tmp"
readonly jobs=$(nproc)
# The build folder sits beside the prefix and ccache sees paths relative to
# their parent, so a prefix under a new key still hits the cache.
readonly work="$prefix.build"
export CCACHE_BASEDIR
CCACHE_BASEDIR=$(dirname "$prefix")
# On a miss ccache would run the preprocessor once more before compiling (a second pass through
# the Windows headers for most of these sources); in depend mode it hashes the dependency list
# the compiler writes anyway (-MD: the CMake and automake builds below pass it).
export CCACHE_DEPEND=1
declare -A step_pids=()
# Steps run as jobs in their own process groups, so a failure or an interrupt
# can stop each one whole (make and compilers included).
set -m
cleanup() {
    local pid
    for pid in "${step_pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work" "$staging"
}
trap cleanup EXIT
readonly logs="$work/logs"
rm -rf "$staging" "$prefix" "$work"
mkdir -p "$staging" "$logs" "$work/src"

say() { printf 'build-deps: %s\n' "$*"; }

# phase NAME COMMAND...: runs COMMAND and logs its wall and processor time, children included.
phase() {
    local TIMEFORMAT="time: $1 %R s wall, %U s user, %S s sys"
    shift
    time "$@"
}

# ---------------------------------------------------------------------------
# Debian packages the build needs besides what tools/setup.sh installs.
need_debs=()
for deb in patch bzip2 xz-utils; do
    dpkg -s "$deb" >/dev/null 2>&1 || need_debs+=("$deb")
done
if ((${#need_debs[@]})); then
    source "$(dirname "${BASH_SOURCE[0]}")/apt-lock.sh"
    # apt-get's output to the log; a wait for Debian's package lock is said here as it waits.
    DEBIAN_FRONTEND=noninteractive APT_LOG="$logs/apt-install.log" apt_get install -y --no-install-recommends "${need_debs[@]}" || {
        tail -n 30 "$logs/apt-install.log"
        exit 1
    }
fi

# ---------------------------------------------------------------------------
# Sources: the system's deb822 lists turned into deb-src lists, in a private state (the binary
# package indices would only be downloaded and parsed for nothing).
fetch_sources() {
    local apt="$work/apt"
    mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial"
    local list found=0
    for list in /etc/apt/sources.list.d/*.sources; do
        [[ -f $list ]] || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$list" >"$apt/sources/$(basename "$list")"
        found=1
    done
    if ((!found)); then
        echo "no deb822 source lists in /etc/apt/sources.list.d" >&2
        return 1
    fi
    local -a opts=(
        -o Dir::Etc::SourceList=/dev/null
        -o "Dir::Etc::SourceParts=$apt/sources"
        -o "Dir::State::Lists=$apt/lists"
        -o "Dir::Cache=$apt/cache"
    )
    apt-get "${opts[@]}" update
    mkdir -p "$work/dl"
    local -a packages=(
        zlib/bookworm libpng1.6/bookworm tiff/bookworm
        libogg/bookworm libvorbis/bookworm opus/bookworm opusfile/bookworm
        libtheora/bookworm bullet/bookworm
    )
    ((benchmark_only)) && packages=(benchmark/bookworm)
    (cd "$work/dl" && apt-get "${opts[@]}" source --download-only "${packages[@]}")
}

# libjpeg9 from the first of testing and sid that carries it, by package name (a new Debian
# revision needs no change here). apt checks the hashes of what it fetches; a mirror that lacks
# the .dsc makes apt-get fail although both tarballs arrived, so what counts is that both
# tarballs named by the index are there with the index's SHA-256. Tried twice.
fetch_jpeg9() {
    local attempt
    for attempt in 1 2; do
        fetch_jpeg9_once && return 0
        say "fetching libjpeg9 failed (attempt $attempt of 2)"
    done
    echo "libjpeg9: no source package with both tarballs could be fetched from Debian testing or sid" >&2
    return 1
}
fetch_jpeg9_once() {
    local apt="$work/apt-jpeg9" suite uris
    rm -rf "$apt"
    mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial" "$work/dl"
    local -a opts=(
        -o Dir::Etc::SourceList=/dev/null
        -o "Dir::Etc::SourceParts=$apt/sources"
        -o "Dir::State::Lists=$apt/lists"
        -o "Dir::Cache=$apt/cache"
    )
    for suite in testing sid; do
        cat >"$apt/sources/jpeg9-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
        if ! apt-get "${opts[@]}" update; then
            echo "libjpeg9: apt-get update of the $suite source index failed" >&2
            continue
        fi
        if ! uris=$(apt-get "${opts[@]}" source --print-uris "libjpeg9/$suite" 2>&1); then
            echo "libjpeg9: not in $suite: $uris" >&2
            continue
        fi
        (cd "$work/dl" && apt-get "${opts[@]}" source --download-only "libjpeg9/$suite") ||
            echo "libjpeg9: apt-get source reported a failure; checking the tarballs it fetched" >&2
        check_fetched "$uris" && return 0
    done
    return 1
}
# check_fetched URIS: every tarball of apt-get's --print-uris lines ('URI' FILE SIZE SHA256:HASH)
# is in $work/dl with that hash, the upstream one and Debian's.
check_fetched() {
    local uri file size hash found=0 ok=0
    while read -r uri file size hash; do
        [[ $file == *.tar.* ]] || continue
        found=$((found + 1))
        if [[ ! -f $work/dl/$file ]]; then
            echo "libjpeg9: $file did not arrive" >&2
        elif [[ $(sha256sum <"$work/dl/$file" | cut -d' ' -f1) != "${hash#SHA256:}" ]]; then
            echo "libjpeg9: $file does not match the index's SHA-256" >&2
            rm -f "$work/dl/$file"
        else
            ok=$((ok + 1))
        fi
    done < <(grep "^'" <<<"$1")
    if ((found != 2 || ok != 2)); then
        echo "libjpeg9: $ok of $found tarballs fetched and checked (2 expected: upstream and Debian's)" >&2
        return 1
    fi
}

# Unpacks source package $1 into $work/src/$1 and applies Debian's patch series
# (it carries the security fixes made since the upstream release).
unpack() { phase unpack unpack_now "$@"; }
unpack_now() {
    local pkg=$1 dir=${2:-$work/src/$1}
    local -a orig debian
    orig=("$work/dl/${pkg}"_*.orig.tar.*)
    debian=("$work/dl/${pkg}"_*.debian.tar.*)
    if [[ ${#orig[@]} -ne 1 || ! -f ${orig[0]} ]]; then
        echo "missing or ambiguous upstream tarball for $pkg" >&2
        return 1
    fi
    mkdir -p "$dir"
    tar xf "${orig[0]}" -C "$dir" --strip-components=1
    [[ -f ${debian[0]} ]] || return 0
    tar xf "${debian[0]}" -C "$dir"
    [[ -f $dir/debian/patches/series ]] || return 0
    local patch_name patch_opts
    while read -r patch_name patch_opts; do
        [[ -z $patch_name || $patch_name == \#* ]] && continue
        # shellcheck disable=SC2086  # series options are separate words
        patch -d "$dir" -s -N ${patch_opts:--p1} -i "$dir/debian/patches/$patch_name"
    done <"$dir/debian/patches/series"
}

# ---------------------------------------------------------------------------
# Compilers and shared settings.
launcher=""
command -v ccache >/dev/null && launcher=ccache
cc="${launcher:+$launcher }$host-gcc-posix"
cxx="${launcher:+$launcher }$host-g++-posix"

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH "$staging")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# cmake_configure SRC [cmake args...]: configures SRC into SRC/_build.
# cmake_build SRC [cmake args...]: configures, builds and installs.
cmake_configure() {
    local src=$1
    shift
    phase configure cmake -S "$src" -B "$src/_build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$staging" \
        -DCMAKE_PREFIX_PATH="$staging" \
        ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER=$launcher -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} \
        -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_TESTING=OFF \
        "$@"
}
cmake_build() {
    local src=$1
    cmake_configure "$@"
    phase build cmake --build "$src/_build" -j "$jobs"
    phase install cmake --install "$src/_build"
}

# autotools_configure SRC [configure args...]: a static cross configure into the
# staging prefix. Mingw's fortify and stack protector would drag libssp into
# every link, so fortify stays off (opus also needs --disable-stack-protector).
# Dependency tracking stays on: its -MD output is what ccache's depend mode reads.
# The probes call the compiler directly: most of them link, which ccache cannot cache, and
# on a miss it only adds work; make gets the launcher back (autotools_make).
# Each configure keeps its answers in SRC/config.cache; with AUTOCONF_SEED set to a cache
# written by an earlier configure (same compiler, same flags), it starts from those answers.
autotools_configure() {
    local src=$1
    shift
    [[ -x $src/configure ]] || (cd "$src" && phase autoreconf autoreconf -fi)
    if [[ -n ${AUTOCONF_SEED:-} ]]; then
        cp "$AUTOCONF_SEED" "$src/config.cache"
    fi
    phase configure run_configure "$src" --cache-file=config.cache "$@"
}
run_configure() {
    local src=$1
    shift
    (cd "$src" &&
        ./configure --host=$host --prefix="$staging" \
            --enable-static --disable-shared \
            CC="$host-gcc-posix" CXX="$host-g++-posix" AR=$host-ar RANLIB=$host-ranlib \
            CFLAGS="-O2 -D_FORTIFY_SOURCE=0" \
            PKG_CONFIG=pkg-config PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$staging/lib/pkgconfig" \
            CPPFLAGS="-I$staging/include" LDFLAGS="-L$staging/lib" \
            "$@")
}
# keep_autoconf_answers SRC: makes the answers of SRC's configure the seed of later ones. The
# answers of libtool's own probes stay out: the libtool versions of the packages differ.
keep_autoconf_answers() {
    grep -v '^lt_cv_' "$1/config.cache" >"$work/autoconf.seed.tmp"
    mv "$work/autoconf.seed.tmp" "$work/autoconf.seed"
}

# Libtool runs a large shell script for every object it compiles, which costs about as much
# as compiling one of these small sources. For a static library it only compiles X.c into
# X.o and writes X.lo naming it, so make runs that directly; linking and installing (one
# call each) still go through the package's own libtool.
cat >"$work/libtool-compile" <<'EOF'
#!/bin/bash
# libtool-compile LIBTOOL ARGS...: ARGS as make passes them to libtool.
libtool=$1
shift
args=("$@")
while [[ ${1:-} == --* && $1 != --mode=compile ]]; do shift; done
[[ ${1:-} == --mode=compile ]] || exec /bin/bash "$libtool" "${args[@]}"
shift
command=() lo=""
while (($#)); do
    if [[ $1 == -o && ${2:-} == *.lo ]]; then
        lo=$2
        command+=(-o "${2%.lo}.o")
        shift 2
    else
        command+=("$1")
        shift
    fi
done
[[ -n $lo && ${command[0]} != -* ]] || exec /bin/bash "$libtool" "${args[@]}"
"${command[@]}" || exit
object=${lo%.lo}.o
printf '%s\n' "# ${lo##*/} - a libtool object file" "# Generated by libtool" "" \
    "pic_object=none" "non_pic_object='${object##*/}'" >"$lo"
EOF
chmod +x "$work/libtool-compile"

# autotools_make DIR SRC [targets...]: make in DIR of the package configured in SRC.
autotools_make() {
    local dir=$1 src=$2
    shift 2
    make -C "$dir" CC="$cc" LIBTOOL="$work/libtool-compile $src/libtool" "$@"
}
# make_install DIR [SRC]: builds and installs DIR of the package configured in SRC (default DIR).
make_install() {
    local dir=$1 src=${2:-$1}
    phase build autotools_make "$dir" "$src" -j "$jobs"
    phase install autotools_make "$dir" "$src" install
}

# The libraries' own sample images stay beside them as the image readers' test
# sets (PREFIX/testdata/...), so the tests never reach outside the cache.
keep_test_images() {
    local from=$1 to="$staging/testdata/$2"
    mkdir -p "$to"
    cp -r "$from"/. "$to"/
}

# ---------------------------------------------------------------------------
# One function per library; each runs in its own process with its own log.
build_zlib() {
    local src="$work/src/zlib"
    unpack zlib
    # Its CMake build names the static archive libzlibstatic.a; configure does not.
    (cd "$src" && CHOST=$host CC="$cc" AR=$host-ar RANLIB=$host-ranlib CFLAGS=-O2 \
        phase configure ./configure --static --prefix="$staging")
    phase build make -C "$src" -j "$jobs" libz.a
    phase install make -C "$src" install
}

build_png() {
    local src="$work/src/libpng1.6"
    unpack libpng1.6
    # Unity sources here and in libtiff: each of their files reads the Windows headers again.
    cmake_build "$src" -DCMAKE_UNITY_BUILD=ON \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_BUILD_ZLIB=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON \
        -DZLIB_LIBRARY="$staging/lib/libz.a" -DZLIB_INCLUDE_DIR="$staging/include"
    keep_test_images "$src/contrib/pngsuite" png/pngsuite
    keep_test_images "$src/contrib/testpngs" png/testpngs
}

# libjpeg 9 without its configure: what it would find is the same for gcc and mingw-w64 (jconfig.h
# below), so a makefile of its own compiles the library's sources (Makefile.am's lists) and, for
# this machine, djpeg and cjpeg: the package's own build with the same flags (-O2, jmemnobs), no
# libtool and no other programs.
cat >"$work/jpeg9.mk" <<'MAKEFILE'
# make -f jpeg9.mk -C SRC CC=... AR=... CFLAGS=... LIB_SOURCES=... DJPEG_SOURCES=... CJPEG_SOURCES=...
libjpeg.a: $(LIB_SOURCES:.c=.o)
	rm -f $@ && $(AR) rcs $@ $^
djpeg: $(DJPEG_SOURCES:.c=.o) libjpeg.a
	$(CC) $(CFLAGS) -o $@ $^
cjpeg: $(CJPEG_SOURCES:.c=.o) libjpeg.a
	$(CC) $(CFLAGS) -o $@ $^
%.o: %.c jconfig.h
	$(CC) -DHAVE_CONFIG_H -I. $(CFLAGS) -MD -c $< -o $@
MAKEFILE
# jpeg9_make SRC CC AR CFLAGS TARGET...: writes SRC/jconfig.h and makes TARGETs in SRC.
jpeg9_make() {
    local src=$1 compiler=$2 archiver=$3 flags=$4
    shift 4
    # Configure's answers: prototypes, unsigned char and short, <stddef.h>, <stdlib.h>,
    # <locale.h> and __inline__ are there; every other question (a signed right shift, mktemp,
    # short external names...) is answered no.
    sed -E -e 's/^#undef (HAVE_PROTOTYPES|HAVE_UNSIGNED_CHAR|HAVE_UNSIGNED_SHORT|HAVE_STDDEF_H|HAVE_STDLIB_H|HAVE_LOCALE_H)\b.*/#define \1 1/' \
        -e 's/^#undef INLINE\b.*/#define INLINE __inline__/' \
        -e 's|^#undef ([A-Za-z_0-9]+).*|/* #undef \1 */|' "$src/jconfig.cfg" >"$src/jconfig.h"
    local lib djpeg cjpeg
    lib=$(automake_list "$src/Makefile.am" LIBSOURCES | sed 's/@MEMORYMGR@/jmemnobs/')
    djpeg=$(automake_list "$src/Makefile.am" djpeg_SOURCES)
    cjpeg=$(automake_list "$src/Makefile.am" cjpeg_SOURCES)
    [[ $lib == *jcapimin.c* && $djpeg == *djpeg.c* && $cjpeg == *cjpeg.c* ]] || {
        echo "libjpeg9: Makefile.am lacks the source lists of the library, djpeg or cjpeg" >&2
        return 1
    }
    phase build make -f "$work/jpeg9.mk" -C "$src" -j "$jobs" CC="$compiler" AR="$archiver" CFLAGS="$flags" \
        LIB_SOURCES="$lib" DJPEG_SOURCES="$djpeg" CJPEG_SOURCES="$cjpeg" "$@"
}
# automake_list FILE NAME: the words of the assignment NAME = ... in FILE, continued lines joined.
automake_list() {
    sed -n -E -e "/^$2 *=/{:a" -e '/\\$/{N;ba' -e '}' -e "s/^$2 *=//;s/\\\\\n/ /g;p}" "$1"
}

build_jpeg() {
    local src="$work/src/libjpeg9"
    unpack libjpeg9
    check_jpeg9_version "$src"
    jpeg9_make "$src" "$cc" "$host-ar" "-O2 -D_FORTIFY_SOURCE=0" libjpeg.a
    mkdir -p "$staging/lib" "$staging/include"
    cp "$src/libjpeg.a" "$staging/lib/"
    cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$src/jconfig.h" "$staging/include/"
    mkdir -p "$staging/testdata/jpeg"
    cp "$src"/test*.jpg "$src/testimg.ppm" "$src/testimg.bmp" "$staging/testdata/jpeg/"
}

# The same source built for this machine: djpeg and cjpeg, the JPEG tests' reference tools.
build_jpeg_tools() {
    local src="$work/src/libjpeg9-native"
    unpack libjpeg9 "$src"
    check_jpeg9_version "$src"
    jpeg9_make "$src" "${launcher:+$launcher }gcc" ar -O2 djpeg cjpeg
    mkdir -p "$staging/native/bin"
    cp "$src/djpeg" "$src/cjpeg" "$staging/native/bin/"
}

# The library the readers are written for: interface version 90.
check_jpeg9_version() {
    grep -Eq '^#define JPEG_LIB_VERSION +90([^0-9]|$)' "$1/jpeglib.h" || {
        echo "libjpeg9: the fetched source is not libjpeg 9 (jpeglib.h: $(grep -E '^#define JPEG_LIB_VERSION ' "$1/jpeglib.h"))" >&2
        return 1
    }
}

build_tiff() {
    local src="$work/src/tiff"
    unpack tiff
    local -a off=()
    local feature
    for feature in tiff-tools tiff-tests tiff-contrib tiff-docs cxx libdeflate \
        jbig lerc lzma zstd webp jpeg12; do
        off+=("-D$feature=OFF")
    done
    for feature in Deflate JBIG LERC LibLZMA ZSTD WebP OpenGL GLUT; do
        off+=("-DCMAKE_DISABLE_FIND_PACKAGE_$feature=ON")
    done
    cmake_build "$src" -DCMAKE_UNITY_BUILD=ON "${off[@]}" -Dzlib=ON -Djpeg=ON \
        -DZLIB_LIBRARY="$staging/lib/libz.a" -DZLIB_INCLUDE_DIR="$staging/include" \
        -DJPEG_LIBRARY="$staging/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$staging/include"
    keep_test_images "$src/test/images" tiff
}

build_ogg() {
    local src="$work/src/libogg"
    unpack libogg
    cmake_build "$src" -DINSTALL_DOCS=OFF
}

build_vorbis() {
    local src="$work/src/libvorbis"
    unpack libvorbis
    cmake_build "$src"
}

# Configured first: its answers seed the configures of opusfile and libtheora.
build_opus() {
    local src="$work/src/opus"
    unpack opus
    # Its CMake build cannot be used: the release tarball lacks opus_buildtype.cmake.
    autotools_configure "$src" --disable-doc --disable-extra-programs --disable-stack-protector
    keep_autoconf_answers "$src"
}
build_opus_make() {
    make_install "$work/src/opus"
}

build_opusfile() {
    local src="$work/src/opusfile"
    unpack opusfile
    AUTOCONF_SEED="$work/autoconf.seed" \
        autotools_configure "$src" --disable-http --disable-examples --disable-doc
    make_install "$src"
}

build_theora() {
    local src="$work/src/libtheora"
    unpack libtheora
    # The repacked tarball has no docs, so only the library and its headers.
    AUTOCONF_SEED="$work/autoconf.seed" \
        autotools_configure "$src" --with-ogg="$staging" --disable-oggtest \
        --disable-vorbistest --disable-sdltest --disable-examples --disable-spec
    make_install "$src/lib" "$src"
    make -C "$src/include" install
}

build_bullet() {
    local src="$work/src/bullet"
    unpack bullet
    local build="$src/_build"
    # Compiled as one unity source per library instead of hundreds of small files that each read
    # the same headers: the same library in a fraction of the processor time.
    cmake_configure "$src" -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
        -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DUSE_GLUT=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF \
        -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
        -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DBUILD_BULLET3=OFF \
        -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DINSTALL_LIBS=OFF -DINSTALL_CMAKE_FILES=OFF \
        -DUSE_DOUBLE_PRECISION=OFF
    local -a libs=(LinearMath BulletCollision BulletDynamics)
    phase build cmake --build "$build" -j "$jobs" --target "${libs[@]}"
    # Installing the whole project would want every Bullet library; copy ours.
    local lib
    mkdir -p "$staging/lib" "$staging/include/bullet"
    for lib in "${libs[@]}"; do
        find "$build" -name "lib$lib.a" -exec cp {} "$staging/lib/" \;
        [[ -f $staging/lib/lib$lib.a ]]
        (cd "$src/src" && find "$lib" -name '*.h' -exec cp --parents {} "$staging/include/bullet/" \;)
    done
    cp "$src/src/btBulletCollisionCommon.h" "$src/src/btBulletDynamicsCommon.h" \
        "$staging/include/bullet/"
}

# Only the library and its headers: the benchmarks have a main of their own and find the archive
# by its path (cmake/deps.cmake), so neither benchmark_main nor the CMake and pkg-config files
# are built. One unity source: a third of the processor time, the same library.
build_benchmark() {
    local src="$work/src/benchmark"
    unpack benchmark
    cmake_configure "$src" -DCMAKE_UNITY_BUILD=ON \
        -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF \
        -DBENCHMARK_ENABLE_INSTALL=OFF -DBENCHMARK_INSTALL_DOCS=OFF \
        -DGIT_VERSION=0.0.0
    phase build cmake --build "$src/_build" -j "$jobs" --target benchmark
    mkdir -p "$staging/lib" "$staging/include/benchmark"
    cp "$src/_build/src/libbenchmark.a" "$staging/lib/"
    cp "$src/include/benchmark/"*.h "$staging/include/benchmark/"
}

# ---------------------------------------------------------------------------
timed() { phase "$1 (whole step)" "$@"; }

# start_steps NAME...: runs each named step in the background, logging to
# $logs/NAME.log. wait_steps NAME...: waits for them and prints the log tail of
# any that failed.
start_steps() {
    local name
    for name in "$@"; do
        timed "$name" >"$logs/$name.log" 2>&1 &
        step_pids[$name]=$!
    done
}
wait_steps() {
    local name failed=0
    for name in "$@"; do
        if ! wait "${step_pids[$name]}"; then
            say "$name failed; last lines of its log:"
            tail -n 40 "$logs/$name.log" | sed 's/^/    /'
            failed=1
        fi
    done
    return "$failed"
}

started=$SECONDS
say "building outside libraries into $prefix"
if ((benchmark_only)); then
    start_steps fetch_sources
    wait_steps fetch_sources
    # Only the benchmarks use it (those of the test build and of tools/bench.sh).
    start_steps build_benchmark
    wait_steps build_benchmark
else
    start_steps fetch_sources fetch_jpeg9
    wait_steps fetch_sources fetch_jpeg9
    # Each library starts as soon as those it needs are installed; libtheora and opusfile also
    # wait for the configure of opus, whose answers they reuse.
    start_steps build_opus build_bullet build_zlib build_jpeg build_jpeg_tools build_ogg
    wait_steps build_opus build_zlib build_jpeg build_ogg
    start_steps build_opus_make build_theora build_png build_tiff build_vorbis
    wait_steps build_opus_make
    start_steps build_opusfile
    wait_steps build_png build_tiff build_vorbis build_theora build_opusfile build_bullet build_jpeg_tools
fi

# Text files written by the installs (pkg-config, CMake configs) name the
# staging folder; point them at the final one.
{ grep -rlIF "$staging" "$staging" || true; } | while read -r file; do
    sed -i "s|$staging|$prefix|g" "$file"
done
rm -f "$staging"/lib/*.la
cp -r "$logs" "$staging/build-logs"
touch "$staging/.complete"
mv "$staging" "$prefix"
say "done in $((SECONDS - started)) s"
for log in "$prefix"/build-logs/*.log; do
    sed -n "s/^time: /    $(basename "$log" .log): /p" "$log"
done
exit
}
