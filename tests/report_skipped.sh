#!/bin/sh
# Names every test that CTest skipped in its last run, with the package it
# needs: a skipped test says "apt-get install <package>" in its output, and
# no test that runs says so.
#   tests/report_skipped.sh Testing/Temporary/LastTest.log
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, ": ") + 2) }
  match($0, /apt-get install [a-z0-9.+-]+/) {
    skipped[name] = substr($0, RSTART + 16, RLENGTH - 16)
  }
  END {
    for (name in skipped) {
      printf "skipped: %s (apt-get install %s)\n", name, skipped[name]
    }
  }
' "$1" | sort
