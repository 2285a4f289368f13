#!/usr/bin/env bash
# `make help` names every target the Makefile declares, each on a line of its
# own. usage: make_help_test.sh SOURCE_DIR
set -euo pipefail
src=$1
phony=$(sed -n '/^\.PHONY:/,/[^\\]$/p' "$src/Makefile" | sed 's/^\.PHONY://; s/\\//g')
[[ -n $phony ]] || { echo "no .PHONY line in $src/Makefile"; exit 1; }
help=$(make -s -C "$src" help)
missing=
for target in $phony; do
  grep -qE "^  ([a-z-]+, )*$target( |,|$)" <<<"$help" || missing+=" $target"
done
[[ -z $missing ]] || { echo "make help leaves out:$missing"; exit 1; }
echo "make help names all $(wc -w <<<"$phony") targets"
