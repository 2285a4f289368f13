#!/bin/bash
# The window's memory beside a bare SDL2 window (peer_window), the two
# running at the same time on one private X server, so that what both map
# (SDL2, libX11, the C library, the shared C++ runtime's pages) counts as
# shared and not against either. Read from /proc/PID/smaps_rollup at the
# main menu of a 720x540 window (a 1024x768 screen), and of a 1440x1080 one
# (1600x1200) silent:
#   - private dirty: the pages the process itself has written (its heap,
#     its frame buffers, the libraries' relocated data), whatever else runs;
#   - USS: private clean added, what would be freed if it ended;
#   - PSS: every mapped page shared out among the processes that map it.
# Silent (the program with --no-sound, the peer with no audio), and with
# tune 4 playing (the program at the menu, the peer playing silence on an
# open audio device, the same private PulseAudio null sink). Beside them the
# terminal host in tmux at the menu, silent and with the tune, by itself.
# Each figure is the median of RUNS runs. Run as root, the script runs the
# window and its peer as nobody with a home of its own (a user's libX11
# maps its compose cache, root's parses the table into the heap). One line
# a figure:
#
#   figure | vorlisk2 | peer | ratio
#
#   bench/memory_figures.sh [BUILD_DIR] [RUNS]
set -u
BUILD=$(cd "${1:-build/default}" && pwd)
RUNS=${2:-5}
BIN=$BUILD/vorlisk2
PEER=$BUILD/bench/peer_window
for f in "$BIN" "$PEER"; do
  [ -x "$f" ] || { echo "memory_figures: $f is missing (a build with SDL2)" >&2; exit 1; }
done
for c in Xvfb xdotool tmux; do
  command -v $c >/dev/null || { echo "memory_figures: $c is not installed" >&2; exit 1; }
done
WORK=$(mktemp -d)
chmod 755 "$WORK"
XPID=
S=vorlisk-memory-$$
cleanup() {
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
  tmux -L "$S" kill-server 2>/dev/null
  [ -n "${PULSE_PID:-}" ] && kill "$PULSE_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

AS=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  mkdir -p "$WORK/user"
  chown nobody "$WORK/user"
  AS=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env HOME="$WORK/user")
fi

# A private PulseAudio server with a null sink, on a socket anyone may use
# (the window and its peer run as nobody); without it only the silent rows.
PULSE_PID=
if command -v pulseaudio >/dev/null; then
  mkdir -p -m 700 "$WORK/xdg"
  mkdir -p -m 755 "$WORK/pulse"
  XDG_RUNTIME_DIR=$WORK/xdg pulseaudio -n --exit-idle-time=-1 --daemonize=no \
    --load="module-null-sink sink_name=null" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$WORK/pulse/native" >/dev/null 2>&1 &
  PULSE_PID=$!
  for _ in $(seq 50); do [ -S "$WORK/pulse/native" ] && break; sleep 0.1; done
  [ -S "$WORK/pulse/native" ] && chmod 777 "$WORK/pulse/native" || PULSE_PID=
fi
SOUND=(env PULSE_SERVER="unix:$WORK/pulse/native" SDL_AUDIODRIVER=pulseaudio)

. "$(dirname "$0")/common.sh"

# mem PID: "PRIVATE_DIRTY USS PSS" in MB.
mem() {
  awk '/^Private_Dirty:/ {d = $2} /^Private_Clean:/ {c = $2} /^Pss:/ {p = $2}
       END {printf "%.2f %.2f %.2f\n", d / 1024, (d + c) / 1024, p / 1024}' "/proc/$1/smaps_rollup"
}
row() { awk -v f="$1" -v a="$2" -v b="$3" 'BEGIN { r = (a == "-" || b == "-" || b == 0) ? "-" : sprintf("%.2fx", a / b); printf "%s | %s | %s | %s\n", f, a, b, r }'; }

# pair W H SOUND: the peer first, then the program beside it, at the menu
# (the title passes on a key once the window is up, the flash runs, the menu
# waits; tune 4 plays from the start); one line "ours: D U P peer: D U P".
pair() {
  local peer_args=("$1" "$2") ours_args=(--window --no-sound) env=()
  if [ "$3" = tune ]; then peer_args+=(--audio); ours_args=(--window); env=("${SOUND[@]}"); fi
  "${env[@]}" "${AS[@]}" "$PEER" "${peer_args[@]}" 2>/dev/null &
  local q=$!
  "${env[@]}" "${AS[@]}" "$BIN" "${ours_args[@]}" 2>/dev/null &
  local p=$! w=
  for _ in $(seq 100); do w=$(xdotool search --pid "$p" 2>/dev/null | head -1); [ -n "$w" ] && break; sleep 0.05; done
  sleep 1.5
  xdotool key --window "$w" space 2>/dev/null
  sleep 3
  echo "$(mem "$p") $(mem "$q")"
  kill "$p" "$q"; wait "$p" "$q" 2>/dev/null
}

# rows NAME FILE: the medians of the runs in FILE, one row a measure.
rows() {
  local i=1 what
  for what in "private dirty" "USS" "PSS"; do
    row "$1: $what, MB" "$(awk -v c=$i '{print $c}' "$2" | median)" "$(awk -v c=$((i + 3)) '{print $c}' "$2" | median)"
    i=$((i + 1))
  done
}

# A first start as a user's second start: libX11 has its compose cache.
# Then everything is written out: a page of a file still dirty in the page
# cache (a program just linked, a cache just written) counts as the mapping
# process's private dirty memory.
xserver 1024x768
"${AS[@]}" "$BIN" --window --no-sound >/dev/null 2>&1 & sleep 1; kill $! 2>/dev/null; wait $! 2>/dev/null
sync
for _ in $(seq "$RUNS"); do pair 720 540 silent; done >"$WORK/silent"
rows "window 720x540 at the menu beside the bare SDL2 window, silent" "$WORK/silent"
if [ -n "$PULSE_PID" ]; then
  for _ in $(seq "$RUNS"); do pair 720 540 tune; done >"$WORK/tune"
  rows "window 720x540 at the menu, tune 4 playing, beside the bare SDL2 window with audio open" "$WORK/tune"
fi
xserver_stop
xserver 1600x1200
for _ in $(seq "$RUNS"); do pair 1440 1080 silent; done >"$WORK/big"
rows "window 1440x1080 at the menu beside the bare SDL2 window, silent" "$WORK/big"
xserver_stop

# The terminal host in tmux at the menu, by itself.
term() {
  tmux -L "$S" -f /dev/null new-session -d -s m -x 80 -y 25 "exec env TERM=xterm-256color $*"
  local p
  p=$(tmux -L "$S" display -p -t m '#{pane_pid}')
  sleep 4
  tmux -L "$S" send-keys -t m Space
  sleep 3
  mem "$p"
  tmux -L "$S" kill-server 2>/dev/null
  sleep 0.3
}
for sound in silent tune; do
  if [ $sound = silent ]; then
    for _ in $(seq "$RUNS"); do term "$BIN" --terminal --no-sound; done >"$WORK/term"
  else
    [ -n "$PULSE_PID" ] || continue
    for _ in $(seq "$RUNS"); do term "${SOUND[@]}" "$BIN" --terminal; done >"$WORK/term"
  fi
  printf "terminal at the menu, %s: private dirty, USS, PSS, MB | %s / %s / %s | - | -\n" \
    "$([ $sound = silent ] && echo silent || echo "tune 4 playing")" \
    "$(awk '{print $1}' "$WORK/term" | median)" "$(awk '{print $2}' "$WORK/term" | median)" \
    "$(awk '{print $3}' "$WORK/term" | median)"
done
