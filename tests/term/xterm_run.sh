#!/bin/bash
# The terminal host in real terminal emulators under Xvfb (xterm unless
# others are named): the title fades in and is seen, which on the palette
# path needs the terminal to show a change of its colour table, and Alt-H
# reaches the program as Alt-H (scan code 35), not as a typed è; after a run
# Alt-H gives the shell what it gave before, and an 80x24 window is 80x24
# again.
#
#   tests/term/xterm_run.sh BUILD_DIR [xterm] [xterm-allow] [urxvt] [stterm]
#                           [mlterm] [kitty] [konsole] [xfce4-terminal]
#                           [lxterminal]
# (xterm-allow: xterm with allowWindowOps, which lets the program resize it)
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

# Starts a terminal at the top left running the command, of 80x25 unless
# ROWS says otherwise.
start_terminal() {
  local t=$1 r=${ROWS:-25}
  shift
  case $t in
    xterm) xterm -geometry 80x$r+0+0 -e "$@" & ;;
    xterm-allow) xterm -xrm 'XTerm*allowWindowOps: true' -geometry 80x$r+0+0 -e "$@" & ;;
    urxvt) urxvt -geometry 80x$r+0+0 -e "$@" & ;;
    stterm) stterm -g 80x$r+0+0 -e "$@" & ;;
    mlterm) mlterm -g 80x$r+0+0 -e "$@" & ;;
    kitty) kitty -o initial_window_width=80c -o initial_window_height=${r}c -o remember_window_size=no "$@" & ;;
    konsole) konsole --nofork -p TerminalColumns=80 -p TerminalRows=$r -e "$@" & ;;
    xfce4-terminal) xfce4-terminal --disable-server --geometry 80x$r+0+0 -x "$@" & ;;
    lxterminal) lxterminal --no-remote --geometry=80x$r -e "$*" & ;;
    *) echo "unknown terminal $t"; exit 2 ;;
  esac
  TPID=$!
}
focus_terminal() {
  local id
  id=$(timeout 10 xdotool search --sync --onlyvisible --pid "$TPID" 2>/dev/null | head -1)
  sleep 1.5
  [ -n "$id" ] && xdotool mousemove --window "$id" 100 100 windowfocus --sync "$id" 2>/dev/null
}

# Run inside the terminal: what Alt-H gives the shell before and after one
# run of the driver (Esc ends it), and the terminal's size around it.
cat >"$WORK/around.sh" <<'SCRIPT'
#!/bin/bash
out=$1
shift
grab() { stty raw -echo; dd bs=16 count=1 2>/dev/null | od -An -tx1 | tr -d ' \n'; stty sane; }
echo "before $(stty size | tr ' ' x) $(grab)" >"$out"
(sleep 1; echo "during $(stty size </dev/tty | tr ' ' x)" >>"$out") &
"$@"
sleep 0.5  # a size given back takes a moment
echo "after $(stty size | tr ' ' x) $(grab)" >>"$out"
sleep 30
SCRIPT
chmod +x "$WORK/around.sh"
stop_terminal() {
  kill "$TPID" 2>/dev/null
  wait "$TPID" 2>/dev/null
  TPID=
}

# Mean brightness (0-1) of the window's corner where the terminal draws.
brightness() { convert "xwd:$1" -crop 560x380+5+5 -colorspace gray -format "%[fx:mean]" info:; }

for t in $TERMINALS; do
  command -v "${t%-allow}" >/dev/null || { fail "$t is not installed"; continue; }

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
  focus_terminal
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

  # 3. After a run Alt-H gives the shell what it gave before (the Alt modes
  # put back as the terminal had them), and a window of 80x24 is 80x24
  # again (where the terminal let the program make it 80x25, it was).
  rm -f "$WORK/keys" "$WORK/around"
  ROWS=24 start_terminal "$t" "$WORK/around.sh" "$WORK/around" "$DRIVER" --keys "$WORK/keys"
  focus_terminal
  xdotool key alt+h
  for _ in $(seq 30); do [ -s "$WORK/around" ] && break; sleep 0.1; done
  for _ in $(seq 30); do grep -q during "$WORK/around" 2>/dev/null && break; sleep 0.1; done
  xdotool key ctrl+c  # the break key, which also ends a program waiting on the size notice
  sleep 1.5
  xdotool key alt+h
  for _ in $(seq 30); do grep -q after "$WORK/around" 2>/dev/null && break; sleep 0.1; done
  stop_terminal
  field() { grep "^$1" "$WORK/around" 2>/dev/null | cut -d' ' -f"$2"; }
  before=$(field before 3)
  after=$(field after 3)
  sizes="$(field before 2) $(field during 2) $(field after 2)"
  echo "      $t Alt-H before and after a run: '$before', '$after'; rows x columns before, during, after: $sizes"
  if [ -n "$before" ] && [ "$before" = "$after" ]; then
    pass "$t: Alt-H gives what it gave before the run"
  else
    fail "$t: Alt-H gave '$before' before a run, '$after' after"
  fi
  # These let the program resize them; the others show the size notice.
  case $t in xterm-allow | urxvt | mlterm) during=25x80 ;; *) during=24x80 ;; esac
  if [ "$sizes" = "24x80 $during 24x80" ]; then
    pass "$t: an 80x24 window was $during (rows x columns) while the program ran and is 80x24 again"
  else
    fail "$t: sizes before, during and after a run $sizes (not 24x80 $during 24x80)"
  fi
done

[ $FAILED = 0 ] && echo "all runs in real terminals passed"
exit $FAILED
