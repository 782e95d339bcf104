#!/bin/sh
# make demo: what the built plug-in tells a host, then a backtest of the
# bundled sample bars through fmlhost, its summary and the report's path.
# Usage: sh scripts/demo.sh BUILD_DIR   (a linux-i686 build)
# The run's options are the ones the golden regression test uses.
set -eu
B=${1:?usage: sh scripts/demo.sh BUILD_DIR}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT="$ROOT/build/demo"
# The sample's sessions, the night first: days are trading days, a night
# bar counted in the next day session's day (a Friday night in Monday's).
SESSIONS=21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00

"$B/fmlhost" info "$B/dualma.so"
echo
"$B/fmlhost" run "$B/dualma.so" --bars "$ROOT/data/sample/bars.csv" --symbol SAMPLE \
  --tick 0.2 --digits 1 --multiplier 10 --commission 2 --tz CST-8 --sessions "$SESSIONS" --out "$OUT"
echo
echo "Open $OUT/report.html in a browser to see the chart, the trades and the equity curve."
echo
# A small sweep of the same sample: two look-backs on all cores.
"$B/fmlhost" optimize "$B/dualma.so" --bars "$ROOT/data/sample/bars.csv" --symbol SAMPLE \
  --tick 0.2 --digits 1 --multiplier 10 --commission 2 --tz CST-8 --sessions "$SESSIONS" \
  --param FastLength=2:20:1 --param SlowLength=10:60:5 --constraint 'FastLength < SlowLength' \
  --out "$ROOT/build/demo-optimize"
echo
echo "Open $ROOT/build/demo-optimize/optimize.html for the heat map, the top combinations and the stability hint."
