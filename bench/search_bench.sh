#!/usr/bin/env bash
# Builds search_bench and runs it: our list search against GNU grep on a ~200 MB list, then
# time and peak memory on a sparse list that is one 3 GiB line.
#   bench/search_bench.sh [--block BYTES] [--sparse-gib N] [LIST]
# The list is generated in $TMPDIR (or /tmp) and removed afterwards unless LIST is given.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh  # the build below uses Ninja
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j 8 --target search_bench
exec "$build_dir/search_bench" "$@"
