# The Windows build's pieces: Debian's sources, OpenSSL and Qt cross-built
# with mingw-w64 and kept in a cache, and the DLLs a Windows program needs.
# Sourced by scripts/windows after common.sh, not run.

NUVOLA_CACHE=${NUVOLA_CACHE:-$HOME/.cache/nuvola}
NUVOLA_MINGW=x86_64-w64-mingw32
NUVOLA_WIN_BUILD=${NUVOLA_WIN_BUILD:-$NUVOLA_ROOT/build-windows}

NUVOLA_WIN_PACKAGES=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    wine wine64 nsis dpkg-dev perl make xvfb xauth)

nuvola_log() { printf '\n== %s\n' "$*"; }

# A deb-src entry for each deb entry of the machine's own sources, in a file
# of its own: the archive's address is only ever read from the machine.
nuvola_win_deb_src() {
    local list=/etc/apt/sources.list.d/nuvola-deb-src.sources
    [ -e "$list" ] && return 0
    local f
    {
        # Debian's own entries only: a third party's may offer no sources.
        f=/etc/apt/sources.list.d/debian.sources
        [ -e "$f" ] && sed -e 's/^Types:.*$/Types: deb-src/' "$f" && echo
        if [ -e /etc/apt/sources.list ]; then
            sed -n -e 's/^deb \(.*\)$/Types: deb-src\nURIs: \1/p' /etc/apt/sources.list \
                | awk '/^Types/ {print; next} {n=split($0, w, " "); printf "URIs: %s\nSuites: %s\nComponents:", w[2], w[3];
                       for (i = 4; i <= n; i++) printf " %s", w[i]; printf "\n\n"}'
        fi
    } >"$list.tmp"
    mv "$list.tmp" "$list"
    apt-get update -qq
}

# Unpacks Debian's source package $1 (patches applied) under the cache and
# prints its folder. The newest version whose files can be had is taken: a
# security update's files are sometimes missing from the archive for a while.
nuvola_win_source() {
    local pkg=$1 dir="$NUVOLA_CACHE/src/$1" v
    mkdir -p "$dir"
    local found
    found=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n1)
    if [ -z "$found" ]; then
        for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq); do
            (cd "$dir" && apt-get source -qq "$pkg=$v" >/dev/null 2>&1) && break
            rm -rf "${dir:?}"/*
        done
        found=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n1)
    fi
    [ -n "$found" ] || { echo "No source package of $pkg could be fetched" >&2; return 1; }
    echo "$found"
}

# A cache key: the source's .dsc checksum and the options it is built with.
nuvola_win_key() {
    local dsc=$1; shift
    { sha256sum "$dsc" | cut -d' ' -f1; printf '%s\n' "$@"; } | sha256sum | cut -c1-16
}

nuvola_win_openssl() {
    local src dsc key opts
    src=$(nuvola_win_source openssl) || return 1
    dsc=$(ls "$(dirname "$src")"/*.dsc)
    opts=(mingw64 shared no-tests "CC=$NUVOLA_MINGW-gcc-posix"
        "AR=$NUVOLA_MINGW-ar" "RANLIB=$NUVOLA_MINGW-ranlib" "RC=$NUVOLA_MINGW-windres")
    key=$(nuvola_win_key "$dsc" "${opts[@]}")
    NUVOLA_WIN_OPENSSL="$NUVOLA_CACHE/openssl-$key"
    [ -e "$NUVOLA_WIN_OPENSSL/.done" ] && return 0
    nuvola_log "Building OpenSSL for Windows into $NUVOLA_WIN_OPENSSL"
    local work="$NUVOLA_CACHE/work/openssl-$key"
    rm -rf "$work" "$NUVOLA_WIN_OPENSSL" && mkdir -p "$work"
    (cd "$work" && perl "$src/Configure" "${opts[@]}" --prefix="$NUVOLA_WIN_OPENSSL" --libdir=lib >configure.log \
        && make -j"$(nproc)" build_libs >build.log && make install_dev >install.log) || return 1
    touch "$NUVOLA_WIN_OPENSSL/.done"
    rm -rf "$work"
}

nuvola_win_qt() {
    local src dsc key opts
    src=$(nuvola_win_source qt6-base) || return 1
    dsc=$(ls "$(dirname "$src")"/*.dsc)
    # Only what Nuvola uses. Debian's source lacks wintab and sqlite, so tablet
    # support and SQL are off; OpenGL is off altogether (the dynamic-GL input
    # too); the bundled zlib avoids an extra zlib1.dll. The TLS backend is
    # OpenSSL, loaded at run time from the DLLs shipped beside the program:
    # under wine, Schannel resumed no TLS session on the data connections.
    opts=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
        -DQT_BUILD_BENCHMARKS=OFF -DQT_GENERATE_SBOM=OFF
        -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF
        -DFEATURE_opengl=OFF -DFEATURE_opengles2=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_opengl_desktop=OFF
        -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF -DFEATURE_system_libb2=OFF
        -DFEATURE_schannel=OFF -DFEATURE_openssl=ON -DFEATURE_openssl_runtime=ON -DFEATURE_openssl_linked=OFF
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
    key=$(nuvola_win_key "$dsc" "${opts[@]}" "$(cat "$NUVOLA_ROOT/cmake/mingw-w64.cmake")" "$NUVOLA_WIN_OPENSSL")
    NUVOLA_WIN_QT="$NUVOLA_CACHE/qt-$key"
    [ -e "$NUVOLA_WIN_QT/.done" ] && return 0
    nuvola_log "Building Qt for Windows into $NUVOLA_WIN_QT (about 25 minutes on two cores)"
    local work="$NUVOLA_CACHE/work/qt-$key"
    rm -rf "$work" "$NUVOLA_WIN_QT" && mkdir -p "$work"
    cmake -S "$src" -B "$work" -G Ninja "${opts[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$NUVOLA_ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$NUVOLA_WIN_OPENSSL" -DOPENSSL_ROOT_DIR="$NUVOLA_WIN_OPENSSL" \
        -DCMAKE_INSTALL_PREFIX="$NUVOLA_WIN_QT" >"$work.configure.log" 2>&1 \
        || { tail -40 "$work.configure.log"; return 1; }
    cmake --build "$work" -j"$(nproc)" >"$work.build.log" 2>&1 || { grep -B5 -A20 'FAILED' "$work.build.log" | head -80; return 1; }
    cmake --install "$work" >/dev/null || return 1
    touch "$NUVOLA_WIN_QT/.done"
    rm -rf "$work"
}

NUVOLA_WIN_RUNTIME_DIRS=("/usr/lib/gcc/$NUVOLA_MINGW/12-posix" "/usr/$NUVOLA_MINGW/lib")

nuvola_win_build() {
    nuvola_log "Building Nuvola for Windows into $NUVOLA_WIN_BUILD"
    cmake -S "$NUVOLA_ROOT" -B "$NUVOLA_WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$NUVOLA_ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$NUVOLA_WIN_QT" -DCMAKE_PREFIX_PATH="$NUVOLA_WIN_QT" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
    cmake --build "$NUVOLA_WIN_BUILD" -j"$(nproc)"
}

# The DLLs a Windows file needs that are not Windows' own, found in the
# cross-built Qt and OpenSSL and in mingw's runtime, copied beside the program
# with what they need in turn.
nuvola_win_copy_deps() {
    local file=$1 dest=$2 dll dir
    for dll in $("$NUVOLA_MINGW-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
        [ -e "$dest/$dll" ] && continue
        for dir in "$NUVOLA_WIN_QT/bin" "$NUVOLA_WIN_OPENSSL/bin" "${NUVOLA_WIN_RUNTIME_DIRS[@]}"; do
            if [ -e "$dir/$dll" ]; then
                cp "$dir/$dll" "$dest/" && nuvola_win_copy_deps "$dest/$dll" "$dest"
                break
            fi
        done
    done
}

# Qt 6.4 has no windeployqt: the plugins the program loads are named here. The
# OpenSSL backend loads OpenSSL's DLLs by name at run time; no import shows them.
NUVOLA_WIN_PLUGINS=(platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
    tls/qopensslbackend.dll tls/qcertonlybackend.dll imageformats/qico.dll)

nuvola_win_deploy() {
    local dest=$NUVOLA_WIN_BUILD/deploy p
    nuvola_log "Gathering nuvola.exe and its DLLs in $dest"
    rm -rf "$dest" && mkdir -p "$dest"
    cp "$NUVOLA_WIN_BUILD/nuvola.exe" "$dest/"
    for p in "${NUVOLA_WIN_PLUGINS[@]}"; do
        mkdir -p "$dest/$(dirname "$p")"
        cp "$NUVOLA_WIN_QT/plugins/$p" "$dest/$p"
        nuvola_win_copy_deps "$dest/$p" "$dest"
    done
    cp "$NUVOLA_WIN_OPENSSL"/bin/libssl-3-x64.dll "$NUVOLA_WIN_OPENSSL"/bin/libcrypto-3-x64.dll "$dest/"
    nuvola_win_copy_deps "$dest/nuvola.exe" "$dest"
    find "$dest" -name '*.dll' -o -name '*.exe' | xargs "$NUVOLA_MINGW-strip" --strip-unneeded
    du -sh "$dest" | cut -f1 | sed 's/^/  installed size: /'
}

# A wine prefix of our own: nothing of the user's ~/.wine is read or written.
# Gecko and Mono are never wanted (no prompts, no downloads).
nuvola_win_prefix() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
}

# One X server for everything wine runs here: wine's window driver wants a
# display even where Qt draws offscreen.
nuvola_win_xvfb() {
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
        NUVOLA_WIN_XVFB_PID=$!
        export DISPLAY=":$n"
        sleep 1
        kill -0 "$NUVOLA_WIN_XVFB_PID" 2>/dev/null && return 0
    done
    echo "No X server could be started" >&2
    return 1
}

# Runs the cross-built tests under wine. Those that start nuvola.exe with a
# data folder of their own are left out: under wine the local application-data
# folder is the prefix's, whatever the environment says, and the run of the
# installed program covers the executable instead.
NUVOLA_WIN_TESTS_LEFT_OUT='^(tst_display|tst_instance|tst_autorun|tst_ftpsauto)$'

nuvola_win_tests() {
    nuvola_log "Running the tests under wine"
    nuvola_win_prefix "$NUVOLA_WIN_BUILD/wine-tests"
    local bridge_out="$NUVOLA_WIN_BUILD/unixbridge.out"
    # Gone first: the port read below must be this bridge's, not a last run's.
    rm -f "$bridge_out"
    python3 "$NUVOLA_ROOT/tests/windows/unixbridge.py" --program python3=/usr/bin/python3 \
        --wineprefix "$WINEPREFIX" >"$bridge_out" &
    NUVOLA_WIN_BRIDGE_PID=$!
    local port="" i
    for i in $(seq 50); do
        port=$(sed -n 's/^PORT //p' "$bridge_out") && [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "The bridge to Linux programs did not start" >&2; return 1; }
    local code=0
    (cd "$NUVOLA_WIN_BUILD" && NUVOLA_UNIX_BRIDGE=$port \
        WINEPATH="Z:$NUVOLA_WIN_QT/bin;Z:$NUVOLA_WIN_OPENSSL/bin;Z:${NUVOLA_WIN_RUNTIME_DIRS[0]};Z:${NUVOLA_WIN_RUNTIME_DIRS[1]}" \
        ctest --output-on-failure -j1 --timeout 600 -E "$NUVOLA_WIN_TESTS_LEFT_OUT" ${NUVOLA_WIN_CTEST_ARGS:-}) || code=$?
    kill "$NUVOLA_WIN_BRIDGE_PID" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    return $code
}

nuvola_win_installer() {
    local version out
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$NUVOLA_WIN_BUILD/CMakeCache.txt")
    out="$NUVOLA_WIN_BUILD/Nuvola-$version-setup.exe"
    nuvola_log "Making the installer $out"
    makensis -V2 -DVERSION="$version" -DDEPLOY="$NUVOLA_WIN_BUILD/deploy" -DOUTFILE="$out" \
        "$NUVOLA_ROOT/packaging/windows/nuvola.nsi"
    NUVOLA_WIN_INSTALLER=$out
    du -h "$out" | cut -f1 | sed 's/^/  installer size: /'
}
