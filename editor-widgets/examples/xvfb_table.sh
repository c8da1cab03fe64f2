#!/bin/bash
# Drags the first column divider of the table demo ($1) on a private X server with xdotool, and checks by the lines
# the demo prints that the table's "col_widths" changed once the button was released. Needs xvfb and xdotool:
#   tests/support/with_xvfb.sh -s 800x600 editor-widgets/examples/xvfb_table.sh build/ci/editor-widgets/editor_widgets_table_demo
set -eu
demo=$1
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
start_demo "$demo"
find_window "Varlo table widths"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
# A move over the window makes a frame, which draws the caret in the first cell.
xdotool mousemove --window "$wid" 400 500
expect_last_match '^col_widths \[200\.0,200\.0,200\.0\] caret [0-9]+ [0-9]+$'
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
expect_last_match '^col_widths \[260\.0,140\.0,200\.0\]'
echo "dragged by 60: $(tail -n 1 "$log")"
quit_demo
