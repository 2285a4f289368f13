#!/bin/bash
# Both real hosts with a live audio device: SDL's disk driver writing to a
# file, which pulls at the real rate as a sound card does. The terminal host
# (in tmux) goes to the music menu, switches tunes while the audio thread
# plays them, and leaves through Exit, where the tune is stopped under the
# audio thread's feet; the window host (under its own Xvfb) does the same
# and ends with the break key. Each must answer as a SoundBlaster, leave the
# music in its file, end with its exit code, and, in a ThreadSanitizer
# build, report no race.
#
#   tests/sound/live_audio.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: live_audio.sh BUILD_DIR}" && pwd)
BIN=$BUILD/vorlisk2
[ -x "$BIN" ] || { echo "no $BIN"; exit 2; }
for tool in tmux Xvfb xdotool od; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 2; }
done

S=vorlisk-live-$$
WORK=$(mktemp -d)
FAILED=0
XPID=
tm() { tmux -L "$S" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$S"
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; FAILED=1; }
pass() { echo "ok:   $*"; }
pane() { tm capture-pane -t "$S" -p; }
# Waits until the pane shows the text (up to 20 s: a sanitizer build is
# slow), or the program has ended.
wait_for() {
  for _ in $(seq 200); do
    pane | grep -qF -- "$1" && return 0
    pane | grep -q "rc=" && return 1
    sleep 0.1
  done
  return 1
}

# A race makes the program end with 66 at once, its report on stderr.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
AUDIO="SDL_AUDIODRIVER=disk"

# audible FILE: how many samples of the raw 16-bit file are louder than the
# chip's idle hum.
audible() { od -An -v -td2 -w2 "$1" 2>/dev/null | awk '$1 > 1000 || $1 < -1000 { n++ } END { print n + 0 }'; }

# checks NAME RC WANT FILE ERR: the exit code, the music in the file, and
# no race reported.
checks() {
  local name=$1 rc=$2 want=$3 file=$4 err=$5 loud
  [ "$rc" = "$want" ] && pass "$name: exit code $rc" || fail "$name: exit code $rc, not $want"
  loud=$(audible "$file")
  # Seconds of music: far more than the chip's clicks.
  [ "$loud" -gt 96000 ] && pass "$name: the tunes are in the device's file" ||
    fail "$name: $loud loud samples in the device's file"
  if grep -q "ThreadSanitizer" "$err"; then
    fail "$name: ThreadSanitizer reports"
    sed 's/^/  | /' "$err" | head -60
  fi
}

# --- terminal
tm new-session -d -s "$S" -x 80 -y 25 \
  "env $AUDIO SDL_DISKAUDIOFILE=$WORK/term.raw TERM=xterm-256color $BIN --terminal 2>$WORK/term.err; echo rc=\$?; sleep 600"
wait_for "SoundBlaster detected" || fail "terminal: no SoundBlaster"
wait_for "presents" || fail "terminal: the title never showed"
tm send-keys -t "$S" Space
wait_for "Exit Vorlisk/2" || fail "terminal: the menu never showed"
tm send-keys -t "$S" F1
wait_for "Selection Menu" || fail "terminal: the music menu never showed"
# Tune 3, then tune 1, each a second under way; then back to the menu.
for keys in "Up Enter" "Up Up Enter"; do
  # shellcheck disable=SC2086
  tm send-keys -t "$S" $keys
  sleep 1
done
tm send-keys -t "$S" Escape
sleep 1.5
wait_for "Exit Vorlisk/2" || fail "terminal: not back at the menu"
# Exit: the picture falls, the screen fades, the tune stops; a key at the farewell.
tm send-keys -t "$S" Up Enter
sleep 4
for _ in $(seq 40); do
  pane | grep -q "rc=" && break
  tm send-keys -t "$S" Space
  sleep 0.5
done
rc=$(pane | sed -n 's/.*rc=\([0-9]*\).*/\1/p' | tail -1)
checks terminal "${rc:-none}" 0 "$WORK/term.raw" "$WORK/term.err"
tm kill-server 2>/dev/null

# --- window
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$WORK/display")
env $AUDIO SDL_DISKAUDIOFILE="$WORK/window.raw" "$BIN" --window 2>"$WORK/window.err" &
P=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --pid "$P" 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  fail "window: no window"
  kill "$P" 2>/dev/null
else
  key() { xdotool key --window "$win" "$@" 2>/dev/null; }
  # The report and its fade, the title, the menu's flash, the music menu's fade.
  sleep 3; key space
  sleep 2.5; key F1
  sleep 1.5; key Up Return
  sleep 1; key Up Up Return
  sleep 1; key Escape
  sleep 1.5; key ctrl+c
  for _ in $(seq 100); do kill -0 "$P" 2>/dev/null || break; sleep 0.1; done
  kill "$P" 2>/dev/null
fi
wait "$P"
checks window $? 255 "$WORK/window.raw" "$WORK/window.err"
kill "$XPID" 2>/dev/null
wait "$XPID" 2>/dev/null
XPID=

exit $FAILED
