#!/bin/bash
# The CPU of one core the program takes while tune 4 plays at the main menu,
# with a real-time audio device: a private PulseAudio server with a null sink,
# which plays at the real rate as a sound card would. The terminal host runs in
# tmux, the window host under a private X server; CPU and wake-ups
# (voluntary context switches, all threads) are read
# from /proc over a span. For comparison, the same without sound; then the
# audio_idle driver with audio open and nothing sounding (nothing ever, after
# a beep, after the tune stopped), which should cost nothing.
#
#   bench/tune_cpu.sh [BUILD_DIR] [SECONDS]
set -u
BUILD=$(cd "${1:-build/default}" && pwd)
SPAN=${2:-10}
BIN=$BUILD/vorlisk2
IDLE=$BUILD/bench/audio_idle
HZ=$(getconf CLK_TCK)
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

# The process's CPU counts threads that have ended; the wake-ups are of the
# threads alive, which over a span of steady waiting are all there are.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {w += $2} END {print w}'; }

# measure NAME PID: CPU and wake-ups of all the process's threads over SPAN.
measure() {
  local name=$1 pid=$2 t0 w0 t1 w1
  t0=$(ticks "$pid"); w0=$(wakes "$pid")
  sleep "$SPAN"
  t1=$(ticks "$pid"); w1=$(wakes "$pid")
  awk -v n="$name" -v dt=$((t1 - t0)) -v dw=$((w1 - w0)) -v hz="$HZ" -v s="$SPAN" \
    'BEGIN { printf "%-60s %6.2f %% of a core %8.1f wake-ups/s\n", n, 100 * dt / hz / s, dw / s }'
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

# program NAME ARGS: the program, past the title, measured at the menu.
program() {
  local name=$1
  shift
  start "$BIN" --terminal "$@"
  sleep 4
  tmux -L "$S" send-keys -t m Space
  sleep 3
  measure "$name" "$pid"
  stop
}

# idle NAME MODE: the driver with audio open, measured once its sound (if
# any) is long over and it waits for a key.
idle() {
  [ -x "$IDLE" ] || return 0
  start "$IDLE" "$2"
  sleep 6
  measure "$1" "$pid"
  stop
}

# window NAME: the window host under a private X server, past the title,
# measured at the menu with the tune playing.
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
  measure "$1" "$pid"
  kill "$pid"; wait "$pid" 2>/dev/null
  kill "$xpid"; wait "$xpid" 2>/dev/null
}

program "terminal: tune 4 playing at the main menu"
window "window: tune 4 playing at the main menu"
program "terminal: the main menu without sound" --no-sound
idle "audio open, nothing ever sounded, waiting for a key" wait
idle "audio open, one beep over, waiting for a key" beep
idle "audio open, tune stopped, waiting for a key" tune
