#!/bin/sh
# Times the usage ledger: recording the reader's largest output (30 MiB, about
# 56,000 events) into a new ledger and again, then a daily report over a ledger
# of about a million events (18 such outputs), and prints the ledger's size.
#
#     report/bench/ledger.sh [BUILD_DIR]      (default: build; a release build is meant)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
report=$(cd "${1:-build}" && pwd)/report/vela_usage_report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
for seed in $(seq 1 18); do python3 "$here/make_stream.py" --size-mib 30 --seed "$seed" > "$work/s$seed.jsonl"; done

cpu() { label=$1; shift; /usr/bin/time -f "$label: %U s user + %S s system CPU, %e s wall" "$@"; }
cpu "record 56,030 events into a new ledger" "$report" import --ledger "$work/one.db" "$work/s1.jsonl" > /dev/null
cpu "record them again (all unchanged)" "$report" import --ledger "$work/one.db" "$work/s1.jsonl" > /dev/null
for seed in $(seq 1 18); do "$report" import --ledger "$work/big.db" "$work/s$seed.jsonl" > /dev/null; done
# The report runs the reader too; an empty home keeps that to a few milliseconds.
cpu "daily report over the million" env HOME="$work/home" "$report" --ledger "$work/big.db" > /dev/null
cpu "sessions report over the million" env HOME="$work/home" "$report" sessions --ledger "$work/big.db" > /dev/null
echo "ledger of $(HOME="$work/home" "$report" --json --utc --ledger "$work/big.db" | sed 's/.*"totals":{[^}]*"events":\([0-9]*\).*/\1/') events: $(stat -c %s "$work/big.db") bytes"
