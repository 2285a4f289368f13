#!/bin/bash
# The CPU of one core the program takes while tune 4 plays at the main menu,
# with a real-time audio device: a private PulseAudio server with a null sink,
# which plays at the real rate as a sound card would. The terminal host runs in
# tmux, the window host under a private X server; CPU and wake-ups
# (voluntary context switches, all threads) are read from /proc over a span.
# Beside them, on the same sink and in turn with them, adplay playing the
# same tune through SDL, the lightest program that does the same job. Then
# the program without sound; the audio_idle driver with audio open and
# nothing sounding (nothing ever, after a beep, after the tune stopped),
# which should cost nothing; and the time from a change on the system
# thread (Enter in the music menu) to the sound on the sink (tune_latency),
# with what PulseAudio says the stream holds.
#
#   bench/tune_cpu.sh [BUILD_DIR] [SECONDS] [RUNS]
#
# With RUNS above 1 the tune's figures are the median of that many runs.
set -u
BUILD=$(cd "${1:-build/default}" && pwd)
SPAN=${2:-10}
RUNS=${3:-1}
BIN=$BUILD/vorlisk2
IDLE=$BUILD/bench/audio_idle
LATENCY=$BUILD/bench/tune_latency
TUNE=$BUILD/assets/bin/tune4.rad
S=vorlisk-tune-$$
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  tmux -L "$S" kill-server 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$S"
  pulseaudio --kill 2>/dev/null  # this runtime folder's server only
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

if ! command -v pulseaudio >/dev/null || ! command -v tmux >/dev/null; then
  echo "tune CPU: needs pulseaudio and tmux (apt-get install pulseaudio tmux); skipped"
  exit 0
fi
if ! pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=null" \
    --load="module-native-protocol-unix" 2>/dev/null; then
  echo "tune CPU: PulseAudio did not start; skipped"
  exit 0
fi

# CPU time in nanoseconds (the clock ticks of /proc/PID/stat are too coarse
# to set two programs of half a per cent side by side) and wake-ups, both
# added up over the threads alive, which over a span of steady playing or
# waiting are all there are.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {if (NR) printf "%.0f\n", s}'; }
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {w += $2} END {print w}'; }

# sample PID NAME: CPU % and wake-ups a second of all the process's threads
# over SPAN, as "CPU WAKES"; nothing when it ended meanwhile.
sample() {
  local t0 w0 t1 w1
  t0=$(cpu_ns "$1"); w0=$(wakes "$1")
  sleep "$SPAN"
  t1=$(cpu_ns "$1"); w1=$(wakes "$1")
  if [ -z "$t0" ] || [ -z "$t1" ]; then
    echo "$2: process $1 ended before it was measured" >&2
    return
  fi
  awk -v dt=$((t1 - t0)) -v dw=$((w1 - w0)) -v s="$SPAN" 'BEGIN { printf "%.3f %.1f\n", 100 * dt / 1e9 / s, dw / s }'
}

# report NAME FILE: the median of the runs in FILE (one "CPU WAKES" a line).
report() {
  local cpu wake
  cpu=$(awk '{ print $1 }' "$2" | sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }')
  wake=$(awk '{ print $2 }' "$2" | sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }')
  if [ -z "$cpu" ]; then
    printf "%-60s not measured\n" "$1"
    return
  fi
  printf "%-60s %6.3f %% of a core %8.1f wake-ups/s%s\n" "$1" "$cpu" "$wake" \
    "$([ "$(wc -l <"$2")" -gt 1 ] && echo "  (median of $(wc -l <"$2"))")"
}

# start COMMAND: runs it in a fresh tmux server; its pid in $pid.
start() {
  tmux -L "$S" new-session -d -s m -x 80 -y 25 "exec env SDL_AUDIODRIVER=pulseaudio TERM=xterm-256color $*"
  pid=$(tmux -L "$S" display -p -t m '#{pane_pid}')
}
stop() {
  tmux -L "$S" kill-server 2>/dev/null
  sleep 0.5
}

# program NAME ARGS: the program, past the title, at the menu.
program() {
  local name=$1
  shift
  start "$BIN" --terminal "$@"
  sleep 4
  tmux -L "$S" send-keys -t m Space
  sleep 3
  sample "$pid" "$name"
  stop
}

# idle NAME MODE: the driver with audio open, measured once its sound (if
# any) is long over and it waits for a key.
idle() {
  [ -x "$IDLE" ] || return 0
  start "$IDLE" "$2"
  sleep 6
  sample "$pid" "$1" >"$XDG_RUNTIME_DIR/idle"
  report "$1" "$XDG_RUNTIME_DIR/idle"
  stop
}

# window NAME: the window host under a private X server, past the title, at
# the menu with the tune playing.
window() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || return 0
  local display xpid
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$XDG_RUNTIME_DIR/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -s "$XDG_RUNTIME_DIR/display" ] && break; sleep 0.1; done
  display=:$(cat "$XDG_RUNTIME_DIR/display")
  DISPLAY=$display SDL_AUDIODRIVER=pulseaudio "$BIN" --window & pid=$!
  sleep 4
  DISPLAY=$display xdotool key --window "$(DISPLAY=$display xdotool search --pid $pid | head -1)" space 2>/dev/null
  sleep 3
  sample "$pid" "$1"
  kill "$pid"; wait "$pid" 2>/dev/null
  kill "$xpid"; wait "$xpid" 2>/dev/null
  rm -f "$XDG_RUNTIME_DIR/display"
}

# peer NAME: adplay with the same tune through SDL on the same sink.
peer() {
  command -v adplay >/dev/null && [ -f "$TUNE" ] || return 0
  # Its SDL 1.2 calls the driver by its old name.
  tmux -L "$S" new-session -d -s m -x 80 -y 25 "exec env SDL_AUDIODRIVER=pulse adplay -O sdl $TUNE"
  pid=$(tmux -L "$S" display -p -t m '#{pane_pid}')
  sleep 2
  sample "$pid" "$1"
  stop
}

# held: what PulseAudio says the playing streams hold (buffer and sink), in
# ms, once a second over SPAN, as "MEDIAN MOST".
held() {
  for _ in $(seq "$SPAN"); do
    pactl list sink-inputs 2>/dev/null | awk '/Buffer Latency:/ { b = $3 } /Sink Latency:/ { print (b + $3) / 1000 }'
    sleep 1
  done | sort -n | awk '{ a[NR] = $1 } END { if (NR) printf "%.1f %.1f\n", a[int((NR + 1) / 2)], a[NR] }'
}

TERM_RUNS=$XDG_RUNTIME_DIR/term WINDOW_RUNS=$XDG_RUNTIME_DIR/window PEER_RUNS=$XDG_RUNTIME_DIR/peer
: >"$TERM_RUNS"; : >"$WINDOW_RUNS"; : >"$PEER_RUNS"
# In turn, so that a load that comes and goes falls on all three alike.
for _ in $(seq "$RUNS"); do
  program "terminal: tune 4 playing at the main menu" >>"$TERM_RUNS"
  window "window: tune 4 playing at the main menu" >>"$WINDOW_RUNS"
  peer "adplay: tune 4 through SDL on the same sink" >>"$PEER_RUNS"
done
report "terminal: tune 4 playing at the main menu" "$TERM_RUNS"
command -v Xvfb >/dev/null && report "window: tune 4 playing at the main menu" "$WINDOW_RUNS"
command -v adplay >/dev/null && report "adplay: tune 4 through SDL on the same sink" "$PEER_RUNS"

: >"$XDG_RUNTIME_DIR/silent"
program "terminal: the main menu without sound" --no-sound >"$XDG_RUNTIME_DIR/silent"
report "terminal: the main menu without sound" "$XDG_RUNTIME_DIR/silent"
idle "audio open, nothing ever sounded, waiting for a key" wait
idle "audio open, one beep over, waiting for a key" beep
idle "audio open, tune stopped, waiting for a key" tune

# The time from Enter to the new tune: to the sink's monitor with a recorder
# that keeps the sink 1 ms ahead; and, with no recorder, what the stream
# holds while the program plays, plus the pull rendered ahead of it.
if [ -x "$LATENCY" ] && command -v parec >/dev/null; then
  SDL_AUDIODRIVER=pulseaudio "$LATENCY" 20 2>/dev/null | while read -r median least most n; do
    printf "%-60s %6.1f ms median, %.1f least, %.1f most (%s notes)\n" \
      "Enter to the new tune on the sink" "$median" "$least" "$most" "$n"
  done
fi
start "$BIN" --terminal
sleep 4
held | while read -r median most; do
  printf "%-60s %6.1f ms median, %.1f most (+ 21.3 ms pulled ahead)\n" \
    "the stream PulseAudio holds, tune 4 at the title" "$median" "$most"
done
stop
