#!/bin/sh
# On a machine without GoogleTest: make play still builds chess and plays,
# with nothing but the board on standard output and no directory messages,
# and make test fails, saying how to get the tests.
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
flags="BUILD_DIR=$work/build CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"

# shellcheck disable=SC2086 # the flags are words for make
make -s -C "$source" play $flags < /dev/null > "$work/out" 2> "$work/err" ||
  { cat "$work/err"; fail "make play failed"; }
printf '\nRNBKQBNR\n********\n........\n........\n........\n........\n++++++++\nrnbkqbnr' > "$work/initial"
cmp -s "$work/initial" "$work/out" || { cat "$work/out"; fail "make play did not print just the board"; }
if grep -q 'Entering directory\|Leaving directory' "$work/err"; then
  fail "make play printed directory messages"
fi
grep -q 'GoogleTest not found' "$work/err" || fail "the configure step did not say the tests are left out"

# shellcheck disable=SC2086
if make -s -C "$source" test $flags > "$work/out" 2> "$work/err"; then
  fail "make test passed without GoogleTest"
fi
grep -q 'libgtest-dev' "$work/err" || { cat "$work/err"; fail "make test did not say how to get GoogleTest"; }
rm -rf "$work"
