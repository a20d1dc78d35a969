#!/bin/sh
# Runs every libFuzzer binary of a build for a given time on the given number of workers, then
# merges what it found into fuzz/corpus/<target>/ (only inputs that add coverage) and prints
# the executions of each target.
#   run_fuzz.sh BUILD_DIR SECONDS JOBS [TARGET...]
set -eu
build=$1
seconds=$2
jobs=$3
shift 3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/arv-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

if [ $# -eq 0 ]; then
  set --
  for binary in "$build"/fuzz/*_fuzz; do
    [ -x "$binary" ] && set -- "$@" "$(basename "$binary" _fuzz)"
  done
fi

summary="$work/summary"
: >"$summary"
for name in "$@"; do
  binary="$build/fuzz/${name}_fuzz"
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$corpus" "$work/$name" "$work/$name.artifacts"
  dict=""
  case $name in
    page_pass|page_tokenizer|tag_scanner) dict="-dict=$root/fuzz/dict/html.dict" ;;
    url) dict="-dict=$root/fuzz/dict/url.dict" ;;
  esac
  echo "== $name: $seconds s on $jobs workers"
  log="$work/$name.log"
  status=0
  # shellcheck disable=SC2086
  "$binary" $dict -fork="$jobs" -max_total_time="$seconds" -ignore_crashes=0 \
    -artifact_prefix="$work/$name.artifacts/" "$work/$name" "$corpus" >"$log" 2>&1 || status=$?
  # Fork mode reports the executions of every worker together on its status lines ("#N ...").
  runs=$(grep -Eo '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  rate=$(( ${runs:-0} / (seconds > 0 ? seconds : 1) ))
  before=$(find "$corpus" -type f | wc -l)
  "$binary" -merge=1 "$corpus" "$work/$name" >"$work/$name.merge.log" 2>&1 || true
  after=$(find "$corpus" -type f | wc -l)
  # A fault's input is kept in the build directory to be looked at; it joins the corpus (as
  # crash-<short>.bin) only once the fault is mended.
  for crash in "$work/$name.artifacts"/*; do
    [ -f "$crash" ] || continue
    mkdir -p "$build/fuzz-faults/$name"
    cp "$crash" "$build/fuzz-faults/$name/"
    echo "   fault: $build/fuzz-faults/$name/$(basename "$crash")"
    status=1
  done
  printf '%-24s %12s executions %8s exec/s %4d new corpus entries%s\n' "$name" "${runs:-?}" "${rate:-?}" \
    $((after - before)) "$([ "$status" -ne 0 ] && echo ' FAULT' || true)" | tee -a "$summary"
  [ "$status" -eq 0 ] || tail -n 40 "$log"
done
echo "== summary"
cat "$summary"
! grep -q FAULT "$summary"
