#!/bin/bash
# A bounded run of each fuzz target from the committed corpus; fails on the
# first input that breaks a rule (libFuzzer's exit code), leaving it in
# BUILD_DIR/fuzz/artifacts. New inputs go to a scratch folder, so the
# committed corpus stays as it is.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
BUILD=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
SECONDS_EACH=${2:-60}
SRC=$(cd "$(dirname "$0")" && pwd)
ARTIFACTS=$BUILD/fuzz/artifacts
mkdir -p "$ARTIFACTS"
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

run() {  # target, extra options...
  local target=$1 corpus=$SRC/corpus/${1%_fuzzer}
  shift
  mkdir -p "$SCRATCH/$target"
  echo "== $target: $SECONDS_EACH s from the $(ls "$corpus" | wc -l) inputs of $corpus"
  local log=$SCRATCH/$target.log rc=0
  "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/" "$@" "$SCRATCH/$target" "$corpus" >"$log" 2>&1 || rc=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::' "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$target failed (exit code $rc); an input that broke a rule is kept in $ARTIFACTS"
    return "$rc"
  fi
}
run program_fuzzer -max_len=512
run key_decoder_fuzzer
