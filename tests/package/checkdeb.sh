#!/bin/sh
# Usage: checkdeb.sh BUILD_DIR VERSION. Makes the package into a folder of its
# own (the build's own package is left alone) and checks what it holds.
set -u
build=$1 version=$2
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb="$out/nuvola_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$out"; echo "FAIL: no $deb"; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected="./usr/bin/nuvola
./usr/share/applications/nuvola.desktop
./usr/share/icons/hicolor/128x128/apps/nuvola.png"
[ "$files" = "$expected" ] || fail "the package holds:
$files"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = nuvola ] || fail "the package is not named nuvola"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "the package is not for amd64"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/nuvola.desktop | grep -q '^Exec=nuvola$' \
    || fail "the desktop entry does not start nuvola"
[ $failed -eq 0 ] && echo "PASS: $deb"
exit $failed
