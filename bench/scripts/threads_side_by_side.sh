#!/bin/sh
# Whole runs of a benchmark script on several threads against one thread, side by side: the two
# alternate (many, one, many, one, ...) so that a drift in the machine's speed hits both alike.
# Prints the median wall and user seconds of each and the median of the pairwise ratios.
# Run from the repository root:
#   bench/scripts/threads_side_by_side.sh [runs] [threads] [script [arguments...]]
# Defaults: 7 runs, 8 threads, the small-sector sweep. The NiO-like ground state:
#   bench/scripts/threads_side_by_side.sh 5 8 bench/scripts/nio_eigensystem.lua 1 solve
set -eu
runs=${1:-7}
threads=${2:-8}
[ $# -ge 2 ] && shift 2 || shift $#
[ $# -ge 1 ] || set -- bench/scripts/anderson_sector_sweep.lua
program=${MERVIX:-build/mervix}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One timed run: "wall user" appended to the file $1, with OMP_NUM_THREADS=$2.
timed() {
  file=$1
  count=$2
  shift 2
  OMP_NUM_THREADS=$count /usr/bin/time -f "%e %U" -o "$out/last" "$program" "$@" >/dev/null
  cat "$out/last" >>"$file"
}

timed "$out/warm" "$threads" "$@"
timed "$out/warm" 1 "$@"
i=0
while [ "$i" -lt "$runs" ]; do
  timed "$out/many" "$threads" "$@"
  timed "$out/one" 1 "$@"
  i=$((i + 1))
done

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "$* ($runs runs each, whole process)"
for column in 1 2; do
  name=$([ "$column" = 1 ] && echo wall || echo user)
  many=$(awk -v c="$column" '{ print $c }' "$out/many" | median)
  one=$(awk -v c="$column" '{ print $c }' "$out/one" | median)
  ratio=$(paste "$out/many" "$out/one" | awk -v c="$column" '$(c + 2) > 0 { print $c / $(c + 2) }' | median)
  printf '%s s: %s threads %s, 1 thread %s, ratio %s\n' "$name" "$threads" "$many" "$one" "$ratio"
done
