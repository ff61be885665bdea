#!/bin/sh
# Builds the Debian package with CPack into a temporary folder and checks its file list and
# its dependencies on the Debian packages the program links.
#   check_package.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "check_package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/tessiva_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no tessiva_*.deb made"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/files.txt"
for f in usr/bin/tessiva usr/lib/tessiva/tessiva usr/lib/tessiva/A3DLIB.dll \
         usr/lib/tessiva/libZEPDD80.so usr/lib/tessiva/libZEPGUI80.so usr/lib/tessiva/libmfc.so \
         usr/lib/tessiva/libopennurbs.so usr/lib/tessiva/libwin32calls.so \
         usr/lib/tessiva/libtessiva_host.so usr/lib/tessiva/plug_ins/Tessiva.api \
         usr/lib/tessiva/plug_ins/Tessiva.chm usr/share/tessiva/examples/tessiva-example.pdf \
         usr/share/man/man1/tessiva.1.gz usr/share/doc/tessiva/copyright usr/share/doc/tessiva/changelog.gz; do
  grep -qx "$f" "$work/files.txt" || fail "the package lacks $f"
done
dpkg-deb -c "$deb" | grep -q 'usr/bin/tessiva -> \.\./lib/tessiva/tessiva' || fail "usr/bin/tessiva is not a link to the program"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqpdf zlib1g libstdc++6; do
  echo "$depends" | grep -q "$package" || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = tessiva ] || fail "package name is not tessiva"
echo "check_package: $(basename "$deb"): $(wc -l <"$work/files.txt") entries; Depends: $depends"
