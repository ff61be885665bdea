#!/bin/sh
# Installs every Debian package that building, testing and running Tessiva needs.
# Idempotent: prints nothing and installs nothing when everything is already there.
set -eu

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
[ -z "$missing" ] && exit 0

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
