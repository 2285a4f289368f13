#!/bin/bash
# One table of the program's figures, each beside its target: the scan-out,
# the terminal's bytes per fade step by colour path, CPU and wake-ups of both
# hosts waiting silent and with tune 4 playing, private dirty memory, start-up times,
# the window's full-screen flash, and each effect's wall time against its
# nominal time. It runs the benchmark program and the host scripts
# (host_figures.sh, tune_cpu.sh) and reads their figures; their own lines are
# kept in the folder it names at the end.
#
#   bench/table.sh [BUILD_DIR] [SECONDS]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-build/default}" && pwd)
SPAN=${2:-10}
RAW=$(mktemp -d)

echo "measuring (about six minutes); raw figures in $RAW" >&2
"$BUILD/bench/vorlisk2_bench" --benchmark_format=csv --benchmark_filter='BM_RenderFrame' >"$RAW/render.csv" 2>/dev/null
"$BUILD/bench/vorlisk2_bench" --benchmark_format=csv \
  --benchmark_filter='BM_(FadeOut|InfoSlide|ExitFall|SinkingLine|Marquee|CreditsRoll)/' >"$RAW/effects.csv" 2>/dev/null
"$BUILD/bench/vorlisk2_bench" --benchmark_format=csv --benchmark_filter='BM_ThousandApplications' >"$RAW/soak.csv" 2>/dev/null
"$BUILD/tests/term/term_driver" --bytes >"$RAW/bytes.txt" 2>/dev/null
bash "$HERE/host_figures.sh" "$BUILD" "$SPAN" >"$RAW/hosts.txt" 2>"$RAW/hosts.err"
bash "$HERE/tune_cpu.sh" "$BUILD" "$SPAN" >"$RAW/tune.txt" 2>/dev/null

# csv FILE NAME COLUMN: a column of a benchmark's row, by the header's name.
csv() {
  awk -F, -v want="$2" -v col="$3" '
    NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); idx[h] = i } next }
    { n = $1; gsub(/"/, "", n); if (index(n, want) == 1) { print $(idx[col]); exit } }' "$1"
}
# line FILE NAME FIELD: in a host script's line named NAME, the number before
# "%" (cpu), "wake-ups/s" (wakes), "MB" (mb) or "ms" (ms).
line() {
  awk -v want="$2" -v what="$3" '
    index($0, want) == 1 {
      rest = substr($0, length(want) + 1); n = split(rest, w, " ")
      for (i = 2; i <= n; i++) {
        if ((what == "cpu" && w[i] == "%") || (what == "wakes" && w[i] == "wake-ups/s") ||
            (what == "mb" && w[i] == "MB") || (what == "ms" && w[i] == "ms")) { print w[i - 1]; exit }
      }
    }' "$1"
}
# worst PATH: the largest fade step of a colour path over all pictures.
worst() { awk -v p="$1" '$2 == p && $4 > m { m = $4 } END { print m + 0 }' "$RAW/bytes.txt"; }

row() { printf '| %s | %s | %s |\n' "$1" "$2" "${3:-not measured}"; }

render_us=$(csv "$RAW/render.csv" BM_RenderFrame real_time)
echo
echo "| Figure | Target | Measured |"
echo "|---|---|---|"
row "A 720x400 frame scanned out" "≤ 0.12 ms" "$(awk -v u="$render_us" 'BEGIN { if (u != "") printf "%.3f ms", u / 1000 }')"
row "Terminal, bytes per fade step, palette path (xterm's repaint included)" "≤ 300 B" "$(worst palette) B"
row "Terminal, bytes per fade step, 24-bit colour" "≤ 24 KB" "$(awk -v b="$(worst 24-bit)" 'BEGIN { printf "%.1f KB", b / 1024 }')"
row "Terminal, bytes per fade step, 256 colours" "≤ 24 KB" "$(awk -v b="$(worst 256)" 'BEGIN { printf "%.1f KB", b / 1024 }')"
for host in window terminal; do
  name="$host: program at the main menu, waiting"
  row "${host^} waiting at the menu, silent: CPU of one core" "0.0 %" "$(line "$RAW/hosts.txt" "$name" cpu) %"
  row "${host^} waiting at the menu, silent: wake-ups" "0 a second" "$(line "$RAW/hosts.txt" "$name" wakes) a second"
done
name="audio open, one beep over, waiting for a key"
row "Audio open, nothing sounding (after a beep): CPU, wake-ups" "0.0 %, 0 a second" \
  "$(line "$RAW/tune.txt" "$name" cpu) %, $(line "$RAW/tune.txt" "$name" wakes) a second"
for host in terminal window; do
  name="$host: tune 4 playing at the main menu"
  row "${host^}, tune 4 playing at the menu: CPU of one core (synthesis included)" "≤ 2.5 %" \
    "$(line "$RAW/tune.txt" "$name" cpu) % ($(line "$RAW/tune.txt" "$name" wakes) wake-ups a second, mostly the audio thread)"
done
row "Window 1440x1080, the white flash (every pixel every retrace): CPU of one core" "≤ 20 %" \
  "$(line "$RAW/hosts.txt" "window 1440x1080: white flash" cpu) %"
row "Window 1440x1080: private dirty memory" "≤ 20 MB" "$(line "$RAW/hosts.txt" "window 1440x1080: program, menu after the flash" mb) MB"
row "Window 720x540: private dirty memory" "≤ 20 MB" "$(line "$RAW/hosts.txt" "window: program at the main menu, waiting" mb) MB"
row "Terminal: private dirty memory" "≤ 16 MB" "$(line "$RAW/hosts.txt" "terminal: program at the main menu, waiting" mb) MB"
row "Start to the first bytes on the terminal" "≤ 50 ms" "$(line "$RAW/hosts.txt" "terminal: first bytes on screen after start" ms) ms"
row "Start to the window's first frame" "≤ 250 ms" "$(line "$RAW/hosts.txt" "window: first frame shown after start" ms) ms"
for e in FadeOut:"A fade (64 × 4 ms)" InfoSlide:"A page slide (54 × 10 ms)" ExitFall:"The fall (400 × 2 ms)" \
         SinkingLine:"The sinking line (26 retraces)" Marquee:"The marquee (67 retraces)" \
         CreditsRoll:"The credits roll (201 retraces)"; do
  key=${e%%:*}
  r=$(csv "$RAW/effects.csv" "BM_$key/" ratio)
  w=$(csv "$RAW/effects.csv" "BM_$key/" worst)
  row "${e#*:}: wall time against nominal, mean (worst)" "1.00 ± 0.02" "$r ($w)"
done
h10=$(csv "$RAW/soak.csv" BM_ThousandApplications heap_after_10_kb)
h1000=$(csv "$RAW/soak.csv" BM_ThousandApplications heap_after_1000_kb)
row "1000 applications saved in one run: heap after 1000 against after 10" "no growth" \
  "$(awk -v a="$h10" -v b="$h1000" 'BEGIN { if (a != "") printf "%.0f KB after 10, %.0f KB after 1000", a, b }')"
echo
echo "raw figures: $RAW" >&2
if grep -q "ended before it was measured" "$RAW/hosts.err" 2>/dev/null; then
  echo "some host figures are missing, see $RAW/hosts.err:" >&2
  cat "$RAW/hosts.err" >&2
fi
