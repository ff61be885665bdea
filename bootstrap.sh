#!/bin/sh
# Installs every Debian package that building, testing and running Tessiva needs.
# Idempotent: prints nothing and installs nothing when everything is already there.
set -eu
root=$(cd "$(dirname "$0")" && pwd)

PACKAGES="
cmake
g++
make
binutils
dpkg-dev
clang
libclang-rt-14-dev
googletest
libgtest-dev
libgmock-dev
libbenchmark-dev
zlib1g-dev
libqpdf-dev
qpdf
python3
python3-ezdxf
fp-utils-3.2.2
xdg-utils
g++-mingw-w64-i686-posix
g++-mingw-w64-x86-64-posix
libz-mingw-w64-dev
libocct-foundation-dev
libocct-modeling-data-dev
libocct-modeling-algorithms-dev
wine
wine32:i386
wine64
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
install_missing() {
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "bootstrap: installing$missing" >&2
  # wine32 is an i386 package: the architecture must be known to apt before the update.
  case "$missing" in
    *:i386*)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
      fi
      ;;
  esac
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing >&2
}
[ -z "$missing" ] || install_missing

# OCCT's headers include NCollection_AliasedArray.hxx, which Debian packs with the
# visualisation headers (libocct-visualization-dev, whose dependencies the build does not
# need). Only that header is taken, from the package of the installed OCCT version, into
# .cache/occt/include (ignored by git); CMake adds that folder to the include path.
header=NCollection_AliasedArray.hxx
cache=$root/.cache/occt/include
if [ ! -f "/usr/include/opencascade/$header" ] && [ ! -f "$cache/$header" ]; then
  version=$(dpkg-query -W -f='${Version}' libocct-foundation-dev)
  work=$(mktemp -d)
  chmod 755 "$work"  # apt fetches as its own user
  trap 'rm -rf "$work"' EXIT INT TERM
  echo "bootstrap: taking $header from libocct-visualization-dev $version" >&2
  if ! (cd "$work" && apt-get -o DPkg::Lock::Timeout=600 download -qq "libocct-visualization-dev=$version") >&2 2>&1; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
    (cd "$work" && apt-get -o DPkg::Lock::Timeout=600 download -qq "libocct-visualization-dev=$version") >&2 2>&1
  fi
  dpkg-deb --fsys-tarfile "$work"/libocct-visualization-dev_*.deb |
    tar -x -C "$work" "./usr/include/opencascade/$header"
  mkdir -p "$cache"
  mv "$work/usr/include/opencascade/$header" "$cache/$header"
fi
