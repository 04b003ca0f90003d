#!/usr/bin/env bash
# Times the shared ledger on a throwaway PostgreSQL server (durable commits):
#
#   SETTINGS=fsync=on build/report/with_postgres report/bench/shared_ledger.sh [BUILD_DIR]
#
# A whole history of 1,000,000 events recorded into an empty ledger (a database
# of its own) and again with nothing changed: CPU time of the report and of the
# server, their ratio, and the report's peak memory. Then recording 100,000
# events into an empty ledger and again (all unchanged), the daily and models
# views over one million events recorded from ten machines (local time and
# --utc), and the database's size. Each is given as wall time and as CPU time,
# the report's own and the server's (its processes for that command), which a
# busy machine changes less.
set -euo pipefail
: "${VELA_LEDGER:?run under with_postgres, which sets VELA_LEDGER}"
here=$(cd "$(dirname "$0")" && pwd)
report="${1:-build}/report/vela_usage_report"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
# An empty home: the views run the reader, which finds nothing to record.
export HOME="$work/home" TZ=America/New_York
# The server's CPU time so far, in ticks: the postmaster's own and that of
# its exited children, the backends (postmaster.pid is beside the socket's
# directory, in data/).
postmaster=$(head -1 "${VELA_LEDGER#*host=}/data/postmaster.pid")
ticks=$(getconf CLK_TCK)
server_cpu() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$postmaster/stat"; }
timed() {
  local before after
  before=$(server_cpu)
  TIMEFORMAT="%R s wall, report %U+%S s CPU"
  { time "$@" > /dev/null; } 2>&1 | tr '\n' ' '
  sleep 0.5  # the backend exits and is reaped
  after=$(server_cpu)
  awk -v t="$((after - before))" -v hz="$ticks" 'BEGIN { printf "server %.2f s CPU\n", t / hz }'
}

# Like timed, and the sum of both CPU times into $total.
timed_total() {
  local before after
  before=$(server_cpu)
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > "$work/out"
  sleep 0.5
  after=$(server_cpu)
  read -r wall user system kib < "$work/time"
  total=$(awk -v t="$((after - before))" -v hz="$ticks" -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", t / hz + u + s }')
  awk -v t="$((after - before))" -v hz="$ticks" -v w="$wall" -v u="$user" -v s="$system" -v k="$kib" \
    'BEGIN { printf "%s s wall, report %.2f s CPU (peak RSS %s KiB), server %.2f s CPU\n", w, u + s, k, t / hz }'
  cat "$work/out"
}

echo "== a whole history: 1,000,000 events, into a database of its own"
python3 "$here/make_stream.py" --events 1000000 --seed 101 > "$work/whole.jsonl"
psql "$VELA_LEDGER" -qc "CREATE DATABASE whole"
whole=${VELA_LEDGER/\/ledger\?/\/whole?}
echo "record into an empty ledger:"
VELA_LEDGER=$whole timed_total "$report" import --machine machine-0 "$work/whole.jsonl"
first=$total
echo "record again, nothing changed:"
VELA_LEDGER=$whole timed_total "$report" import --machine machine-0 "$work/whole.jsonl"
awk -v a="$total" -v b="$first" 'BEGIN { printf "again / first (report and server CPU): %.2f of %.2f s = %.2f\n", a, b, a / b }'
rm "$work/whole.jsonl"

echo "== 100,000 events, then views over a million from ten machines"
for m in 0 1 2 3 4 5 6 7 8 9; do
  python3 "$here/make_stream.py" --events 100000 --seed "$((m + 1))" > "$work/machine-$m.jsonl"
done
echo "record 100,000 events (new):"
timed "$report" import --machine machine-0 "$work/machine-0.jsonl"
echo "record the same 100,000 again (unchanged):"
timed "$report" import --machine machine-0 "$work/machine-0.jsonl"
for m in 1 2 3 4 5 6 7 8 9; do "$report" import --machine "machine-$m" "$work/machine-$m.jsonl" > /dev/null; done
for view in daily models "daily --utc" "models --utc" machines; do
  echo "$view over 1,000,000 events from ten machines:"
  # shellcheck disable=SC2086
  timed "$report" $view < /dev/null
done
psql "$VELA_LEDGER" -Atc "SELECT 'database size: ' || pg_size_pretty(pg_database_size(current_database()))"
