#!/bin/sh
# The Debian package as make deb builds it: it holds the programs, the
# compressed manual pages, the package users' README, the copyright file,
# the changelog (whose latest entry is the package's version), xboard's
# plugin file and the logo named after the program that file names; the
# programs run from where it puts them and give the package's version;
# they are hardened (lintian's hardening checks, and the stack protector,
# which lintian does not check); and lintian -I finds no error, no
# warning, no hardening tag and no unneeded section in it.
# Skipped (status 77) where dpkg-deb or lintian is missing.
#   tests/packaging_test.sh CPACK BUILD_DIR SOURCE_DIR
set -eu
cpack=$1
build=$2
source=$3
for needed in dpkg-deb:dpkg lintian:lintian; do
  if ! command -v "${needed%%:*}" > /dev/null; then
    echo "skipped: apt-get install ${needed#*:}"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "packaging test: $*"
  exit 1
}

touch "$work/started"
(cd "$build" && "$cpack" -G DEB -B "$work" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/chess_*.deb)

dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/files"
for file in ./usr/games/chess ./usr/games/chess-uci \
  ./usr/share/man/man6/chess.6.gz ./usr/share/man/man6/chess-uci.6.gz \
  ./usr/share/doc/chess/README.md.gz ./usr/share/doc/chess/copyright \
  ./usr/share/doc/chess/changelog.gz ./usr/share/games/plugins/uci/chess-uci.eng \
  ./usr/share/games/plugins/logos/chess-uci.png; do
  grep -qx "$file" "$work/files" || fail "the package lacks $file"
done
echo "files:"
sed 's/^/  /' "$work/files"

dpkg-deb -x "$deb" "$work/root"
printf '\nRNBKQBNR\n********\n........\n........\n........\n........\n++++++++\nrnbkqbnr' > "$work/initial"
"$work/root/usr/games/chess" < /dev/null > "$work/board"
cmp -s "$work/initial" "$work/board" || fail "the packaged chess does not print the initial board"
printf 'uci\nquit\n' | "$work/root/usr/games/chess-uci" | grep -qx uciok ||
  fail "the packaged chess-uci does not answer uci"
grep -qx /usr/games/chess-uci "$work/root/usr/share/games/plugins/uci/chess-uci.eng" ||
  fail "the plugin spec does not name /usr/games/chess-uci"
# xboard adds only the plugins newer than its settings: the plugin file must be
# as new as the package, not as old as the checkout.
[ "$(stat -c %Y "$work/root/usr/share/games/plugins/uci/chess-uci.eng")" -ge \
  "$(stat -c %Y "$work/started")" ] ||
  fail "the plugin spec is older than the package"
zcat "$work/root/usr/share/man/man6/chess.6.gz" | grep -q '^\.TH CHESS 6' ||
  fail "the packaged manual page does not read back"
zcat "$work/root/usr/share/doc/chess/README.md.gz" | cmp -s - "$source/packaging/README.md" ||
  fail "the packaged README is not the package users' README"
# xboard looks for an engine's logo as <its program's name>.png.
program=$(sed -n 2p "$work/root/usr/share/games/plugins/uci/chess-uci.eng")
logo=$work/root/usr/share/games/plugins/logos/${program##*/}.png
file -b "$logo" | grep -q '^PNG image data' ||
  fail "no PNG logo for ${program##*/} where xboard looks for it"
version=$(dpkg-deb -f "$deb" Version)
zcat "$work/root/usr/share/doc/chess/changelog.gz" | head -n 1 | grep -q "^chess ($version)" ||
  fail "the changelog's latest entry is not version $version"
for program in chess chess-uci; do
  "$work/root/usr/games/$program" --version | head -n 1 | grep -qx "$program.* $version" ||
    fail "the packaged $program --version does not give the package's version $version"
  readelf --dyn-syms -W "$work/root/usr/games/$program" | grep -q ' UND __stack_chk_fail' ||
    fail "the packaged $program is built without the stack protector (-fstack-protector-strong)"
done

# lintian may not be run as root without --allow-root. -I adds the
# informational tags, among them the hardening ones.
lintian --allow-root -I --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1 || true
echo "lintian -I:"
sed 's/^/  /' "$work/lintian"
if grep -q '^[EW]:' "$work/lintian"; then
  fail "lintian reports errors or warnings"
fi
if grep -q ': \(hardening-\|binary-has-unneeded-section\)' "$work/lintian"; then
  fail "the programs lack hardening (configured without dpkg-buildflags, from dpkg-dev?) or are not stripped"
fi
