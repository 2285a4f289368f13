#!/bin/bash
# The window beside the lightest programs that do its job, measured in one
# run on a private X server: the time from the process's start to the first
# frame that is not black on the X server (first_frame, watching from
# outside), against peer_window (a bare SDL2 program with a software window
# of the same size showing one frame) and DOSBox (Debian's dosbox, installed
# here when missing). The median of RUNS runs. Memory is measured beside the
# same peer by memory_figures.sh. One line a figure:
#
#   figure | vorlisk2 | peer | ratio
#
#   bench/window_figures.sh [BUILD_DIR] [RUNS]
set -u
BUILD=$(cd "${1:-build/default}" && pwd)
RUNS=${2:-9}
BIN=$BUILD/vorlisk2
PEER=$BUILD/bench/peer_window
WATCH=$BUILD/bench/first_frame
for f in "$BIN" "$PEER" "$WATCH"; do
  [ -x "$f" ] || { echo "window_figures: $f is missing (a build with SDL2 and libx11-dev, libxext-dev)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "window_figures: Xvfb is not installed" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "window_figures: xdotool is not installed" >&2; exit 1; }
if ! command -v dosbox >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 dosbox >/dev/null 2>&1
fi
WORK=$(mktemp -d)
XPID=
trap '[ -n "$XPID" ] && kill "$XPID" 2>/dev/null; rm -rf "$WORK"' EXIT

# Every program runs as a user does: run as root, the script measures them
# as nobody, with a home of its own (libX11 keeps no compose cache for root,
# so root starts slower than anyone who uses it).
AS=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  mkdir -p "$WORK/user"
  chown nobody "$WORK/user"
  chmod 755 "$WORK"
  AS=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env HOME="$WORK/user")
fi

. "$(dirname "$0")/common.sh"

row() { awk -v f="$1" -v a="$2" -v b="$3" 'BEGIN { r = (a == "-" || b == "-" || b == 0) ? "-" : sprintf("%.2fx", a / b); printf "%s | %s | %s | %s\n", f, a, b, r }'; }

xserver 1024x768
# One start first, as a user's second start: libX11 keeps the compose table
# it parsed once.
"${AS[@]}" "$BIN" --window --no-sound >/dev/null 2>&1 & sleep 1; kill $! 2>/dev/null; wait $! 2>/dev/null
ours=$("$WATCH" "$RUNS" "${AS[@]}" "$BIN" --window --no-sound 2>/dev/null)
peer=$("$WATCH" "$RUNS" "${AS[@]}" "$PEER" 720 540 2>/dev/null)
row "first frame on the X server after start, ms" "${ours:--}" "${peer:--}"
if command -v dosbox >/dev/null; then
  dosbox=$(HOME=$WORK/user SDL_AUDIODRIVER=dummy "$WATCH" "$RUNS" "${AS[@]}" dosbox 2>/dev/null)
  row "first frame on the X server after start, ms, against DOSBox" "${ours:--}" "${dosbox:--}"
fi
xserver_stop
