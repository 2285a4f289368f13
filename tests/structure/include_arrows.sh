#!/bin/bash
# Each folder of the system includes only from itself and the folders below
# it, so no arrow runs back up: shell over form and music, music over
# detect, all of them over console, and console over the machine (pc) and
# the built-in data (assets). The hosts stand over everything.
#
#   tests/structure/include_arrows.sh SOURCE_DIR
set -u
ROOT=${1:?usage: include_arrows.sh SOURCE_DIR}
declare -A may=(
  [fm]="fm"
  [pc]="pc assets fm"
  [console]="console pc assets"
  [detect]="detect console pc assets"
  [music]="music detect console pc assets fm"
  [form]="form console pc assets"
  [shell]="shell form music detect console pc assets"
)
failed=0
for folder in "${!may[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's|^#include "([a-z_]+)/.*|\1|' <<<"$text")
    case " ${may[$folder]} " in
      *" $target "*) ;;
      *) echo "${file#"$ROOT"/}:$line: $folder/ includes $target/, which is not below it"; failed=1 ;;
    esac
  done < <(grep -nE '^#include "[a-z_]+/' "$ROOT/$folder"/*.cpp "$ROOT/$folder"/*.h)
done
[ "$failed" = 0 ] && echo "every include runs downwards"
exit "$failed"
