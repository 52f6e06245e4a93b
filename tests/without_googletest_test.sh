#!/bin/sh
# On a machine without GoogleTest and Google Benchmark: make play still
# builds chess and plays, quietly from the first configure on (nothing on
# standard error, nothing but the board on standard output; cmake's output
# is in the build log), and make test and make bench fail, each saying which
# package to install.
#   tests/without_googletest_test.sh SOURCE_DIR WORK_DIR
set -eu
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "without GoogleTest: $*"
  exit 1
}
run_make() {
  make -s -C "$source" "$1" BUILD_DIR="$work/build" \
    "CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON" \
    < /dev/null > "$work/out" 2> "$work/err"
}

run_make play || { cat "$work/err"; fail "make play failed"; }
printf '\nRNBKQBNR\n********\n........\n........\n........\n........\n++++++++\nrnbkqbnr' > "$work/initial"
cmp -s "$work/initial" "$work/out" || { cat "$work/out"; fail "make play did not print just the board"; }
test ! -s "$work/err" || { cat "$work/err"; fail "the first make play was not quiet"; }
grep -q 'GoogleTest not found' "$work/build/configure.log" ||
  fail "the configure log does not say the tests are left out"

for target in test:libgtest-dev bench:libbenchmark-dev; do
  if run_make "${target%%:*}"; then
    fail "make ${target%%:*} passed without its library"
  fi
  grep -q "make ${target%%:*} needs .*: apt-get install ${target#*:}" "$work/err" ||
    { cat "$work/err"; fail "make ${target%%:*} did not say how to get ${target#*:}"; }
done
rm -rf "$work"
