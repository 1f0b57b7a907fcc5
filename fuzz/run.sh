#!/bin/sh
# run.sh FUZZER WORK [-OPTION...] SEED-FOLDER...: runs one fuzz target, with
# the libFuzzer options given, on its seeds for
# FLIPSTK_FUZZ_SECONDS (5 when not set). What the run finds that is new
# goes to WORK/corpus (the seed folders stay as they are), a crashing input
# to WORK/crash-*, the fuzzer's own report to WORK/log. The run fails on a
# finding; its final counts are printed either way.
fuzzer=$1
work=$2
shift 2
options=""
while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do
    options="$options $1"
    shift
done
mkdir -p "$work/corpus"
# shellcheck disable=SC2086
"$fuzzer" -artifact_prefix="$work/" -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="${FLIPSTK_FUZZ_SECONDS:-5}" -print_final_stats=1 $options \
    "$work/corpus" "$@" >"$work/log" 2>&1
status=$?
grep '^stat::\(number_of_executed_units\|peak_rss_mb\)' "$work/log"
if [ $status -ne 0 ]; then
    tail -n 60 "$work/log"
    ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null
fi
exit $status
