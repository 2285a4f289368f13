#!/bin/bash
# Figures of the real hosts, measured side by side in one run: CPU of one core
# and wake-ups (voluntary context switches, all threads) over a span, and
# private dirty memory (Private_Dirty of /proc/PID/smaps_rollup: what the
# process itself has written), for the window (under its own Xvfb: a 720x540 window, and a 1440x1080 one
# through the white flash, where every pixel changes every retrace, with what
# presenting a frame costs) and the terminal (in tmux), waiting and animating;
# the time from start to the first bytes on the terminal and to the window's
# first frame.
#
#   bench/host_figures.sh [BUILD_DIR] [SECONDS]
set -u
BUILD=$(cd "${1:-build/default}" && pwd)
SPAN=${2:-10}
BIN=$BUILD/vorlisk2
PROBE=$BUILD/tests/sdl/sdl_probe
WORK=$(mktemp -d)
S=vorlisk-figures-$$
trap 'tmux -L "$S" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$S"; [ -n "${XPID:-}" ] && kill "$XPID" 2>/dev/null; rm -rf "$WORK"' EXIT

. "$(dirname "$0")/common.sh"

# CPU time in nanoseconds (finer than the clock ticks of /proc/PID/stat)
# and wake-ups, both added up over the threads alive, which over a span of
# steady waiting or animating are all there are.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {if (NR) printf "%.0f\n", s}'; }
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {w += $2} END {print w}'; }
dirty() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup"; }

# measure NAME PID: CPU %, wake-ups a second over SPAN seconds, and private
# dirty memory at its end.
measure() {
  local name=$1 pid=$2 t0 w0 t1 w1
  t0=$(cpu_ns "$pid"); w0=$(wakes "$pid")
  sleep "$SPAN"
  t1=$(cpu_ns "$pid"); w1=$(wakes "$pid")
  # A program that ended early would read as free; say so instead.
  if [ -z "$t0" ] || [ -z "$t1" ]; then
    printf "%-50s ended before it was measured\n" "$name"
    echo "$name: process $pid ended before it was measured" >&2
    return
  fi
  awk -v n="$name" -v dt=$((t1 - t0)) -v dw=$((w1 - w0)) -v s="$SPAN" -v m="$(dirty "$pid")" \
    'BEGIN { printf "%-50s %6.2f %% of a core %8.1f wake-ups/s %7.2f MB private dirty\n", n, 100 * dt / 1e9 / s, dw / s, m / 1024 }'
}

# --- window, under a private X server
if command -v Xvfb >/dev/null; then
  xserver 1024x768
  if [ -x "$PROBE" ]; then
    "$PROBE" wait 2>/dev/null & P=$!; sleep 1; measure "window: bare screen, waiting for a key" $P; kill $P
    "$PROBE" animate 2>/dev/null & P=$!; sleep 1; measure "window: one row redrawn every frame" $P; kill $P
  fi
  # The report takes three to four seconds before the title stands.
  VORLISK_SDL_STATS=1 "$BIN" --window --no-sound 2>"$WORK/window-stats" & P=$!; sleep 6
  measure "window: program at the title, waiting" $P
  xdotool key --window "$(xdotool search --pid $P | head -1)" space 2>/dev/null; sleep 2
  measure "window: program at the main menu, waiting" $P
  kill $P; wait $P 2>/dev/null
  sed -n 's/.*first frame shown \([0-9.]*\) ms after start.*/\1/p' "$WORK/window-stats" |
    while read -r ms; do printf "%-50s %6.1f ms\n" "window: first frame shown after start" "$ms"; done
  grep -v "first frame shown" "$WORK/window-stats" >&2
  xserver_stop

  # A 1600x1200 screen gets a 1440x1080 window: the frame 2x2, then linear
  # down the rows. The probe flashes for the span and a little more, then
  # ends by itself and says what presenting a frame cost.
  xserver 1600x1200
  flash() {
    local name=$1
    shift
    env VORLISK_SDL_STATS=1 "$@" "$PROBE" flash $((SPAN + 2)) 2>"$WORK/stats" & P=$!
    sleep 1
    measure "$name" $P
    wait $P
    sed -n 's/^sdl host: \(.*\); [0-9]* wake-ups.*(\([0-9.]*\) ms a frame).*/\2 \1/p' "$WORK/stats" |
      while read -r ms way; do printf "%-50s %6s ms a frame presenting: %s\n" "" "$ms" "$way"; done
  }
  if [ -x "$PROBE" ]; then
    flash "window 1440x1080: white flash"
    flash "window 1440x1080: flash, SDL software renderer" VORLISK_SDL_PRESENT=renderer SDL_RENDER_DRIVER=software
    flash "window 1440x1080: flash, GL renderer" VORLISK_SDL_PRESENT=renderer SDL_RENDER_DRIVER=opengl
  fi
  "$BIN" --window --no-sound & P=$!; sleep 3
  measure "window 1440x1080: program at the title" $P
  xdotool key --window "$(xdotool search --pid $P | head -1)" space 2>/dev/null; sleep 3
  measure "window 1440x1080: program, menu after the flash" $P
  kill $P; wait $P 2>/dev/null
  xserver_stop
fi

# --- terminal, in tmux: the program is the pane's own process, so the one
# measured is the one started here, whatever else runs on the machine
tmux -L "$S" -f /dev/null new-session -d -s "$S" -x 80 -y 25 "exec $BIN --terminal --no-sound"
P=$(tmux -L "$S" display -p -t "$S" '#{pane_pid}')
# Measured once the title stands, not while the report before it runs.
for _ in $(seq 100); do tmux -L "$S" capture-pane -p -t "$S" | grep -q "press any key" && break; sleep 0.1; done
sleep 1
measure "terminal: program at the title, waiting" "$P"
tmux -L "$S" send-keys -t "$S" Space; sleep 2
measure "terminal: program at the main menu, waiting" "$P"
tmux -L "$S" kill-server

# --- terminal: first output after start, watched from outside on a
# pseudo-terminal (a tracer would slow the start several times over)
if [ -x "$BUILD/bench/first_bytes" ]; then
  TERM=xterm-256color "$BUILD/bench/first_bytes" 20 "$BIN" --terminal --no-sound |
    while read -r _ median _; do
      printf "%-50s %6.1f ms\n" "terminal: first bytes on screen after start" "$median"
    done
fi
