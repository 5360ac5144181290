#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them on their seed corpora.
#
#   fuzz/run.sh [SECONDS] [TARGET]...
#       the short run (CI's, with 10): each target in turn for SECONDS (default 20)
#   fuzz/run.sh --long [RUNS [SECONDS]] [TARGET]...
#       the long run: every target at once, each until it has run RUNS inputs (default
#       10000000) or for SECONDS (default 21600, six hours), whichever comes first; then a
#       table of the inputs each ran and how many a second
#
# A TARGET is a name as in fuzz/corpus/ (dos_names); without one, every target runs. Any
# report of a sanitizer (a memory error, undefined behaviour, a leak), a failed check or a
# timeout fails the run: the input that failed is kept in build-fuzz/failures/ and the end of
# the target's log is printed. The corpus folders are copied to a scratch directory first,
# so a run never changes the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

long=0
seconds=20
runs=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
  runs=10000000
  seconds=21600
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    [ -f "fuzz/${name}_fuzz.cc" ] || { echo "fuzz/run.sh: no target $name" >&2; exit 2; }
    targets+=("$name")
  done
else
  for source in fuzz/*_fuzz.cc; do
    name=$(basename "$source" .cc)
    targets+=("${name%_fuzz}")
  done
fi

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs"
failures=build-fuzz/failures
mkdir -p "$failures"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs target $1 on a copy of its seeds, its log in the scratch directory.
fuzz_one() {
  local name=$1 corpus="$scratch/$1"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name"/. "$corpus"/
  local limit=(-max_total_time="$seconds")
  [ "$runs" -gt 0 ] && limit+=(-runs="$runs")
  ./build-fuzz/"${name}_fuzz" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$failures/$name-" "$corpus" >"$scratch/$name.log" 2>&1
}

# The verdict on target $1 whose run exited with $2: a sanitizer's report fails it even when
# the sanitizer let the run go on.
verdict() {
  local name=$1 rc=$2 log="$scratch/$1.log"
  if [ "$rc" -ne 0 ] || grep -qE 'runtime error:|ERROR: [A-Za-z]+Sanitizer' "$log"; then
    echo "== $name FAILED (exit $rc)"
    tail -n 40 "$log"
    return 1
  fi
}

# "RUNS PER-SECOND" from target $1's final statistics.
figures() {
  local log="$scratch/$1.log"
  echo "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")" \
       "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
}

status=0
if [ "$long" -eq 0 ]; then
  for name in "${targets[@]}"; do
    echo "== $name: $seconds s"
    rc=0
    fuzz_one "$name" || rc=$?
    verdict "$name" "$rc" || status=1
    read -r executed per_second <<<"$(figures "$name")"
    echo "   ${executed:-?} inputs, ${per_second:-?}/s"
  done
  exit $status
fi

echo "== long run: ${#targets[@]} targets at once, each to $runs inputs or $seconds s"
declare -A pids
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  pids[$name]=$!
done
printf '%-22s %12s %10s  %s\n' target inputs 'inputs/s' ''
for name in "${targets[@]}"; do
  rc=0
  wait "${pids[$name]}" || rc=$?
  read -r executed per_second <<<"$(figures "$name")"
  note=""
  [ "$rc" -eq 0 ] && [ "${executed:-0}" -lt "$runs" ] && note="(stopped at $seconds s)"
  printf '%-22s %12s %10s  %s\n' "$name" "${executed:-?}" "${per_second:-?}" "$note"
  verdict "$name" "$rc" || status=1
done
exit $status
