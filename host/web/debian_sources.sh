#!/usr/bin/env bash
# Fetches the Debian source packages of AdPlug and libbinio into DIR and
# unpacks them there, for the WebAssembly build to compile. The versions are
# those of the installed -dev packages, so the page plays through the same
# player and FM emulation as the native program. apt is pointed at a sources
# list, package lists and cache of its own under DIR; the machine's own apt
# configuration is only read for its mirror.
#   host/web/debian_sources.sh DIR
set -euo pipefail
dir=${1:?usage: debian_sources.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

version_of() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null; }
adplug=$(version_of libadplug-dev) || true
binio=$(version_of libbinio-dev) || true
[[ -n $adplug && -n $binio ]] || { echo "debian_sources: install libadplug-dev and libbinio-dev first" >&2; exit 1; }

if [[ -f $dir/adplug/.version && $(cat "$dir/adplug/.version") == "$adplug" &&
      -f $dir/libbinio/.version && $(cat "$dir/libbinio/.version") == "$binio" ]]; then
  exit 0
fi

# The machine's Debian mirror and release, from its own sources.
mirror=$(grep -hoE '^URIs: *[^ ]+/debian$|^deb +(\[[^]]*\] +)?[^ ]+/debian +' \
           /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
         head -1 | sed -E 's/^URIs: *//; s/^deb +(\[[^]]*\] +)?//; s/ +$//') || true
mirror=${mirror:-http://deb.debian.org/debian}
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

apt_dir=$dir/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $release main" >"$apt_dir/sources.list"
opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
echo "debian_sources: adplug $adplug and libbinio $binio from $mirror ($release)"
apt-get "${opts[@]}" -qq update
cd "$dir"
rm -rf adplug libbinio
apt-get "${opts[@]}" -qq source --download-only "adplug=$adplug" "libbinio=$binio"
dpkg-source --no-check -x adplug_"${adplug#*:}".dsc adplug >/dev/null
dpkg-source --no-check -x libbinio_"${binio#*:}".dsc libbinio >/dev/null
echo "$adplug" >adplug/.version
echo "$binio" >libbinio/.version
