#!/bin/bash
# The CPU of one core the program takes while tune 4 plays at the main menu,
# with a real-time audio device: a private PulseAudio server with a null sink,
# which plays at the real rate as a sound card would. The terminal host runs in
# tmux, the window host under a private X server; CPU, wake-ups (voluntary
# context switches) and all context switches (voluntary and involuntary),
# all threads, are read from /proc over a span. Beside each, started with it
# and measured over the same span on a sink of its own of the same kind,
# adplay playing the same tune through SDL on one chip in stereo at 48 kHz (`--stereo -f 48000`; its
# default runs two chips), the lightest program that does the same job; both
# start the tune at their start, so the same stretch of it is measured (its
# cost moves along the tune by half and more). Then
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
# Two null sinks on one server: the program plays on the first (the
# default), adplay on the second. Sharing one sink would tie each stream to
# the other's timing: a sink serves all its streams at the shortest latency
# any of them asks for, so adplay's would set how often the program is
# asked for sound.
if ! pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=null" \
    --load="module-null-sink sink_name=peer" \
    --load="module-native-protocol-unix" 2>/dev/null; then
  echo "tune CPU: PulseAudio did not start; skipped"
  exit 0
fi
pactl set-default-sink null 2>/dev/null

# CPU time in nanoseconds (the clock ticks of /proc/PID/stat are too coarse
# to set two programs of half a per cent side by side) and wake-ups, both
# added up over the threads alive, which over a span of steady playing or
# waiting are all there are.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {if (NR) printf "%.0f\n", s}'; }
# "VOLUNTARY INVOLUNTARY" context switches, all threads.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches/ {v += $2} /^nonvoluntary_ctxt_switches/ {n += $2} END {if (NR) print v, n}'
}

# sample NAME PID...: for each process, CPU %, wake-ups and all context
# switches a second of all its threads over the same SPAN, one
# "CPU WAKES SWITCHES" line each; an empty line for one that ended meanwhile.
sample() {
  local name=$1 p
  shift
  local -A t0 s0
  for p in "$@"; do t0[$p]=$(cpu_ns "$p"); s0[$p]=$(switches "$p"); done
  sleep "$SPAN"
  for p in "$@"; do
    local t1 s1
    t1=$(cpu_ns "$p"); s1=$(switches "$p")
    if [ -z "${t0[$p]}" ] || [ -z "$t1" ]; then
      echo "$name: process $p ended before it was measured" >&2
      echo
      continue
    fi
    awk -v dt=$((t1 - t0[$p])) -v a="${s0[$p]}" -v b="$s1" -v s="$SPAN" 'BEGIN {
      split(a, x, " "); split(b, y, " ")
      printf "%.3f %.1f %.1f\n", 100 * dt / 1e9 / s, (y[1] - x[1]) / s, (y[1] - x[1] + y[2] - x[2]) / s }'
  done
}

# report NAME FILE: the median of the runs in FILE (one "CPU WAKES
# [SWITCHES]" a line).
report() {
  local cpu wake sw
  med() { awk -v c="$1" 'NF >= c { print $c }' "$2" | sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }'; }
  cpu=$(med 1 "$2"); wake=$(med 2 "$2"); sw=$(med 3 "$2")
  if [ -z "$cpu" ]; then
    printf "%-60s not measured\n" "$1"
    return
  fi
  printf "%-60s %6.3f %% of a core %8.1f wake-ups/s%s%s\n" "$1" "$cpu" "$wake" \
    "${sw:+ $(printf "%8.1f" "$sw") switches/s}" \
    "$([ "$(grep -c . "$2")" -gt 1 ] && echo "  (median of $(grep -c . "$2"))")"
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

# peer_start: adplay with the same tune through SDL on the same sink, in a
# session of its own; its pid in $peer. Its SDL 1.2 calls the driver by its
# old name.
peer_start() {
  tmux -L "$S" new-session -d -s p -x 80 -y 25 \
    "exec env PULSE_SINK=peer SDL_AUDIODRIVER=pulse adplay -O sdl --stereo -f 48000 $TUNE"
  peer=$(tmux -L "$S" display -p -t p '#{pane_pid}')
}

# program NAME ARGS: the program, past the title, at the menu; with PEERFILE
# set, adplay started with it and measured beside it into that file.
program() {
  local name=$1 peer=
  shift
  start "$BIN" --terminal "$@"
  [ -n "${PEERFILE:-}" ] && peer_start
  sleep 4
  tmux -L "$S" send-keys -t m Space
  sleep 3
  sample "$name" "$pid" $peer >"$XDG_RUNTIME_DIR/pair"
  sed -n 1p "$XDG_RUNTIME_DIR/pair"
  [ -n "$peer" ] && sed -n 2p "$XDG_RUNTIME_DIR/pair" >>"$PEERFILE"
  stop
}

# idle NAME MODE: the driver with audio open, measured once its sound (if
# any) is long over and it waits for a key.
idle() {
  [ -x "$IDLE" ] || return 0
  start "$IDLE" "$2"
  sleep 6
  sample "$1" "$pid" >"$XDG_RUNTIME_DIR/idle"
  report "$1" "$XDG_RUNTIME_DIR/idle"
  stop
}

# window NAME: the window host under a private X server, past the title, at
# the menu with the tune playing, adplay beside it as in program().
window() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || return 0
  local display xpid peer=
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$XDG_RUNTIME_DIR/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -s "$XDG_RUNTIME_DIR/display" ] && break; sleep 0.1; done
  display=:$(cat "$XDG_RUNTIME_DIR/display")
  DISPLAY=$display SDL_AUDIODRIVER=pulseaudio "$BIN" --window & pid=$!
  [ -n "${PEERFILE:-}" ] && peer_start
  sleep 4
  DISPLAY=$display xdotool key --window "$(DISPLAY=$display xdotool search --pid $pid | head -1)" space 2>/dev/null
  sleep 3
  sample "$1" "$pid" $peer >"$XDG_RUNTIME_DIR/pair"
  sed -n 1p "$XDG_RUNTIME_DIR/pair"
  [ -n "$peer" ] && sed -n 2p "$XDG_RUNTIME_DIR/pair" >>"$PEERFILE"
  kill "$pid"; wait "$pid" 2>/dev/null
  stop
  kill "$xpid"; wait "$xpid" 2>/dev/null
  rm -f "$XDG_RUNTIME_DIR/display"
}

# held: what PulseAudio says the playing streams hold (buffer and sink), in
# ms, once a second over SPAN, as "MEDIAN MOST".
held() {
  for _ in $(seq "$SPAN"); do
    pactl list sink-inputs 2>/dev/null | awk '/Buffer Latency:/ { b = $3 } /Sink Latency:/ { print (b + $3) / 1000 }'
    sleep 1
  done | sort -n | awk '{ a[NR] = $1 } END { if (NR) printf "%.1f %.1f\n", a[int((NR + 1) / 2)], a[NR] }'
}

TERM_RUNS=$XDG_RUNTIME_DIR/term WINDOW_RUNS=$XDG_RUNTIME_DIR/window
TERM_PEER=$XDG_RUNTIME_DIR/term-peer WINDOW_PEER=$XDG_RUNTIME_DIR/window-peer
: >"$TERM_RUNS"; : >"$WINDOW_RUNS"; : >"$TERM_PEER"; : >"$WINDOW_PEER"
with_peer=
command -v adplay >/dev/null && [ -f "$TUNE" ] && with_peer=1
for _ in $(seq "$RUNS"); do
  PEERFILE=${with_peer:+$TERM_PEER} program "terminal: tune 4 playing at the main menu" >>"$TERM_RUNS"
  PEERFILE=${with_peer:+$WINDOW_PEER} window "window: tune 4 playing at the main menu" >>"$WINDOW_RUNS"
done
report "terminal: tune 4 playing at the main menu" "$TERM_RUNS"
[ -n "$with_peer" ] && report "adplay beside the terminal: tune 4, one chip, stereo, 48 kHz" "$TERM_PEER"
if command -v Xvfb >/dev/null; then
  report "window: tune 4 playing at the main menu" "$WINDOW_RUNS"
  [ -n "$with_peer" ] && report "adplay beside the window: tune 4, one chip, stereo, 48 kHz" "$WINDOW_PEER"
fi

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
