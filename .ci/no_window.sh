#!/usr/bin/env bash
# The program without its window: with -DVORLISK_WINDOW=OFF CMake does not
# even look for SDL2, and where SDL2 is not installed (its pkg-config file
# hidden here) it builds without it by itself. That build has the terminal
# and the headless host, no SDL library linked, and its tests pass; its
# program, which can never sound, links no AdPlug either.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
out=$(cmake -S . -B build/window-off -DVORLISK_WINDOW=OFF ${CMAKE_ARGS:-})
grep -q "Without SDL2 (VORLISK_WINDOW=OFF)" <<<"$out"

pc=$(mktemp -d)
trap 'rm -rf "$pc"' EXIT
for dir in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  for f in "$dir"/*.pc; do
    [ -e "$f" ] && [ "$(basename "$f")" != sdl2.pc ] && ln -sf "$f" "$pc/"
  done
done
PKG_CONFIG_LIBDIR=$pc cmake -S . -B build/no-sdl ${CMAKE_ARGS:-} | grep "Without SDL2 (VORLISK_WINDOW=ON)"
cmake --build build/no-sdl -j "$jobs"
if ldd build/no-sdl/vorlisk2 | grep -i sdl; then
  echo "a build without SDL2 links it" >&2
  exit 1
fi
if ldd build/no-sdl/vorlisk2 | grep -i -e adplug -e binio; then
  echo "a program without sound links the synthesis" >&2
  exit 1
fi
ctest --test-dir build/no-sdl -j "$jobs" --output-on-failure
