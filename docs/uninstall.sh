#!/usr/bin/env bash
# Removes what `cmake --install BUILD --prefix PREFIX` puts in place, under
# DESTDIR when that is set: the build says which files by installing into a
# folder of its own first. Only files go; folders stay, as others may share
# them (share/man/man1, share/icons/hicolor/...).
#   docs/uninstall.sh CMAKE BUILD PREFIX
set -euo pipefail
cmake=${1:?usage: uninstall.sh CMAKE BUILD PREFIX} build=${2:?} prefix=${3:?}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix" >/dev/null
removed=0
while IFS= read -r -d '' file; do
  target=${DESTDIR:-}/${file#"$stage"/}
  if [[ -e $target || -L $target ]]; then
    rm -f -- "$target"
    echo "-- Removed: $target"
    removed=$((removed + 1))
  fi
done < <(find "$stage" \( -type f -o -type l \) -print0)
echo "-- $removed files removed"
