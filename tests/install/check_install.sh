#!/bin/sh
# Installs the build into a temporary root (DESTDIR, a path with spaces; nothing of the system
# is touched) and runs the installed program as a user would: from another folder, exporting
# the bundled example. Its DXF must equal the one the build folder's program writes, and no
# installed binary may still point into the build folder.
#   check_install.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
root="$work/root with space"
prefix=/opt/tessiva
fail() { echo "check_install: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
p="$root$prefix"
for f in bin/tessiva lib/tessiva/tessiva lib/tessiva/A3DLIB.dll lib/tessiva/libZEPDD80.so \
         lib/tessiva/libZEPGUI80.so lib/tessiva/libmfc.so lib/tessiva/libopennurbs.so \
         lib/tessiva/libwin32calls.so lib/tessiva/libtessiva_host.so \
         lib/tessiva/plug_ins/Tessiva.api lib/tessiva/plug_ins/Tessiva.chm \
         share/tessiva/examples/tessiva-example.pdf share/man/man1/tessiva.1.gz \
         share/doc/tessiva/copyright; do
  [ -e "$p/$f" ] || fail "not installed: $f"
done

# Every installed ELF file finds its libraries relative to itself; no run path, installed or in
# the build folder, has an empty entry (which the loader reads as the current directory).
for f in "$p"/lib/tessiva/tessiva "$p"/lib/tessiva/*.so "$p"/lib/tessiva/A3DLIB.dll "$p"/lib/tessiva/plug_ins/Tessiva.api \
         "$build"/bin/tessiva "$build"/bin/*.so "$build"/bin/A3DLIB.dll "$build"/bin/plug_ins/Tessiva.api; do
  runpath=$(readelf -d "$f" | sed -n 's/.*R[UN]*PATH.*\[\(.*\)\]/\1/p')
  case "$runpath" in *"$build"*) fail "$f still points into the build folder" ;; esac
  case ":$runpath:" in *::*) [ -z "$runpath" ] || fail "$f has a run path with an empty entry: [$runpath]" ;; esac
done

# The installed program, from another folder, against the build folder's program.
mkdir "$work/elsewhere" "$work/reference" "$work/temp"
(cd "$work/elsewhere" && TEMP="$work/temp" "$p/bin/tessiva" export >"$work/out.txt" 2>"$work/err.txt") ||
  { cat "$work/err.txt" >&2; fail "the installed program failed to export the example"; }
grep -q '^Wrote tessiva-example.dxf: ' "$work/out.txt" || fail "unexpected output: $(cat "$work/out.txt")"
(cd "$work/reference" && TEMP="$work/temp" "$build/bin/tessiva" export >/dev/null) ||
  fail "the build folder's program failed to export the example"
cmp "$work/elsewhere/tessiva-example.dxf" "$work/reference/tessiva-example.dxf" ||
  fail "the installed program wrote another DXF than the build folder's"

# The manual page covers every option the program's help names.
man_text=$(gzip -dc "$p/share/man/man1/tessiva.1.gz" | sed 's/\\-/-/g')
for option in $("$p/bin/tessiva" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  echo "$man_text" | grep -q -- "$option" || fail "the manual page does not explain $option"
done
echo "check_install: installed program exports the example as the build does"
