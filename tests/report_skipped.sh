#!/bin/sh
# Names every test that CTest did not run (skipped or disabled) in the JUnit
# report of its run, with the package it needs where its output names one,
# and fails if there is any:
#   ctest --output-junit junit.xml; tests/report_skipped.sh junit.xml
# (CTest writes the report relative to the build folder.)
awk '
  /<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    status = $0; sub(/.* status="/, "", status); sub(/".*/, "", status)
    if (status == "notrun" || status == "disabled") {
      pending = name; order[++count] = name
      reason[name] = status == "disabled" ? "disabled" : "skipped"
    } else {
      pending = ""
    }
  }
  pending != "" && match($0, /apt-get install [a-z0-9.+-]+/) {
    reason[pending] = substr($0, RSTART, RLENGTH)
  }
  /<\/testcase>/ { pending = "" }
  END {
    for (i = 1; i <= count; ++i) {
      printf "not run: %s (%s)\n", order[i], reason[order[i]]
    }
    if (count > 0) {
      printf "%d test(s) did not run\n", count
      exit 1
    }
  }
' "$1"
