#!/usr/bin/env bash
# Counts the instructions of the engine's first ten moves from the initial
# position: the program fed ten empty lines, under callgrind. Unlike time,
# the count is the same from run to run.
#   bench/instructions.sh [path to the chess program]
set -euo pipefail
program=${1:-build/chess}
if ! command -v valgrind > /dev/null; then
  echo "bench/instructions.sh needs valgrind: apt-get install valgrind (or make deps)" 1>&2
  exit 1
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '\n\n\n\n\n\n\n\n\n\n' |
  valgrind --tool=callgrind --callgrind-out-file="$out" "$program" 2>&1 >/dev/null |
  sed -n 's/.*Collected : \([0-9]*\)/\1/p' |
  awk '{ printf "Ten engine moves from the start: %.0f instructions (%.2f x 10^9)\n", $1, $1 / 1e9 }'
