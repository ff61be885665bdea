#!/bin/sh
# Fuzzes the PRC reader of A3DLIB.dll for a number of seconds (default 60): builds the
# libFuzzer target with clang, ASan and UBSan in its own build folder, seeds it with the
# fixture PRC files and the kept hostile files, and fails on any crash. A crashing input is
# left in the artifacts folder printed at the end; keep it in tests/data/prc/.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSIVA_FUZZ_BUILD:-$root/build-fuzz}
artifacts=$build/fuzz-artifacts

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTESSIVA_FUZZ=ON -DTESSIVA_TESTS=OFF \
  -DTESSIVA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target prc_load_fuzzer >/dev/null

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT INT TERM
cp "$root"/tests/data/fixtures/*.prc "$corpus"/
for f in "$root"/tests/data/prc/*.prc; do
  [ -e "$f" ] && cp "$f" "$corpus"/
done
# Real files with highly compressed tessellations seed the run when they are beside the
# project; they are never kept in it.
samples=${TESSIVA_COMPRESSED_SAMPLES:-$root/../shared/fixtures/compressed}
for f in "$samples"/*.prc; do
  [ -e "$f" ] && cp "$f" "$corpus"/
done
mkdir -p "$artifacts"

if "$build"/fuzz/prc_load_fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
  -max_len=262144 -print_final_stats=1 -artifact_prefix="$artifacts"/ "$corpus" >"$build"/fuzz.log 2>&1; then
  echo "fuzz-prc: clean after ${seconds}s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build"/fuzz.log | grep -o '[0-9]*$') runs)"
else
  tail -n 40 "$build"/fuzz.log >&2
  echo "fuzz-prc: crash found; input kept in $artifacts" >&2
  exit 1
fi
