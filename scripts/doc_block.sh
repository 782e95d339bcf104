#!/bin/sh
# Puts a generated block into a document: replaces what stands between the
# block's <!-- NAME:begin ... --> and <!-- NAME:end --> markers, or, when the
# document has no such block yet, appends it under HEADING (and creates the
# document when it is missing).
# Usage: doc_block.sh NAME BLOCK_FILE DOC HEADING
set -e
NAME=$1 BLOCK=$2 DOC=$3 HEADING=$4
if [ -f "$DOC" ] && grep -q "<!-- $NAME:begin" "$DOC"; then
  tmp="$DOC.tmp.$$"
  awk -v block="$BLOCK" -v begin="<!-- $NAME:begin" -v end="<!-- $NAME:end" '
    index($0, begin) == 1 { while ((getline l < block) > 0) print l; skip = 1; next }
    index($0, end) == 1 { skip = 0; next }
    !skip { print }' "$DOC" >"$tmp"
  cat "$tmp" >"$DOC"
  rm -f "$tmp"
else
  mkdir -p "$(dirname "$DOC")"
  sep=""
  [ -f "$DOC" ] && sep=yes
  { [ -n "$sep" ] && echo; echo "$HEADING"; echo; cat "$BLOCK"; } >>"$DOC"
fi
