#!/usr/bin/env bash
# Remakes the README's screenshots with the program itself (the headless
# host, on virtual time with a fixed date), so they show what it shows.
#   docs/screenshots.sh [BUILD_DIR]          write docs/screenshots/*.png
#   docs/screenshots.sh [BUILD_DIR] --check  only say whether they are current
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
build=$docs/../build/default
check=false
for a in "$@"; do
  if [[ $a == --check ]]; then check=true; else build=$a; fi
done
headless=$(cd "$build" && pwd)/vorlisk2-headless
[[ -x $headless ]] || { echo "screenshots: no $headless (build first: make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program writes its application file into the current directory.
cd "$work"

# One run from the title to the closing screen. The waits cover each fade,
# wipe and slide: keys typed while one runs are thrown away, as on the PC.
# --sound makes the SoundBlaster answer, so the music menu shows its list.
steps=(
  wait:3500 shot:title.png space wait:2000 shot:menu.png
  alt-h wait:1500 shot:help.png esc wait:1500
  f1 wait:1500 shot:music.png esc wait:1500
  down enter wait:2000 enter wait:2000
  "text:Nyx" enter "text:NX" enter "text:Ada Lind" wait:500 shot:form.png
  pgdn wait:2000 "text:I draw lanterns." pgdn wait:2000 text:6 enter text:Lanternpad
  f5 wait:3000 shot:saving.png space wait:2000
  down enter wait:3000 shot:farewell.png space
)
set +e
"$headless" --sound --png closing.png "$(IFS=,; echo "${steps[*]}")"
code=$?
set -e
if [[ $code -ne 0 ]]; then
  echo "screenshots: the run ended with exit code $code, not at the closing screen" >&2
  exit 1
fi
[[ -f NX-QUOR.APP ]] || { echo "screenshots: the run saved no NX-QUOR.APP" >&2; exit 1; }

shots=(title menu help music form saving farewell closing)
if $check; then
  stale=()
  for s in "${shots[@]}"; do cmp -s "$s.png" "$docs/screenshots/$s.png" || stale+=("$s"); done
  if ((${#stale[@]})); then
    echo "screenshots: out of date: ${stale[*]} (run docs/screenshots.sh)" >&2
    exit 1
  fi
  echo "screenshots: current"
  exit 0
fi
mkdir -p "$docs/screenshots"
for s in "${shots[@]}"; do cp "$s.png" "$docs/screenshots/$s.png"; done
echo "screenshots: wrote ${#shots[@]} to $docs/screenshots"
