#!/bin/sh
# make install and make uninstall, in a prefix of their own that already
# holds a file and folders: the programs run from where install puts them,
# and uninstall, after a second install and a make clean, leaves the prefix
# exactly as it was; a second uninstall finds nothing to remove and says so.
#   tests/uninstall_test.sh SOURCE_DIR WORK_DIR
set -eu
source=$1
work=$2
rm -rf "$work"
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/man"
echo kept > "$prefix/bin/other"
fail() {
  echo "make uninstall: $*"
  exit 1
}
run_make() {
  make -s -C "$source" "$1" BUILD_DIR="$work/build" SANITIZE_DIR="$work/build-sanitize" \
    TSAN_DIR="$work/build-tsan" FUZZ_DIR="$work/build-fuzz" PREFIX="$prefix" \
    "CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON" \
    > "$work/out" 2>&1
}
listing() {
  (cd "$prefix" && find . | LC_ALL=C sort)
}
listing > "$work/before"

run_make install || { cat "$work/out"; fail "make install failed"; }
for program in chess chess-uci; do
  "$prefix/bin/$program" --version | grep -q "^$program " || fail "the installed $program does not run"
  test -f "$prefix/share/man/man6/$program.6" || fail "make install left out $program.6"
done
run_make install || { cat "$work/out"; fail "the second make install failed"; }
run_make clean || { cat "$work/out"; fail "make clean failed"; }
test ! -e "$work/build" || fail "make clean left the build folder"

run_make uninstall || { cat "$work/out"; fail "make uninstall failed"; }
listing > "$work/after"
diff "$work/before" "$work/after" || fail "the prefix is not as it was before make install"

if run_make uninstall; then
  fail "a second make uninstall passed"
fi
grep -q 'make install has put nothing' "$work/out" || { cat "$work/out"; fail "a second make uninstall did not say why it failed"; }
rm -rf "$work"
