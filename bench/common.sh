# What the figure scripts share; sourced, with WORK set to their scratch
# folder.

# xserver WxH: a private X server of that screen size, as DISPLAY; it stays
# up between clients, as a desktop's does.
xserver() {
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$WORK/display" >/dev/null 2>&1 &
  XPID=$!
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$WORK/display")
}
xserver_stop() { kill "$XPID"; wait "$XPID" 2>/dev/null; XPID=; unset DISPLAY; }

# The median of the numbers on standard input, one a line; "-" for none.
median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
