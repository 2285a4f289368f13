#!/bin/bash
# A bounded run of each fuzz target from the committed corpus; fails on the
# first input that breaks a rule (libFuzzer's exit code), leaving it in
# BUILD_DIR/fuzz/artifacts. New inputs go to a scratch folder, so the
# committed corpus stays as it is.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
BUILD=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)
SECONDS_EACH=${2:-60}
SRC=$(cd "$(dirname "$0")" && pwd)
ARTIFACTS=$BUILD/fuzz/artifacts
mkdir -p "$ARTIFACTS"
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

# Each target runs as JOBS processes side by side (libFuzzer's -jobs: each
# writes fuzz-N.log in the current folder, and the run fails when one does).
JOBS_EACH=${FUZZ_JOBS:-2}

run() {  # target, extra options...
  local target=$1 corpus=$SRC/corpus/${1%_fuzzer}
  shift
  local work=$SCRATCH/$target
  mkdir -p "$work/new"
  echo "== $target: $JOBS_EACH jobs of $SECONDS_EACH s from the $(ls "$corpus" | wc -l) inputs of $corpus"
  local rc=0
  (cd "$work" && "$BUILD/fuzz/$target" -jobs="$JOBS_EACH" -workers="$JOBS_EACH" \
    -max_total_time="$SECONDS_EACH" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/" "$@" new "$corpus" >main.log 2>&1) || rc=$?
  local log
  for log in "$work"/fuzz-*.log; do
    [ -f "$log" ] || continue
    echo "-- $(basename "$log" .log)"
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::' "$log" || true
  done
  if [ "$rc" -ne 0 ] || grep -qE '^==[0-9]+== ERROR|^SUMMARY: libFuzzer|deadly signal' "$work"/fuzz-*.log 2>/dev/null; then
    for log in "$work"/main.log "$work"/fuzz-*.log; do
      grep -qE 'ERROR|SUMMARY|deadly|broke|exit code [1-9]' "$log" 2>/dev/null && { echo "-- $log"; tail -n 60 "$log"; }
    done
    echo "$target failed (exit code $rc); an input that broke a rule is kept in $ARTIFACTS"
    return $((rc == 0 ? 1 : rc))
  fi
}
run program_fuzzer -max_len=512
run key_decoder_fuzzer
