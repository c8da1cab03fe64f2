#!/bin/bash
# Drags the first column divider of the table demo ($1) on a private X server with xdotool, and checks by the lines
# the demo prints that the table's "col_widths" changed once the button was released. Needs xvfb and xdotool:
#   tests/support/with_xvfb.sh -s 800x600 editor-widgets/examples/xvfb_table.sh build/ci/editor-widgets/editor_widgets_table_demo
set -eu
demo=$1
work=$(mktemp -d)
log=$work/log
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$demo" >"$log" 2>"$work/err" &
pid=$!
fail() {
  echo "$1"; echo "log (last lines):"; tail -n 8 "$log"; tail -n 5 "$work/err"; exit 1
}
# Waits (up to 20 s) until the demo's last line matches the pattern.
expect() {
  for _ in $(seq 200); do
    if tail -n 1 "$log" | grep -qE -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "expected a line matching: $1"
}

for _ in $(seq 200); do
  wid=$(xdotool search --onlyvisible --name "Varlo table widths" 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "the demo window did not appear"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
# A move over the window makes a frame, which draws the caret in the first cell.
xdotool mousemove --window "$wid" 400 500
expect '^col_widths \[200\.0,200\.0,200\.0\] caret [0-9]+ [0-9]+$'
read -r x y < <(tail -n 1 "$log" | sed -E 's/.* caret ([0-9]+) ([0-9]+)$/\1 \2/')
# The caret stands at the cell's text, 12 in from the cell's left; the divider strip is the 3 pixels after the
# cell's 200.
divider_x=$((x - 12 + 201))
divider_y=$((y + 8))
xdotool mousemove --window "$wid" "$divider_x" "$divider_y"
sleep 0.2
xdotool mousedown 1
for step in 10 20 30 40 50 60; do
  xdotool mousemove --window "$wid" $((divider_x + step)) "$divider_y"
  sleep 0.05
done
sleep 0.2
# Nothing is written while the button is held.
tail -n 1 "$log" | grep -q '^col_widths \[200\.0,200\.0,200\.0\]' || fail "the widths changed before the release"
xdotool mouseup 1
expect '^col_widths \[260\.0,140\.0,200\.0\]'
echo "dragged by 60: $(tail -n 1 "$log")"
xdotool key ctrl+q 2>/dev/null || true
wait $pid
pid=""
