#!/bin/sh
# The backtest report at 10^4, 10^5 and 10^6 bars: file size, time from
# navigation to the chart's first full paint in headless Chromium (median of
# three fresh loads) and the page's JS memory then; the stages of the largest. Writes
# the table into its own section of docs/performance.md.
# Usage: sh scripts/bench_report.sh BUILD_DIR   (a linux-i686 build)
set -eu

B=${1:?usage: sh scripts/bench_report.sh BUILD_DIR}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$(cd "$B" && pwd)
case "$B" in "$ROOT"/*) RB=${B#"$ROOT"/} ;; *) RB=$B ;; esac
DOC="$ROOT/docs/performance.md"
SIZES="10000 100000 1000000"

for tool in report_sample report_paint; do
  [ -x "$B/$tool" ] || { echo "bench: $B/$tool missing; build the linux-i686 preset" >&2; exit 2; }
done

TMP=$(mktemp -d /tmp/dualma-report-bench.XXXXXX)
trap 'rm -rf "$TMP"' EXIT INT TERM

echo "bench: the report in headless Chromium (sizes: $SIZES)" >&2
: >"$TMP/rows.tsv"
for n in $SIZES; do
  "$B/report_sample" "$TMP/r_$n.html" "$n"
  if REPORT_PAINT_STAGES=1 "$B/report_paint" "$TMP/r_$n.html" 3 >"$TMP/p_$n.tsv" 2>"$TMP/s_$n.txt"; then
    printf '%s\t%s\n' "$n" "$(cat "$TMP/p_$n.tsv")" >>"$TMP/rows.tsv"
  else
    echo "bench: the report of $n bars did not draw (row n/a):" >&2; tail -n 3 "$TMP/s_$n.txt" >&2
  fi
done

TABLE="$TMP/table.md"
awk 'BEGIN {
       FS = "\t"
       print "| bars | report size | first paint | JS memory (heap + array buffers) |"
       print "|---:|---:|---:|---:|"
     }
     { printf "| %s | %.1f MB | %d ms | %d MB |\n", $1, $2 / 1e6, $3, $4 }' "$TMP/rows.tsv" >"$TABLE"
# The stages of the second load of the largest size (the page's own marks).
STAGES=$(sed -n 2p "$TMP/s_1000000.txt" 2>/dev/null | tr -d '"' || true)

echo
cat "$TABLE"
[ -n "$STAGES" ] && echo "stages at 10^6 bars (ms): $STAGES"

CPU=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
CHROMIUM=$(chromium --version 2>/dev/null | head -n1 || echo chromium)
{
  echo "<!-- report-bench:begin (written by scripts/bench_report.sh; edit outside these markers) -->"
  echo "Last run: $(date -u '+%Y-%m-%d %H:%M UTC') on $CPU, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg); $CHROMIUM, headless, 1280x1000."
  echo
  cat "$TABLE"
  echo
  [ -n "$STAGES" ] && echo "Stages of the first paint at 10^6 bars (second load), ms each: $STAGES." && echo
  echo '```'
  echo "$RB/report_sample TMPDIR/r_N.html N"
  echo "REPORT_PAINT_STAGES=1 $RB/report_paint TMPDIR/r_N.html 3    # prints bytes, first-paint ms, JS memory MB"
  echo '```'
  echo "<!-- report-bench:end -->"
} >"$TMP/block.md"

sh "$ROOT/scripts/doc_block.sh" report-bench "$TMP/block.md" "$DOC" "## The backtest report"
echo "bench: report figures written to docs/performance.md" >&2
