#!/bin/sh
# Times the usage ledger:
# - a whole history of 1,000,000 events (a stream as the reader prints it with
#   --no-limit) recorded into a new ledger, then again with nothing changed:
#   the CPU time of both, their ratio, and the report's peak memory;
# - the reader's largest limited output (30 MiB, about 56,000 events) recorded
#   into a new ledger and again, then a daily report over a ledger of about a
#   million events (18 such outputs), and the ledger's size.
#
#     report/bench/ledger.sh [BUILD_DIR]      (default: build; a release build is meant)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
report=$(cd "${1:-build}" && pwd)/report/vela_usage_report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
export HOME="$work/home"  # an empty home: a view runs the reader, which finds nothing

cpu() { label=$1; shift; /usr/bin/time -f "$label: %U s user + %S s system CPU, %e s wall, peak RSS %M KiB" "$@"; }

# CPU seconds (user + system) and peak RSS of one command, into $seconds and $kib.
measure() {
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" > "$work/out"
    seconds=$(awk '{ print $1 + $2 }' "$work/time")
    kib=$(awk '{ print $3 }' "$work/time")
}

echo "== a whole history: 1,000,000 events"
python3 "$here/make_stream.py" --events 1000000 --seed 101 > "$work/whole.jsonl"
lines=$(($(wc -l < "$work/whole.jsonl") - 1))
counted=$(tail -n 1 "$work/whole.jsonl" | grep -o '"events":[0-9]*' | awk -F: '{ n += $2 } END { print n }')
echo "event lines: $lines, counted in the closing line: $counted"
measure "$report" import --ledger "$work/whole.db" "$work/whole.jsonl"
first=$seconds
echo "record into a new ledger: $seconds s CPU, peak RSS $kib KiB ($(cat "$work/out"))"
measure "$report" import --ledger "$work/whole.db" "$work/whole.jsonl"
echo "record again, nothing changed: $seconds s CPU, peak RSS $kib KiB ($(cat "$work/out"))"
awk -v a="$seconds" -v b="$first" 'BEGIN { printf "again / first: %.2f\n", a / b }'
held=$("$report" --json --utc --ledger "$work/whole.db" | sed 's/.*"totals":{[^}]*"events":\([0-9]*\).*/\1/')
echo "events in the ledger: $held; truncation note: $("$report" --ledger "$work/whole.db" | grep -c 'output limit' || true)"
measure "$report" --no-ledger --utc < "$work/whole.jsonl"
echo "report it piped, without the ledger: $seconds s CPU, peak RSS $kib KiB"
rm "$work/whole.jsonl" "$work/whole.db"

echo "== the largest limited output, and a ledger of a million events"
for seed in $(seq 1 18); do python3 "$here/make_stream.py" --size-mib 30 --seed "$seed" > "$work/s$seed.jsonl"; done
cpu "record 56,030 events into a new ledger" "$report" import --ledger "$work/one.db" "$work/s1.jsonl" > /dev/null
cpu "record them again (all unchanged)" "$report" import --ledger "$work/one.db" "$work/s1.jsonl" > /dev/null
for seed in $(seq 1 18); do "$report" import --ledger "$work/big.db" "$work/s$seed.jsonl" > /dev/null; done
cpu "daily report over the million" "$report" --ledger "$work/big.db" > /dev/null
cpu "sessions report over the million" "$report" sessions --ledger "$work/big.db" > /dev/null
echo "ledger of $("$report" --json --utc --ledger "$work/big.db" | sed 's/.*"totals":{[^}]*"events":\([0-9]*\).*/\1/') events: $(stat -c %s "$work/big.db") bytes"
