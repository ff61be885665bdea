#!/bin/sh
# Fuzzes the PRC reader of A3DLIB.dll for a number of seconds (default 60) in all: builds the
# libFuzzer targets with clang, ASan and UBSan in their own build folder (fuzz/), runs the
# whole-file target (prc_load_fuzzer) for two thirds of the time, starting from the fixture PRC
# files and the kept inputs, and the compressed-tessellation decoder's target
# (compressed_tess_fuzzer) for the rest, starting from the kept inputs and from inputs made from
# the real-world samples when they are beside the project. Fails on any crash; the crashing
# input is left in the artifacts folder printed at the end: keep it in tests/data/prc/, where a
# test replays it through both targets.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSIVA_FUZZ_BUILD:-$root/build-fuzz}
artifacts=$build/fuzz-artifacts

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTESSIVA_FUZZ=ON -DTESSIVA_TESTS=OFF \
  -DTESSIVA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target prc_load_fuzzer compressed_tess_fuzzer compressed_inputs >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/prc" "$work/compressed"
cp "$root"/tests/data/fixtures/*.prc "$work/prc"/
for f in "$root"/tests/data/prc/*; do
  [ -f "$f" ] && cp "$f" "$work/prc"/ && cp "$f" "$work/compressed"/
done
# Real files with highly compressed tessellations start both runs when they are beside the
# project; they are never kept in it.
samples=${TESSIVA_COMPRESSED_SAMPLES:-$root/../shared/fixtures/compressed}
set -- "$samples"/*.prc
if [ -e "$1" ]; then
  cp "$@" "$work/prc"/
  "$build"/fuzz/compressed_inputs 8 16384 "$work/compressed" "$@" >/dev/null
fi
mkdir -p "$artifacts"

# run TARGET SECONDS INPUTS: one bounded libFuzzer run.
run() {
  if "$build/fuzz/$1" -max_total_time="$2" -rss_limit_mb=2048 -timeout=20 -max_len=262144 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$1-" "$3" >"$build/$1.log" 2>&1; then
    echo "fuzz-prc: $1 clean after ${2}s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$1.log" | grep -o '[0-9]*$') runs)"
  else
    tail -n 40 "$build/$1.log" >&2
    echo "fuzz-prc: $1 found a crash; input kept in $artifacts" >&2
    exit 1
  fi
}

# Each run at least one second: libFuzzer takes 0 as no bound.
whole=$((seconds * 2 / 3))
[ "$whole" -ge 1 ] || whole=1
rest=$((seconds - whole))
[ "$rest" -ge 1 ] || rest=1
run prc_load_fuzzer "$whole" "$work/prc"
run compressed_tess_fuzzer "$rest" "$work/compressed"
