#!/bin/sh
# Runs fuzz targets one after another and prints, per target, the executions, the final
# coverage (cov: edges, ft: features), the size of the corpus it ended with and the crashes.
#
#   run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]   (default: every folder of fuzz/corpus)
#
# Each target starts from the committed corpus and writes what it finds to a scratch corpus
# in BUILD_DIR/fuzz/work/TARGET, never into the committed one; crash inputs go to crashes/
# there. A target with a dictionary in fuzz/dict/TARGET.dict gets it. FUZZ_FLAGS adds
# libFuzzer flags (for example -runs=10000000). With MERGE=1 the scratch corpus is then
# merged into the committed one, which is cut down to the fewest inputs that still reach
# every edge (hit counts aside, which would keep thousands), and the inputs named
# regression-*, which once failed.
# Exits 1 when any target crashed.
set -eu
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-$(ls "$here/corpus")}
crashed=0
summary=""
for target in $targets; do
  work=$build/fuzz/work/$target
  mkdir -p "$work/corpus" "$work/crashes"
  dict=""
  if [ -f "$here/dict/$target.dict" ]; then dict="-dict=$here/dict/$target.dict"; fi
  # shellcheck disable=SC2086 # FUZZ_FLAGS is a list of flags; dict is empty or one flag
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" $dict ${FUZZ_FLAGS:-} "$work/corpus" "$here/corpus/$target" \
    >"$work/log.txt" 2>&1 || true
  if [ "${MERGE:-0}" = 1 ]; then
    rm -rf "$work/merged"
    mkdir -p "$work/merged"
    "$build/fuzz/fuzz_$target" -merge=1 -use_counters=0 "$work/merged" "$here/corpus/$target" \
      "$work/corpus" \
      >"$work/merge.txt" 2>&1
    # Inputs that once failed stay, whether or not they still add an edge.
    for kept in "$here/corpus/$target"/regression-*; do
      if [ -e "$kept" ]; then cp "$kept" "$work/merged/"; fi
    done
    rm -rf "$here/corpus/$target"
    mv "$work/merged" "$here/corpus/$target"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt" | tail -n 1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$work/log.txt" | tail -n 1 || true)
  cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  # Merged, the committed corpus is what it ended with; else the two together.
  if [ "${MERGE:-0}" = 1 ]; then
    corpus=$(ls "$here/corpus/$target" | grep -c . || true)
  else
    corpus=$(ls "$here/corpus/$target" "$work/corpus" | sort -u | grep -c . || true)
  fi
  crashes=$(ls "$work/crashes" | grep -c . || true)
  [ "$crashes" -gt 0 ] && crashed=1
  line=$(printf '%-14s %12s %7s %8s %7s %8s' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
    "$corpus" "$crashes")
  echo "$line"
  summary="$summary$line
"
done
echo
printf '%-14s %12s %7s %8s %7s %8s\n' target executions cov ft corpus crashes
printf '%s' "$summary"
[ "$crashed" = 0 ] || { echo "crash inputs are in $build/fuzz/work/*/crashes"; exit 1; }
