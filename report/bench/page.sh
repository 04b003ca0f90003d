#!/bin/sh
# Times the page against the daily view over a ledger of a heavy user's whole
# history: the 1,000,000-event home of bench/make_history_home.py, read by the
# reader with --no-limit and recorded into a new SQLite ledger. Both views run
# ROUNDS times, alternating, over the same ledger (with an empty HOME, so the
# reader they run finds nothing); prints each run's CPU time (user + system),
# the medians, the page's extra time and its size.
#
#     report/bench/page.sh [BUILD_DIR] [WORK_DIR]   (default: build, /tmp/vela-history; a release build is meant)
#
# The home is generated once into WORK_DIR/home and kept (bench/history.sh
# uses the same one); the ledger is made anew each run.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
work=${2:-/tmp/vela-history}
rounds=${ROUNDS:-5}
reader=$build/src/vela_agent_reader
report=$build/report/vela_usage_report
home=$work/home
if [ ! -d "$home/.qwen" ]; then
    rm -rf "$home"
    python3 "$repo/bench/make_history_home.py" --out "$home"
fi
mkdir -p "$work/empty"
rm -f "$work"/page-ledger.db*
HOME=$home "$reader" --no-limit --source all | "$report" import --ledger "$work/page-ledger.db"

cpu() {
    HOME=$work/empty /usr/bin/time -f "%U %S" -o "$work/time" "$@" --ledger "$work/page-ledger.db" > /dev/null
    awk '{ print $1 + $2 }' "$work/time"
}
: > "$work/daily.times"
: > "$work/page.times"
for round in $(seq "$rounds"); do
    cpu "$report" daily >> "$work/daily.times"
    cpu "$report" html --out "$work/page.html" >> "$work/page.times"
    echo "round $round: daily $(tail -1 "$work/daily.times") s, html $(tail -1 "$work/page.times") s CPU"
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
daily=$(median "$work/daily.times")
page=$(median "$work/page.times")
echo "median CPU: daily $daily s, html $page s, html - daily $(awk -v a="$page" -v b="$daily" 'BEGIN { printf "%.2f", a - b }') s"
echo "page: $(stat -c %s "$work/page.html") bytes"
