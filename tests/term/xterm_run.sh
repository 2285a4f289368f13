#!/bin/bash
# The terminal host in real terminal emulators under Xvfb (xterm unless
# others are named): the title fades in and is seen, which on the palette
# path needs the terminal to show a change of its colour table, and Alt-H
# reaches the program as Alt-H (scan code 35), not as a typed è.
#
#   tests/term/xterm_run.sh BUILD_DIR [xterm] [urxvt] [stterm] [mlterm]
#                           [kitty] [konsole] [xfce4-terminal] [lxterminal]
set -u
BUILD=$(cd "${1:?usage: xterm_run.sh BUILD_DIR [TERMINAL...]}" && pwd)
shift
TERMINALS=${*:-xterm}
BIN=$BUILD/vorlisk2
DRIVER=$BUILD/tests/term/term_driver
for tool in Xvfb xwd convert xdotool; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 2; }
done

WORK=$(mktemp -d)
FAILED=0
XPID=
TPID=
cleanup() {
  [ -n "$TPID" ] && kill "$TPID" 2>/dev/null
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pass() { echo "ok:   $*"; }

# Xvfb picks its own display number, so runs side by side never share one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start"; exit 2; }
export DISPLAY=:$(head -1 "$WORK/display")
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset COLORTERM TMUX STY

# Starts a terminal of 80x25 at the top left running the command.
start_terminal() {
  local t=$1
  shift
  case $t in
    xterm) xterm -geometry 80x25+0+0 -e "$@" & ;;
    urxvt) urxvt -geometry 80x25+0+0 -e "$@" & ;;
    stterm) stterm -g 80x25+0+0 -e "$@" & ;;
    mlterm) mlterm -g 80x25+0+0 -e "$@" & ;;
    kitty) kitty -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no "$@" & ;;
    konsole) konsole --nofork -p TerminalColumns=80 -p TerminalRows=25 -e "$@" & ;;
    xfce4-terminal) xfce4-terminal --disable-server --geometry 80x25+0+0 -x "$@" & ;;
    lxterminal) lxterminal --no-remote --geometry=80x25 -e "$*" & ;;
    *) echo "unknown terminal $t"; exit 2 ;;
  esac
  TPID=$!
}
stop_terminal() {
  kill "$TPID" 2>/dev/null
  wait "$TPID" 2>/dev/null
  TPID=
}

# Mean brightness (0-1) of the window's corner where the terminal draws.
brightness() { convert "xwd:$1" -crop 560x380+5+5 -colorspace gray -format "%[fx:mean]" info:; }

for t in $TERMINALS; do
  command -v "$t" >/dev/null || { fail "$t is not installed"; continue; }

  # 1. The title fades in: screenshots from the start until it stands.
  start_terminal "$t" "$BIN" --terminal --no-sound
  for i in $(seq -w 0 59); do
    xwd -root -silent >"$WORK/shot$i.xwd" 2>/dev/null
    sleep 0.1
  done
  stop_terminal
  # Dark at some point (the report before the title, the fade's start), and
  # the last two alike once the title stands (a title left black is 0.02 at
  # most; the report before it is about as dark).
  low=1
  for f in "$WORK"/shot*.xwd; do
    low=$(echo "$(brightness "$f") $low" | awk '{print ($1 < $2) ? $1 : $2}')
  done
  before=$(brightness "$WORK/shot55.xwd")
  last=$(brightness "$WORK/shot59.xwd")
  convert "xwd:$WORK/shot59.xwd" -crop 570x390+0+0 "/tmp/vorlisk-title-$t.png" 2>/dev/null
  echo "      $t title brightness: darkest $low, then $before, last $last"
  if awk -v f="$low" -v b="$before" -v l="$last" 'BEGIN { exit !(f < 0.05 && l >= 0.08 && b >= 0.95 * l && b <= 1.05 * l) }'; then
    pass "$t: the title faded in and stands (brightness $last)"
  else
    fail "$t: the title is not seen after its fade (brightness $last, picture /tmp/vorlisk-title-$t.png)"
  fi

  # 2. Alt-H, F1 and a typed letter reach the program as the PC keyboard's.
  rm -f "$WORK/keys"
  start_terminal "$t" "$DRIVER" --keys "$WORK/keys"
  id=$(timeout 10 xdotool search --sync --onlyvisible --pid "$TPID" 2>/dev/null | head -1)
  sleep 1.5
  if [ -n "$id" ]; then
    xdotool mousemove --window "$id" 100 100 windowfocus --sync "$id" 2>/dev/null
  fi
  xdotool key alt+h
  sleep 0.3
  xdotool key F1
  sleep 0.3
  xdotool key x
  sleep 0.3
  xdotool key Escape
  for _ in $(seq 50); do grep -qx 27 "$WORK/keys" 2>/dev/null && break; sleep 0.1; done
  stop_terminal
  got=$(tr '\n' ',' <"$WORK/keys" 2>/dev/null)
  echo "      $t colour path: $(cat "$WORK/keys.path" 2>/dev/null || echo unknown)"
  if [ "$got" = "0 35,0 59,120,27," ]; then
    pass "$t: Alt-H, F1 and x read as 0 35, 0 59 and 120"
  else
    fail "$t: keys read as '$got', not '0 35,0 59,120,27,'"
  fi
done

[ $FAILED = 0 ] && echo "all runs in real terminals passed"
exit $FAILED
