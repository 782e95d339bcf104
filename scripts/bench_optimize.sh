#!/bin/sh
# The optimiser's part of make bench: combinations per second on one worker
# against the floor 1 / (Step ns/bar x bars) on 10^5 generated bars, the
# scaling on all cores, the naive loop of one `fmlhost run` per combination
# over the same 50 combinations, and the memory of a sweep over 10^6 bars.
# Writes its own section of docs/performance.md.
# Usage: sh scripts/bench_optimize.sh BUILD_DIR   (a linux-i686 build)
set -eu

B=${1:?usage: sh scripts/bench_optimize.sh BUILD_DIR}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$(cd "$B" && pwd)
case "$B" in "$ROOT"/*) RB=${B#"$ROOT"/} ;; *) RB=$B ;; esac
DOC="$ROOT/docs/performance.md"
PLUGIN="$B/dualma.so"
CORES=$(nproc)
for f in "$B/fmlhost" "$B/fmlgen" "$B/bench/dualma_bench" "$PLUGIN"; do
  [ -e "$f" ] || { echo "bench: $f missing; build the linux-i686 preset" >&2; exit 2; }
done

TMP=$(mktemp -d /tmp/dualma-optbench.XXXXXX)
SWEEP_PID=
cleanup() { [ -n "$SWEEP_PID" ] && kill "$SWEEP_PID" 2>/dev/null; rm -rf "$TMP"; }
trap cleanup EXIT INT TERM
now_ns() { date +%s%N; }
json_field() { sed -n "s/.*\"$2\": \([0-9.e+-]*\).*/\1/p" "$1" | head -n 1; }

MARKET="--symbol BENCH --tick 0.2 --digits 1 --quiet"
N=100000
"$B/fmlgen" --bars $N --seed 1 --out "$TMP/bars.csv" >/dev/null

echo "bench: Step ns/bar on $N bars" >&2
STEP=$("$B/bench/dualma_bench" --plugin "$PLUGIN" --sizes $N --runs 5 | awk -F '\t' '$1 == n { print $2 }' n=$N)

# The same 50 combinations for the sweep and the naive loop.
FAST="2 3 4 5 6 7 8 9 10 11"
SLOW="10 20 30 40 50"
echo "bench: optimize, one worker, 50 combinations" >&2
# shellcheck disable=SC2086
"$B/fmlhost" optimize "$PLUGIN" --bars "$TMP/bars.csv" $MARKET --param FastLength=2:11:1 --param SlowLength=10:50:10 \
  --jobs 1 --out "$TMP/one" >/dev/null
ONE=$(json_field "$TMP/one/timings.json" combinations_per_second)

echo "bench: the naive loop, one fmlhost run per combination" >&2
# Each run also says how long its stepping alone took: the replay's own cost.
: >"$TMP/replay.txt"
t0=$(now_ns)
for f in $FAST; do
  for s in $SLOW; do
    # shellcheck disable=SC2086
    "$B/fmlhost" run "$PLUGIN" --bars "$TMP/bars.csv" $MARKET --param FastLength=$f --param SlowLength=$s \
      --out "$TMP/naive" >/dev/null
    json_field "$TMP/naive/summary.json" seconds >>"$TMP/replay.txt"
  done
done
t1=$(now_ns)
REPLAY=$(awk '{ s += $1 } END { printf "%.2f", NR / s }' "$TMP/replay.txt")  # combinations/s
NAIVE=$(echo "$t0 $t1" | awk '{ printf "%.2f", 50 / (($2 - $1) / 1e9) }')

echo "bench: optimize, $CORES workers, 20 combinations per worker" >&2
ALL_FAST=$((CORES * 4 + 1))
# shellcheck disable=SC2086
"$B/fmlhost" optimize "$PLUGIN" --bars "$TMP/bars.csv" $MARKET --param FastLength=2:$ALL_FAST:1 \
  --param SlowLength=10:50:10 --jobs "$CORES" --out "$TMP/all" >/dev/null
ALL=$(json_field "$TMP/all/timings.json" combinations_per_second)
ALL_COUNT=$(json_field "$TMP/all/timings.json" combinations)

# Memory: a sweep of 10^4 combinations over 10^6 bars on every core, sampled
# for a while (memory does not grow with the number of combinations done)
# and then stopped with Ctrl-C. PSS counts the bars the forked workers share
# with the parent once.
BIG=1000000
MEM_SECONDS=${MEM_SECONDS:-30}
echo "bench: memory of a 10^4-combination sweep over $BIG bars ($MEM_SECONDS s of it)" >&2
"$B/fmlgen" --bars $BIG --seed 1 --out "$TMP/big.csv" >/dev/null
# shellcheck disable=SC2086
"$B/fmlhost" optimize "$PLUGIN" --bars "$TMP/big.csv" $MARKET --param FastLength=2:101:1 --param SlowLength=10:1000:10 \
  --method random --samples 10000 --jobs "$CORES" --out "$TMP/big" >"$TMP/big.log" 2>&1 &
SWEEP_PID=$!
pss() { awk '/^Pss:/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
PEAK_TOTAL=0 PEAK_WORKER=0 WORKERS=0
i=0
while [ $i -lt "$MEM_SECONDS" ] && kill -0 "$SWEEP_PID" 2>/dev/null; do
  sleep 1
  parent=$(pss "$SWEEP_PID")
  total=$parent worst=0 count=0
  for c in $(cat /proc/"$SWEEP_PID"/task/*/children 2>/dev/null); do
    w=$(pss "$c")
    total=$((total + w)); count=$((count + 1))
    [ "$w" -gt "$worst" ] && worst=$w
  done
  [ "$total" -gt "$PEAK_TOTAL" ] && PEAK_TOTAL=$total
  [ "$worst" -gt "$PEAK_WORKER" ] && PEAK_WORKER=$worst
  [ "$count" -gt "$WORKERS" ] && WORKERS=$count
  i=$((i + 1))
done
kill -INT "$SWEEP_PID" 2>/dev/null || true
wait "$SWEEP_PID" 2>/dev/null || true
SWEEP_PID=
BIG_DONE=$(json_field "$TMP/big/timings.json" combinations)
BARS_MB=$(awk -v n=$BIG 'BEGIN { printf "%.1f", n * 48 / 1048576 }')  # a 44-byte record and a 4-byte date per bar
ONE_RUN_MB=$("$B/bench/dualma_bench" --plugin "$PLUGIN" --mem $BIG | awk -F '\t' -v n=$BIG '{ v = $NF } END { printf "%.0f", v * n / 1048576 }')

TABLE="$TMP/table.md"
awk -v step="$STEP" -v n=$N -v one="$ONE" -v all="$ALL" -v naive="$NAIVE" -v cores="$CORES" -v replay="$REPLAY" '
  BEGIN {
    floor = 1e9 / (step * n)
    print "| figure | value |"
    print "|:---|---:|"
    printf "| Step ns/bar, %d bars | %.1f |\n", n, step
    printf "| floor 1 / (Step x bars), combinations/s | %.2f |\n", floor
    printf "| one worker, combinations/s | %.2f (%.0f %% of the floor) |\n", one, 100 * one / floor
    printf "| fmlhost run'"'"'s stepping alone (summary seconds), the same 50, combinations/s | %.2f (one worker: %.0f %% of it) |\n", replay, 100 * one / replay
    printf "| %d workers, combinations/s | %.2f (%.2f x cores x one worker) |\n", cores, all, all / (cores * one)
    printf "| naive loop of fmlhost run, combinations/s | %.2f |\n", naive
    printf "| one worker / naive loop | %.1f x |\n", one / naive
    printf "| %d workers / naive loop | %.1f x |\n", cores, all / naive
  }' >"$TABLE"
{
  echo "| memory, 10^4-combination sweep over $BIG bars on $WORKERS workers ($BIG_DONE combinations done in $MEM_SECONDS s) | |"
  echo "| all processes together (PSS: the bars the forked workers share counted once) | $((PEAK_TOTAL / 1024)) MB |"
  echo "| the largest worker (PSS) | $((PEAK_WORKER / 1024)) MB |"
  echo "| bars and dates, once | $BARS_MB MB |"
  echo "| one replay of the bars by itself (dualma_bench --mem: peak bytes/bar x bars) | $ONE_RUN_MB MB |"
  echo "| bars once + $WORKERS x one replay | $(awk -v b="$BARS_MB" -v w="$WORKERS" -v r="$ONE_RUN_MB" 'BEGIN { printf "%.0f", b + w * r }') MB |"
} >>"$TABLE"
echo
cat "$TABLE"

{
  echo "<!-- optimize-bench:begin (written by scripts/bench_optimize.sh; edit outside these markers) -->"
  echo "Last run: $(date -u '+%Y-%m-%d %H:%M UTC') on $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $CORES cores."
  echo
  cat "$TABLE"
  echo
  echo "Commands (bars from \`$RB/fmlgen --bars N --seed 1\`; MARKET = \`$MARKET\`):"
  echo
  echo '```'
  echo "$RB/bench/dualma_bench --plugin $RB/dualma.so --sizes $N --runs 5"
  echo "$RB/fmlhost optimize $RB/dualma.so --bars bars.csv MARKET --param FastLength=2:11:1 --param SlowLength=10:50:10 --jobs 1 --out one"
  echo "for f in $FAST; do for s in $SLOW; do $RB/fmlhost run $RB/dualma.so --bars bars.csv MARKET --param FastLength=\$f --param SlowLength=\$s --out naive; done; done"
  echo "$RB/fmlhost optimize $RB/dualma.so --bars bars.csv MARKET --param FastLength=2:$ALL_FAST:1 --param SlowLength=10:50:10 --jobs $CORES --out all"
  echo "$RB/fmlhost optimize $RB/dualma.so --bars big.csv MARKET --param FastLength=2:101:1 --param SlowLength=10:1000:10 --method random --samples 10000 --jobs $CORES --out big   # PSS sampled each second, then Ctrl-C"
  echo '```'
  echo "<!-- optimize-bench:end -->"
} >"$TMP/block.md"

sh "$ROOT/scripts/doc_block.sh" optimize-bench "$TMP/block.md" "$DOC" "## Optimiser"
echo "bench: optimiser figures written to docs/performance.md" >&2
