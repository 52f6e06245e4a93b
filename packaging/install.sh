#!/bin/sh
# make install and make uninstall.
#
# install puts the programs and their manual pages under PREFIX with cmake
# --install, and writes there, as share/chess/installed-files, a record of
# every file it put there and of every folder it had to create, PREFIX too
# (one a line, relative to PREFIX, folders ending in a slash; PREFIX itself
# is "./"), the record itself among them. A later install into the same PREFIX adds to the record.
#
# uninstall removes the files the record names, then its folders, deepest
# first, each only if it is empty by then; the record goes with them.
#
#   packaging/install.sh install BUILD_DIR PREFIX
#   packaging/install.sh uninstall PREFIX
# PREFIX must be an absolute path.
set -eu
export LC_ALL=C # sort puts a folder before what it holds
record=share/chess/installed-files

case $1 in
install)
  build=$2
  prefix=$3
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  # What cmake --install puts there, learnt from an install into a stage.
  DESTDIR=$stage/root cmake --install "$build" --prefix "$prefix" > /dev/null
  staged=$stage/root$prefix
  mkdir -p "$staged/${record%/*}"
  : > "$staged/$record"
  (cd "$staged" && find . | sed 's|^\./||') | while IFS= read -r path; do
    if [ ! -d "$staged/$path" ]; then
      echo "$path"
    elif [ ! -d "$prefix/$path" ]; then
      echo "$path/"
    fi
  done > "$stage/new"
  cmake --install "$build" --prefix "$prefix" 1>&2
  mkdir -p "$prefix/${record%/*}"
  cat "$stage/new" "$prefix/$record" 2> /dev/null | sort -u > "$stage/record"
  cp "$stage/record" "$prefix/$record"
  echo "make uninstall PREFIX=$prefix removes them again" 1>&2
  ;;
uninstall)
  prefix=$2
  if [ ! -f "$prefix/$record" ]; then
    echo "make uninstall: make install has put nothing in $prefix (there is no $prefix/$record)" 1>&2
    exit 1
  fi
  list=$(cat "$prefix/$record")
  echo "$list" | grep -v '/$' | while IFS= read -r file; do
    echo "-- Removing: $prefix/$file" 1>&2
    rm -f "$prefix/$file"
  done
  echo "$list" | grep '/$' | sort -r | while IFS= read -r folder; do
    folder=$prefix/${folder%/}
    folder=${folder%/.}
    rmdir "$folder" 2> /dev/null || echo "-- Kept, not empty: $folder" 1>&2
  done
  ;;
esac
