#!/bin/sh
# A heavy user's whole history: a home of 1,000,000 events in three sources
# (Qwen 600,000, Kimi 250,000, Gemini 150,000; bench/make_history_home.py),
# read whole by the reader (--no-limit) and recorded by the report.
# Prints the reader's peak memory above an empty home's, per event of the
# largest source; the report's peak memory and CPU time recording the history
# into a new SQLite ledger and again with nothing changed; and the counts that
# must agree (event lines printed, the reader's own count, the ledger's count);
# then the report's HTML page against its daily view over that ledger: both
# run ROUNDS times (default 5), alternating, with the empty home (so the reader
# they run finds nothing), and the medians of their CPU times and the page's
# size are printed.
#
#     bench/history.sh [BUILD_DIR] [WORK_DIR]   (default: build, /tmp/vela-history; a release build is meant)
#
# The home is generated once into WORK_DIR/home and kept; the ledgers and the
# output are made anew each run.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
work=${2:-/tmp/vela-history}
reader=$build/src/vela_agent_reader
report=$build/report/vela_usage_report
home=$work/home
if [ ! -d "$home/.qwen" ]; then
    rm -rf "$home"
    python3 "$repo/bench/make_history_home.py" --out "$home"
fi
mkdir -p "$work/empty"
rm -f "$work"/ledger.db* "$work/output.jsonl"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
empty=$(HOME=$work/empty peak "$reader" --no-limit --source all)
for sources in all qwen; do
    rss=$(HOME=$home peak "$reader" --no-limit --source "$sources")
    echo "reader --no-limit --source $sources: peak RSS $rss KiB, empty home $empty KiB:" \
         "$(( (rss - empty) * 1024 / 600000 )) bytes per event of the largest source (600,000)"
done

HOME=$home "$reader" --no-limit --source all > "$work/output.jsonl"
lines=$(grep -c '"type":"event"' "$work/output.jsonl")
own=$(tail -1 "$work/output.jsonl" | python3 -c 'import json,sys; print(sum(s["events"] for s in json.load(sys.stdin)["sources"]))')
echo "event lines printed: $lines; the reader's own count: $own; $(tail -1 "$work/output.jsonl" | grep -o '"truncated":[a-z]*')"

record() {
    label=$1; shift
    /usr/bin/time -f "$label: %U s user + %S s system CPU, %e s wall, peak RSS %M KiB" "$@" > /dev/null
}
record "report records the history into a new ledger" \
    "$report" import --ledger "$work/ledger.db" "$work/output.jsonl"
record "report records it again, nothing changed" \
    "$report" import --ledger "$work/ledger.db" "$work/output.jsonl"
# The report's own run of the reader (the home as its HOME), then its totals.
record "report runs the reader over the home and records it" \
    env HOME="$home" "$report" tools --utc --ledger "$work/ledger.db"
held=$(HOME=$work/empty "$report" --json --utc --ledger "$work/ledger.db" |
       python3 -c 'import json,sys; print(json.load(sys.stdin)["totals"]["events"])')
echo "ledger holds $held events; ledger file $(stat -c %s "$work/ledger.db") bytes"

# The page against the daily view, over the same ledger.
cpu() {
    HOME=$work/empty /usr/bin/time -f "%U %S" -o "$work/time" "$@" --ledger "$work/ledger.db" > /dev/null
    awk '{ print $1 + $2 }' "$work/time"
}
: > "$work/daily.times"
: > "$work/page.times"
for round in $(seq "${ROUNDS:-5}"); do
    cpu "$report" daily >> "$work/daily.times"
    cpu "$report" html --out "$work/page.html" >> "$work/page.times"
    echo "round $round: daily $(tail -1 "$work/daily.times") s, html $(tail -1 "$work/page.times") s CPU"
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
daily=$(median "$work/daily.times")
page=$(median "$work/page.times")
echo "median CPU: daily $daily s, html $page s, html - daily $(awk -v a="$page" -v b="$daily" 'BEGIN { printf "%.2f", a - b }') s;" \
     "page $(stat -c %s "$work/page.html") bytes"
