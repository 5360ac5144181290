#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on its seed corpus.
#   fuzz/run.sh [seconds per target]       (default 20)
# The corpus folders are copied to a scratch directory first, so a run never changes the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for source in fuzz/*_fuzz.cc; do
  name=$(basename "$source" .cc)
  corpus="$scratch/$name"
  mkdir -p "$corpus"
  seed_dir="fuzz/corpus/${name%_fuzz}"
  [ -d "$seed_dir" ] && cp -r "$seed_dir"/. "$corpus"/
  echo "== $name: $seconds s"
  if ! ./build-fuzz/"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 "$corpus" 2>"$scratch/$name.log"; then
    status=1
    tail -n 40 "$scratch/$name.log"
  fi
  grep -E '^stat::number_of_executed_units|^Done ' "$scratch/$name.log" || true
done
exit $status
