#!/bin/bash
# `make figures`: the real hosts' figures, each beside the lightest program
# that does the same job, measured in the same run, with the ratio. The tune
# (CPU and wake-ups of all threads, in the window and in the terminal) is set
# beside adplay playing it on one chip in stereo at 48 kHz on the same
# PulseAudio sink at the same time (tune_cpu.sh, medians of RUNS);
# memory_figures.sh sets the window's memory (private dirty, USS, PSS) beside
# a bare SDL2 window running at the same time, with the terminal's beside
# it, and window_figures.sh its first frame beside the bare window and
# DOSBox. The
# figures without a peer (what silence costs, the time from Enter to the new
# tune) stand beside their goals. host_figures.sh's own lines come first.
#
#   bench/figures.sh [BUILD_DIR] [SECONDS] [RUNS]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-build/default}" && pwd)
SPAN=${2:-10}
RUNS=${3:-3}
RAW=$(mktemp -d)

echo "measuring (about ten minutes; load: $(cut -d' ' -f1-3 /proc/loadavg)); raw figures in $RAW" >&2
bash "$HERE/host_figures.sh" "$BUILD" "$SPAN" | tee "$RAW/hosts.txt"
bash "$HERE/tune_cpu.sh" "$BUILD" "$SPAN" "$RUNS" | tee "$RAW/tune.txt"
if [ -f "$HERE/window_figures.sh" ]; then
  bash "$HERE/memory_figures.sh" "$BUILD" >"$RAW/window.txt"
  bash "$HERE/window_figures.sh" "$BUILD" >>"$RAW/window.txt"
fi

# num FILE NAME WHAT: in the line of FILE that begins with NAME, the number
# before "%" (cpu), "wake-ups/s" (wakes), "switches/s" (switches) or "ms"
# (ms), or after "most," (most).
num() {
  awk -v want="$2" -v what="$3" '
    index($0, want) == 1 {
      n = split(substr($0, length(want) + 1), w, " ")
      for (i = 2; i <= n; i++) {
        if ((what == "cpu" && w[i] == "%") || (what == "wakes" && w[i] == "wake-ups/s") ||
            (what == "switches" && w[i] == "switches/s") || (what == "ms" && w[i] == "ms")) { print w[i - 1]; exit }
        if (what == "most" && w[i] == "most" ) { v = w[i - 1]; sub(/,$/, "", v); print v; exit }
      }
    }' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b != "" && b + 0 > 0) printf "%.2f", a / b; else print "—" }'; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "${2:-not measured}" "${3:-not measured}" "$4"; }

T=$RAW/tune.txt H=$RAW/hosts.txt
echo
echo "Measured $(date +%F) on $(nproc) cores of $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1);" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| Figure | Vorlisk/2 | Peer, same run | Ratio |"
echo "|---|---|---|---|"
for host in terminal window; do
  cpu=$(num "$T" "$host: tune 4 playing" cpu)
  switches=$(num "$T" "$host: tune 4 playing" switches)
  peer_cpu=$(num "$T" "adplay beside the $host" cpu)
  peer_switches=$(num "$T" "adplay beside the $host" switches)
  row "${host^}, tune 4 playing at the menu: CPU of one core (goal: ≤ 1.0x)" "${cpu:+$cpu %}" \
    "${peer_cpu:+adplay --stereo -f 48000, same tune, same span, a sink of its own: $peer_cpu %}" "$(ratio "$cpu" "$peer_cpu")"
  row "${host^}, the same: context switches a second, voluntary and involuntary, all threads (goal: ≤ 1.0x)" \
    "$switches" "${peer_switches:+adplay: $peer_switches}" "$(ratio "$switches" "$peer_switches")"
done
enter=$(num "$T" "Enter to the new tune" ms)
enter_most=$(num "$T" "Enter to the new tune" most)
row "Enter in the music menu to the new tune on the sink, median (most)" "${enter:+$enter ms ($enter_most ms)}" \
  "goal: under 150 ms" "$(ratio "$enter_most" 150)"
for host in window terminal; do
  name="$host: program at the main menu, waiting"
  row "${host^} waiting at the menu, no sound: CPU, wake-ups a second" \
    "$(num "$H" "$name" cpu) %, $(num "$H" "$name" wakes)" "goal: 0.00 %, 0" ""
done
name="audio open, one beep over, waiting for a key"
row "Audio open, nothing sounding (after a beep): CPU, wake-ups a second" \
  "$(num "$T" "$name" cpu) %, $(num "$T" "$name" wakes)" "goal: 0.00 %, 0" ""
# The window's rows, in the same columns.
if [ -s "$RAW/window.txt" ]; then
  grep '|' "$RAW/window.txt" | grep -v -e '^|---' -e '^| *figure *|' -i |
    sed -e 's/^ *|* *//' -e 's/ *|* *$//' | awk '{ print "| " $0 " |" }'
fi
echo
echo "raw figures: $RAW" >&2
