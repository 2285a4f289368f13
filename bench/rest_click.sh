#!/bin/bash
# Whether letting the audio device go while the machine is silent, and taking
# it again, can be heard. Records a private PulseAudio null sink's monitor
# while audio_idle sounds, rests (the device is let go), and sounds again on
# a key: the beep of the field editor, then tune 4 (3 s, stopped, started
# again). Prints every quiet spell of the recording with the step the sound
# makes into it and out of it, beside the largest step the sound makes
# elsewhere: a click would be a step out of silence far above that; and how
# long the sound after each spell goes on sample for sample as the first one
# began. The device's comings and goings (pactl subscribe) are listed first.
#
#   bench/rest_click.sh [BUILD_DIR] [KEEP_DIR]   (KEEP_DIR keeps the recordings)
set -u
BUILD=$(cd "${1:-build/default}" && pwd)
KEEP=${2:-}
IDLE=$BUILD/bench/audio_idle
S=vorlisk-click-$$
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
WORK=$XDG_RUNTIME_DIR/work
mkdir -p "$WORK"
cleanup() {
  tmux -L "$S" kill-server 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$S"
  [ -n "${REC:-}" ] && kill "$REC" 2>/dev/null
  [ -n "${SUB:-}" ] && kill "$SUB" 2>/dev/null
  pulseaudio --kill 2>/dev/null  # this runtime folder's server only
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

if ! command -v pulseaudio >/dev/null || ! command -v parec >/dev/null || ! command -v tmux >/dev/null; then
  echo "rest click: needs pulseaudio, pulseaudio-utils and tmux; skipped"
  exit 0
fi
if ! pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=null" \
    --load="module-native-protocol-unix" 2>/dev/null; then
  echo "rest click: PulseAudio did not start; skipped"
  exit 0
fi

# spells FILE: the quiet spells (both channels 0 for 0.1 s or more) between
# sounds, and the steps around them, from raw 48 kHz s16 stereo.
spells() {
  od -An -v -td2 -w4 "$1" | awk '
    function abs(x) { return x < 0 ? -x : x }
    { l[n] = $1; r[n] = $2; n++ }
    BEGIN { q = 0; normal = 0 }
    END {
      # Steps of both channels; the largest over all the sound but the first
      # and last 20 ms of every stretch of sound is the normal one.
      i = 0
      while (i < n) {
        if (l[i] != 0 || r[i] != 0) { i++; continue }
        j = i
        while (j < n && l[j] == 0 && r[j] == 0) j++
        if (i > 0 && j < n && j - i >= 4800) { qs[q] = i; qe[q] = j; q++ }
        i = j
      }
      edge = 960
      for (k = 1; k < n; k++) {
        near = 0
        for (s = 0; s < q; s++) if (k > qs[s] - edge && k < qe[s] + edge) near = 1
        if (near) continue
        d = abs(l[k] - l[k - 1]); if (abs(r[k] - r[k - 1]) > d) d = abs(r[k] - r[k - 1])
        if (d > normal) normal = d
      }
      for (f = 0; f < n && l[f] == 0 && r[f] == 0; f++) {}
      printf "  %.2f s recorded; the largest step of the sound away from quiet spells: %d\n", n / 48000, normal
      for (s = 0; s < q; s++) {
        a = qs[s]; b = qe[s]
        into = abs(l[a - 1]) > abs(r[a - 1]) ? abs(l[a - 1]) : abs(r[a - 1])
        out = abs(l[b]) > abs(r[b]) ? abs(l[b]) : abs(r[b])
        worst = 0
        for (k = b + 1; k < b + edge && k < n; k++) {
          d = abs(l[k] - l[k - 1]); if (abs(r[k] - r[k - 1]) > d) d = abs(r[k] - r[k - 1])
          if (d > worst) worst = d
        }
        # How long the sound after it goes on sample for sample as the first
        # sound of the recording began (up to half a second).
        for (same = 0; same < 24000 && b + same < n && l[b + same] == l[f + same] && r[b + same] == r[f + same]; same++) {}
        printf "  quiet %6.2f-%6.2f s (%.2f s): step into it %5d; out of it %5d, largest in its first 20 ms %5d; as the first start for %d frames\n",
               a / 48000, b / 48000, (b - a) / 48000, into, out, worst, same
      }
    }'
}

# record MODE: audio_idle MODE sounds at once, rests, and sounds again on
# each of two keys 6 s apart.
record() {
  local mode=$1
  pactl subscribe >"$WORK/$mode.events" 2>/dev/null &
  SUB=$!
  parec --latency-msec=20 -d null.monitor --raw --format=s16le --rate=48000 --channels=2 >"$WORK/$mode.raw" &
  REC=$!
  sleep 3  # the monitor's first block
  tmux -L "$S" new-session -d -s m -x 80 -y 25 "exec env SDL_AUDIODRIVER=pulseaudio TERM=xterm-256color $IDLE $mode"
  sleep 6
  tmux -L "$S" send-keys -t m Space
  sleep 6
  tmux -L "$S" send-keys -t m Space
  sleep 6
  tmux -L "$S" send-keys -t m Escape
  sleep 1
  tmux -L "$S" kill-server 2>/dev/null
  sleep 1
  kill "$REC" "$SUB" 2>/dev/null
  wait "$REC" "$SUB" 2>/dev/null
  REC= SUB=
  echo "audio_idle $mode:"
  awk '/sink-input/ { if ($0 ~ /new/) print "  device taken"; else if ($0 ~ /remove/) print "  device let go" }' \
    "$WORK/$mode.events"
  spells "$WORK/$mode.raw"
  [ -n "$KEEP" ] && mkdir -p "$KEEP" && cp "$WORK/$mode.raw" "$WORK/$mode.events" "$KEEP/"
}

record beep
record tune
