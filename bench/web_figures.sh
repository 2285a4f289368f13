#!/bin/bash
# The page's figures, measured in headless Chromium (bench/web_figures.py):
# start-up, download size, the cost of a shown frame, the page at rest at the
# menu, and tune 4 playing there.
#   bench/web_figures.sh [SITE] [SECONDS]
set -eu
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/web_figures.py "${1:-build/web}" "${2:-30}"
