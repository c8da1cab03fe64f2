#!/bin/bash
# Opens the gallery ($1) on the table_grid fixture (2,000 rows in the main scroll area) in a real X window at
# 1000 × 700 and drives it with xdotool: twenty wheel steps down, then a screenshot that must match the reference
# ($2: the pinned header over rows far below the first); the hovered row's gutter button, a header cell, a drag of
# a body row's separator and the sideways wheel (buttons 6 and 7) must each print their message.
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh -s 1000x700 app/examples/view_gallery/xvfb_table_grid.sh \
#     build/ci/app/examples/view_gallery/view_gallery app/tests/reference/table_grid_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 1000x700 table_grid

# Once the first frame is up, the pointer over a row reports it.
for _ in $(seq 50); do
  xdotool mousemove --window "$wid" 500 $((390 + RANDOM % 20))
  grep -q "^RowHovered " "$log" && break
  sleep 0.1
done
wait_for "RowHovered row-" 0

# Twenty wheel steps down over the table (60 px each): the header stays on top of rows 29 and below.
xdotool mousemove --window "$wid" 500 400
for _ in $(seq 20); do xdotool click 5; done
wait_for "DatabaseViewScrolled 1200 " 0
# Away from the rows, so that no row shows its gutter button in the picture.
xdotool mousemove --window "$wid" 20 690
expect_screenshot "$reference"

# The hovered row's gutter button (the 22 px left of the first cell, 48 px in) opens that row's menu.
mark=$(lines)
xdotool mousemove --window "$wid" 300 300
wait_for "RowHovered row-" "$mark"
sleep 0.2
xdotool mousemove --window "$wid" 59 300 click 1
wait_for "OpenRowMenu row-" "$mark"
# The menu opens; a press outside it closes it before anything under the press sees it.
click_expect 500 10 "^CloseRowMenu$"

# A header cell: the pinned header at the top of the window opens the column's menu.
click_expect 300 18 "OpenColumnMenu status"

# The separator after the first column (line at x 252) dragged 40 px in a body row.
mark=$(lines)
xdotool mousemove --window "$wid" 252 300
wait_for "RowHovered row-" "$mark"
sleep 0.3
mark=$(lines)
xdotool mousedown 1
xdotool mousemove --window "$wid" 272 300
xdotool mousemove --window "$wid" 292 300
xdotool mouseup 1
wait_for "ColumnResized 0 220" "$mark"
tail -n +"$((mark + 1))" "$log" | grep -E "^Column" | head -1 | grep -q "^ColumnResizing 0 " ||
  { echo "no live width before the commit"; cat "$log"; exit 1; }

# Sideways: button 7 scrolls right, button 6 back; the offsets reported grow, then shrink.
mark=$(lines)
xdotool mousemove --window "$wid" 500 400
for _ in $(seq 3); do xdotool click 7; done
wait_for "TableScrolled 180 " "$mark"
offsets=$(tail -n +"$((mark + 1))" "$log" | sed -n 's/^TableScrolled \([0-9.]*\) .*/\1/p' | tr '\n' ' ')
[ "$offsets" = "60 120 180 " ] || { echo "unexpected sideways offsets: $offsets"; exit 1; }
mark=$(lines)
xdotool click 6
wait_for "TableScrolled 120 " "$mark"

xdotool key --window "$wid" ctrl+q 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=
[ $status -eq 0 ] || { echo "the gallery ended with status $status"; exit $status; }
