#!/usr/bin/env bash
# Installs the Debian package on this machine, starts "Vorlisk/2" from its
# desktop entry on a virtual display, then purges the package and checks that
# nothing of it is left. It changes the system, so it is not a ctest: run it
# as root after `make deb` (.ci/run does).
# usage: deb_test.sh PACKAGE.deb [SCREENSHOT.png]
set -euo pipefail
deb=$(realpath "$1")
shot=${2:-}
fail() { echo "deb test: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || fail "must run as root: it installs and purges the package"
[[ -f $deb ]] || fail "no package $deb"
dpkg-query -W -f='${Status}' vorlisk2 2>/dev/null | grep -q 'ok installed' &&
  fail "vorlisk2 is installed already; purge it first, so that the test sees what the package leaves"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# What the package may touch; dpkg's and apt's own books change with any
# install and are left out.
snapshot() {
  find /usr /etc /opt /var -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache \
    -o -path /var/log -o -path /var/tmp -o -path /var/mail \) -prune -o -print 2>/dev/null | sort
}
snapshot >"$work/before"

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=600 "$@"; }
apt_get install "$deb" >"$work/install.log" 2>&1 || fail "apt-get install failed: $(cat "$work/install.log")"

# Every file the package lists is there, where a desktop looks for it.
while read -r path; do
  [[ -e $path ]] || fail "the package lists $path, which is not there"
done < <(dpkg -L vorlisk2)
for want in /usr/bin/vorlisk2 /usr/bin/vorlisk2-headless /usr/share/man/man1/vorlisk2.1.gz \
  /usr/share/man/man1/vorlisk2-headless.1.gz /usr/share/applications/vorlisk2.desktop \
  /usr/share/icons/hicolor/48x48/apps/vorlisk2.png /usr/share/doc/vorlisk2/copyright \
  /usr/share/metainfo/invalid.vorlisk2.vorlisk2.metainfo.xml; do
  [[ -e $want ]] || fail "no $want"
done
[[ $(vorlisk2 --version) == 2.9f ]] || fail "vorlisk2 --version: $(vorlisk2 --version)"
! command -v man >/dev/null || man -w 1 vorlisk2 >/dev/null || fail "man finds no vorlisk2(1)"

# Start the menu entry as a desktop would, on a display of our own.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
export SDL_AUDIODRIVER=dummy
if command -v gtk-launch >/dev/null; then
  how="gtk-launch vorlisk2"
  (cd "$work" && gtk-launch vorlisk2) >"$work/launch.log" 2>&1 || fail "gtk-launch: $(cat "$work/launch.log")"
else
  # As a menu would: the Exec line, field codes dropped.
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/vorlisk2.desktop | sed 's/ *%[fFuUick]//g')
  how="Exec=$exec_line"
  (cd "$work" && setsid $exec_line >"$work/launch.log" 2>&1 &)
fi
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Vorlisk/2$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "$how opened no window named Vorlisk/2: $(cat "$work/launch.log")"
pid=$(xdotool getwindowpid "$window")
[[ $(readlink "/proc/$pid/exe") == /usr/bin/vorlisk2 ]] || fail "the window is not /usr/bin/vorlisk2's"
if [[ -n $shot ]]; then
  sleep 4  # the report, then the title fading in
  xwd -root -silent | convert xwd:- "$shot"
fi
kill "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$pid" 2>/dev/null || fail "the program did not end on SIGTERM"

apt_get purge vorlisk2 >"$work/purge.log" 2>&1 || fail "apt-get purge failed: $(cat "$work/purge.log")"
snapshot >"$work/after"
# Whatever differs and belongs to another package was installed beside us
# by someone else meanwhile; all the rest would be ours.
left=$(comm -3 "$work/before" "$work/after" | sed 's/^\t//' | while read -r path; do
  dpkg -S "$path" >/dev/null 2>&1 || echo "$path"
done)
[[ -z $left ]] || fail "the purge left the system changed: $left"
echo "deb test: installed, started by $how (window $window), purged; nothing left"
