#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and runs what landed there,
# away from the build tree. usage: install_test.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

# DESTDIR would put everything somewhere else than the prefix.
log=$(env -u DESTDIR "$cmake" --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install failed: $log"
# Nothing may land outside the prefix (no /usr/local).
while read -r line; do
  case $line in
    "-- Installing: "* | "-- Up-to-date: "*)
      path=${line#-- *: }
      [[ $path == "$prefix"/* ]] || fail "installed outside the prefix: $path" ;;
  esac
done <<<"$log"

for exe in vorlisk2 vorlisk2-headless; do
  [[ -x $prefix/bin/$exe ]] || fail "no executable bin/$exe"
done
for page in vorlisk2.1 vorlisk2-headless.1; do
  [[ -s $prefix/share/man/man1/$page ]] || fail "no manual page share/man/man1/$page"
done

# The menu entry starts the installed window host and names an icon that is
# there in every size, each as large as its folder says.
entry=$prefix/share/applications/vorlisk2.desktop
[[ -s $entry ]] || fail "no desktop entry share/applications/vorlisk2.desktop"
[[ $(sed -n 's/^Exec=//p' "$entry") == "vorlisk2 --window" ]] || fail "the entry does not run vorlisk2 --window"
[[ $(sed -n 's/^Name=//p' "$entry") == "Vorlisk/2" ]] || fail "the entry is not named Vorlisk/2"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [[ -s $png ]] || fail "no icon $png"
  # The PNG header's width and height, big-endian at bytes 16 and 20.
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [[ $w -eq $size && $h -eq $size ]] || fail "$png is ${w}x$h"
done

# Software centres: the AppStream component is where they look, and valid.
metainfo=$prefix/share/metainfo/invalid.vorlisk2.vorlisk2.metainfo.xml
[[ -s $metainfo ]] || fail "no AppStream metadata share/metainfo/invalid.vorlisk2.vorlisk2.metainfo.xml"
grep -q '<launchable type="desktop-id">vorlisk2.desktop</launchable>' "$metainfo" ||
  fail "the AppStream metadata does not launch the desktop entry"
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli finds the metadata invalid: $out"
fi
# The package's section, the pages' and the menu's category say the same.
[[ $(sed -n 's/^Categories=//p' "$entry") == "Utility;" ]] || fail "the entry is not in Utility"
grep -q '<category>Utility</category>' "$metainfo" || fail "the AppStream metadata is not in Utility"

# Run from an empty folder, so nothing of the build tree is at hand.
work=$prefix/work
mkdir "$work"
cd "$work"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/vorlisk2" --version </dev/null)
[[ $out == "$version" ]] || fail "bin/vorlisk2 --version printed '$out', not '$version'"
# The installed headless tool runs the whole program to its end.
code=0
"$prefix/bin/vorlisk2-headless" "space, up, enter, space" </dev/null || code=$?
[[ $code -eq 0 ]] || fail "bin/vorlisk2-headless ran to exit code $code, not 0"

# The pages format without a warning; man, where installed, finds them.
for page in vorlisk2 vorlisk2-headless; do
  file=$prefix/share/man/man1/$page.1
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1) || fail "groff cannot format $page.1: $warnings"
    [[ -z $warnings ]] || fail "$page.1 formats with warnings: $warnings"
  fi
  if command -v man >/dev/null; then
    shown=$(MANPATH=$prefix/share/man MANWIDTH=80 man -P cat 1 "$page" 2>/dev/null) || fail "man 1 $page finds no page"
    title=$(echo "$page" | tr a-z A-Z)
    [[ $shown == *"$title(1)"* ]] || fail "man 1 $page shows no $title(1) header"
  fi
done
if ! command -v groff >/dev/null && ! command -v man >/dev/null; then
  echo "install test: neither groff nor man here; the pages were only found, not formatted"
fi
# Uninstalling with the same prefix takes every file away, and nothing else.
keep=$prefix/share/applications/someone-else.desktop
echo "[Desktop Entry]" >"$keep"
bash "$(dirname "$0")/../../docs/uninstall.sh" "$cmake" "$build" "$prefix" >/dev/null || fail "uninstall.sh failed"
left=$(cd "$prefix" && find . \( -type f -o -type l \) ! -path './work/*' ! -path ./share/applications/someone-else.desktop)
[[ -z $left ]] || fail "uninstall left: $left"
[[ -s $keep ]] || fail "uninstall removed a file it did not install"

echo "install test: $prefix holds bin/vorlisk2 ($out), bin/vorlisk2-headless, their pages, the desktop entry, its icons and the AppStream metadata; uninstalled again"
