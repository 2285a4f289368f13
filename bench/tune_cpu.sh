#!/bin/bash
# The CPU of one core the program takes while tune 4 plays at the main menu,
# with a real-time audio device: a private PulseAudio server with a null sink,
# which plays at the real rate as a sound card would. The terminal host runs in
# tmux; CPU and wake-ups (voluntary context switches, all threads) are read
# from /proc over a span. For comparison, the same without sound.
#
#   bench/tune_cpu.sh [BUILD_DIR] [SECONDS]
set -u
BUILD=$(cd "${1:-build/default}" && pwd)
SPAN=${2:-10}
BIN=$BUILD/vorlisk2
HZ=$(getconf CLK_TCK)
S=vorlisk-tune-$$
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  tmux -L "$S" kill-server 2>/dev/null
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

ticks() { cat /proc/"$1"/task/*/stat 2>/dev/null | awk '{t += $14 + $15} END {print t}'; }
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {w += $2} END {print w}'; }

# run NAME ARGS: starts the program, passes the title, measures at the menu.
run() {
  local name=$1 pid t0 w0 t1 w1
  shift
  tmux -L "$S" new-session -d -s m -x 80 -y 25 \
    "exec env SDL_AUDIODRIVER=pulseaudio TERM=xterm-256color $BIN --terminal $*"
  pid=$(tmux -L "$S" display -p -t m '#{pane_pid}')
  sleep 4
  tmux -L "$S" send-keys -t m Space
  sleep 3
  t0=$(ticks "$pid"); w0=$(wakes "$pid")
  sleep "$SPAN"
  t1=$(ticks "$pid"); w1=$(wakes "$pid")
  awk -v n="$name" -v dt=$((t1 - t0)) -v dw=$((w1 - w0)) -v hz="$HZ" -v s="$SPAN" \
    'BEGIN { printf "%-52s %6.2f %% of a core %8.1f wake-ups/s\n", n, 100 * dt / hz / s, dw / s }'
  tmux -L "$S" kill-server 2>/dev/null
  sleep 0.5
}

run "terminal: tune 4 playing at the main menu"
run "terminal: the main menu without sound" --no-sound
