#!/bin/bash
# Whole-program runs of `vorlisk2 --terminal` in a detached tmux session:
# a normal run through the menu, Ctrl-C, Ctrl-Z and fg (also from a
# wrapper), a resize, the signals that kill it (TERM, HUP, SEGV, USR1, ALRM), a TERM
# that cannot show it, and a locale that is not UTF-8. After each, the
# terminal must be as the shell had it: cooked mode, the main screen, the
# cursor shown.
#
#   tests/term/tmux_run.sh BUILD_DIR
set -u
BUILD=${1:?usage: tmux_run.sh BUILD_DIR}
BIN=$(cd "$BUILD" && pwd)/vorlisk2
DRIVER=$(cd "$BUILD" && pwd)/tests/term/term_driver
[ -x "$BIN" ] || { echo "no $BIN"; exit 2; }
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 2; }

S=vorlisk-term-$$
WORK=$(mktemp -d)
PIDFILE=$WORK/pid
FAILED=0
# A server of the test's own, without the user's configuration, kept up
# between sessions: a new session started while the last one's server is
# exiting can find that server gone.
tm() { tmux -L "$S" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$S"; rm -rf "$WORK"' EXIT

pane() { tm capture-pane -t "$S" -p; }
flag() { tm display-message -t "$S" -p "#{$1}"; }
fail() { echo "FAIL: $*"; pane | sed 's/^/  | /'; FAILED=1; }
pass() { echo "ok:   $*"; }

# Waits until the pane shows the text (up to 10 s).
wait_for() {
  for _ in $(seq 100); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# The shell's locale: UTF-8 unless told.
start_shell() {
  tm kill-session -t "$S" 2>/dev/null
  tm new-session -d -s "$S" -x 80 -y 25 "env -i TERM=tmux-256color PATH=$PATH HOME=$WORK LANG=${1:-C.UTF-8} bash --norc --noprofile"
  tm set-option -g exit-empty off
  tm send-keys -t "$S" "PS1='READY\$ '; clear" Enter
  wait_for 'READY$' || fail "the shell did not start"
}

# Starts the program; its pid lands in PIDFILE and its exit code on screen.
start_program() {
  rm -f "$PIDFILE"
  tm send-keys -t "$S" "sh -c 'echo \$\$ > $PIDFILE; exec $BIN --terminal --no-sound'; echo \"rc=\$?\"" Enter
  wait_for 'presents' || fail "$1: the title never showed"
}

# The terminal is the shell's again: exit code, modes, screen, cursor.
check_restored() {
  local what=$1 rc=$2
  wait_for "rc=$rc" || { fail "$what: exit code $rc not seen"; return; }
  [ "$(flag alternate_on)" = 0 ] || fail "$what: still on the alternate screen"
  [ "$(flag cursor_flag)" = 1 ] || fail "$what: cursor left hidden"
  tm send-keys -t "$S" "stty -a | tr ' ' '\n' | grep -xE -- '-?(icanon|echo|isig|icrnl|opost)' | tr '\n' ' '; echo" Enter
  wait_for 'icanon echo' || true
  local modes
  modes=$(pane | grep -E -- 'icanon' | tail -1)
  case "$modes" in
    *-icanon* | *-isig* | *-echo\ * | *-icrnl* | *-opost*) fail "$what: raw modes left: $modes" ;;
    *icanon*) pass "$what: restored (rc=$rc)" ;;
    *) fail "$what: no stty answer" ;;
  esac
}

to_menu() {
  tm send-keys -t "$S" Enter  # any key at the title
  wait_for 'Exit Vorlisk/2' || fail "$1: the menu never showed"
}

# 1. A normal run: title, menu, Exit, the farewell picture; the closing
# lines stay on the normal screen with the prompt below them.
start_shell
start_program normal
to_menu normal
tm send-keys -t "$S" Down
sleep 0.3
tm send-keys -t "$S" Down
sleep 0.3
tm send-keys -t "$S" Enter
wait_for 'press any key' || fail "normal end: no farewell picture"
tm send-keys -t "$S" Space
check_restored "normal end" 0
pane | grep -q 'READY\$' || fail "normal end: no prompt"
# The credit line, a blank row, the slogan, and the cursor below them.
closing=$(printf '%s\n' "     [Vorlisk/2 v2.9f]   ■   Coded By Pellmar" "" \
  "                   ■ Ink and Light Beyond the Borders ■" "rc=0")
[ "$(pane | grep -A3 -F 'Coded By Pellmar')" = "$closing" ] &&
  pass "normal end: the closing lines stay, the prompt below them" || fail "normal end: the closing lines did not stay"

# 2. Ctrl-C is the break key: exit code 255.
start_shell
start_program break
tm send-keys -t "$S" C-c
check_restored "Ctrl-C" 255

# 2b. Ctrl-C at the menu: the menu stays as it was shown, without the ^C the
# system writes at its cursor over the box's right border.
start_shell
start_program "break at the menu"
to_menu "break at the menu"
sleep 1
tm send-keys -t "$S" C-c
check_restored "Ctrl-C at the menu" 255
if pane | grep -qF '^C'; then
  fail "Ctrl-C at the menu: ^C in what stays"
elif pane | grep -q 'Lanternfall  *│'; then
  pass "Ctrl-C at the menu: the menu stays whole, no ^C"
else
  fail "Ctrl-C at the menu: the menu did not stay"
fi

# 3. Ctrl-Z suspends and gives the terminal back; fg brings it back whole.
start_shell
start_program suspend
tm send-keys -t "$S" C-z
wait_for 'Stopped' || fail "Ctrl-Z: not stopped"
[ "$(flag alternate_on)" = 0 ] || fail "Ctrl-Z: still on the alternate screen"
tm send-keys -t "$S" fg Enter
wait_for 'presents' && [ "$(flag alternate_on)" = 1 ] && pass "fg: the title is back" || fail "fg: not redrawn"
tm send-keys -t "$S" C-c
wait_for 'READY$' || fail "Ctrl-C after fg: no prompt"
# The stop already ran the rest of the command line; ask fg's status.
tm send-keys -t "$S" 'echo "rc=$?"' Enter
check_restored "Ctrl-C after fg" 255

# 3b. Ctrl-Z under a wrapper shell stops the wrapper too, so the shell's
# prompt comes back; fg resumes both and repaints.
start_shell
rm -f "$PIDFILE"
tm send-keys -t "$S" "sh -c '$BIN --terminal --no-sound; echo wrapper-done'; echo \"rc=\$?\"" Enter
wait_for 'presents' || fail "wrapper: the title never showed"
tm send-keys -t "$S" C-z
if wait_for 'Stopped' && [ "$(flag alternate_on)" = 0 ]; then
  pass "Ctrl-Z from a wrapper: the shell is back"
else
  fail "Ctrl-Z from a wrapper: no prompt"
fi
tm send-keys -t "$S" fg Enter
wait_for 'presents' && [ "$(flag alternate_on)" = 1 ] && pass "wrapper fg: the title is back" || fail "wrapper fg: not redrawn"
tm send-keys -t "$S" C-c
wait_for 'wrapper-done' || fail "wrapper: did not end"
tm send-keys -t "$S" 'echo "rc=$?"' Enter
check_restored "wrapper after fg" 0

# 3c. Under `script -c` the program leads its own session: no shell can take
# a stop, so Ctrl-Z leaves it running and the terminal as it is.
start_shell
tm pipe-pane -t "$S" -o "cat >> $WORK/raw-script"
tm send-keys -t "$S" "script -q -c '$BIN --terminal --no-sound' /dev/null; echo \"rc=\$?\"" Enter
wait_for 'presents' || fail "script: the title never showed"
tm send-keys -t "$S" C-z
sleep 1
if [ "$(flag alternate_on)" = 1 ] && pane | grep -q 'presents' && ! grep -q $'\x1b\[?1049l' "$WORK/raw-script"; then
  pass "Ctrl-Z under script: still running, the screen untouched"
else
  fail "Ctrl-Z under script: the screen was given back or the program stopped"
fi
tm send-keys -t "$S" C-c
tm pipe-pane -t "$S"
check_restored "Ctrl-C under script" 0

# 4. Too small a terminal shows a notice, word-wrapped, until it is larger
# again; keys typed meanwhile wait and act once it shows again.
start_shell
start_program resize
to_menu resize
tm resize-window -t "$S" -x 60 -y 20
wait_for 'It waits' && pass "resize: notice shown" || fail "resize: no notice"
notice=$(pane | tr '\n' ' ' | tr -s ' ')
case $notice in
  *"Vorlisk/2 needs a terminal of at least 80 columns and 25 rows; make this one larger."*)
    pass "resize: the notice wraps at words" ;;
  *) fail "resize: the notice breaks a word: $notice" ;;
esac
tm send-keys -t "$S" Down
sleep 0.5
tm resize-window -t "$S" -x 80 -y 25
wait_for 'Exit Vorlisk/2' && pass "resize: redrawn" || fail "resize: not redrawn"
# The Down typed meanwhile is kept: one more Down reaches Exit.
tm send-keys -t "$S" Down
sleep 0.3
tm send-keys -t "$S" Enter
wait_for 'press any key' || fail "after resize: no farewell picture"
tm send-keys -t "$S" Space
check_restored "after resize, the Down kept" 0

# 5. Signals that end it.
for sig in TERM HUP SEGV USR1 ALRM; do
  start_shell
  start_program "kill -$sig"
  kill -"$sig" "$(cat "$PIDFILE")"
  case $sig in TERM) rc=143 ;; HUP) rc=129 ;; SEGV) rc=139 ;; USR1) rc=138 ;; ALRM) rc=142 ;; esac
  check_restored "kill -$sig" $rc
done

# 5b. Alt-H, F1 and a letter through tmux reach the program as the PC
# keyboard's (the help page opens on 0 35).
start_shell
tm send-keys -t "$S" "$DRIVER --keys $WORK/keys; echo \"rc=\$?\"" Enter
wait_for 'Keys go to the file' || fail "keys: the driver never showed"
for k in M-h F1 x Escape; do
  tm send-keys -t "$S" "$k"
  sleep 0.3
done
wait_for 'rc=0' || fail "keys: the driver did not end"
got=$(tr '\n' ',' <"$WORK/keys" 2>/dev/null)
[ "$got" = "0 35,0 59,120,27," ] && pass "keys: Alt-H, F1, x through tmux" || fail "keys: read as '$got'"

# 6. A terminal that cannot show it: one line and exit code 2, the screen
# untouched.
for term in dumb ""; do
  start_shell
  if [ -n "$term" ]; then
    tm send-keys -t "$S" "TERM=$term $BIN --terminal --no-sound; echo \"rc=\$?\"" Enter
  else
    tm send-keys -t "$S" "env -u TERM $BIN --terminal --no-sound; echo \"rc=\$?\"" Enter
  fi
  if wait_for 'rc=2' && pane | grep -q 'vorlisk2: --terminal: .*TERM' && [ "$(flag alternate_on)" = 0 ]; then
    pass "TERM='$term': refused in one line"
  else
    fail "TERM='$term': not refused as it should be"
  fi
done

# 7. A locale that is not UTF-8: no byte above 127 reaches the terminal,
# lines go through the alternate set, and the menu reads as it should.
start_shell C
tm pipe-pane -t "$S" -o "cat >> $WORK/raw"
start_program "LANG=C"
to_menu "LANG=C"
tm pipe-pane -t "$S"
if LC_ALL=C grep -q -P '[\x80-\xff]' "$WORK/raw"; then
  fail "LANG=C: bytes above 127 written"
elif ! grep -q $'\x0e' "$WORK/raw"; then
  fail "LANG=C: the alternate set was not used"
else
  pass "LANG=C: plain ASCII and the alternate set"
fi
pane | grep -q 'Lanternfall' && pane | grep -q 'Application' || fail "LANG=C: the menu does not read"
tm send-keys -t "$S" Up
sleep 0.3
tm send-keys -t "$S" Enter
wait_for 'press any key' || fail "LANG=C: no farewell picture"
tm send-keys -t "$S" Space
check_restored "LANG=C" 0

[ $FAILED = 0 ] && echo "all terminal runs passed"
exit $FAILED
