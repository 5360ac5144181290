#!/usr/bin/env bash
# Builds search_bench and runs it: our list search against ripgrep, GNU grep and one read of
# the list (dd), warm and cold, on a ~200 MB list (and with --big a 1 GB one), then time and
# peak memory (private, and resident with a mapped list's page-cache pages) on a sparse list
# that is one 3 GiB line. A benchmark run by hand, never a test.
#   bench/search_bench.sh [--block BYTES] [--sparse-gib N] [--runs N] [--big] [LIST]
# The lists are generated in $TMPDIR (or /tmp) and removed afterwards unless LIST is given.
# Everything runs pinned to BENCH_CPU (a taskset list, default 2-5: the search and the thread
# that maps a mapped list's next window in each have a processor, with room left for the
# machine's other work; the other searchers use one), so that the searchers are timed alike
# on a machine that is busy with other work; BENCH_CPU= (empty) runs it unpinned.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh  # the build below uses Ninja
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j 8 --target search_bench
pin=()
[ -n "${BENCH_CPU-2-5}" ] && pin=(taskset -c "${BENCH_CPU-2-5}")
exec "${pin[@]}" "$build_dir/search_bench" "$@"
