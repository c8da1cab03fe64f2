#!/bin/bash
# Opens the gallery ($1) on the table_grid fixture in a real X window at 1800 × 700 and drives the row menu, the date
# editor and the link editor with xdotool: "Delete row" in a row's menu prints the row; a click on a date cell opens
# its editor, "Date format" toggles the format menu and day 14 prints the picked date; a URL typed into a link
# cell's editor prints one text a key and Return the commit (the link editor comes last: its field, scrolled into
# view, moves the table sideways). Needs an X server (tests/support/with_xvfb.sh) and
# xdotool (keys go to the window under the pointer, which stays over it):
#   tests/support/with_xvfb.sh -s 1800x700 app/examples/view_gallery/xvfb_cell_popups.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 1800x700 table_grid

# Columns of 180 with their 5 px slots from x 70 (48 in, the 22 px gutter): "Due" from 1180 to 1360, "Link" from
# 1550 to 1730; the first row from y 110 to 150 (32 of padding, the tabs bar 29, 12 of space, the header 36 and
# its line).
for _ in $(seq 50); do
  xdotool mousemove --window "$wid" 300 $((124 + RANDOM % 10))
  grep -q "^RowHovered " "$log" && break
  sleep 0.1
done
wait_for "^RowHovered row-0" 0

# The hovered second row's gutter button (y 151 to 191) opens its menu below the gutter: "Delete row", the last
# entry, near y 311.
mark=$(lines)
xdotool mousemove --window "$wid" 300 170
wait_for "^RowHovered row-1$" "$mark"
sleep 0.2
xdotool mousemove --window "$wid" 59 170 click 1
wait_for "^OpenRowMenu row-1$" "$mark"
click_expect 100 311 "^DeleteRow row-1$"

# The date editor hangs 2 px below the cell: its card from y 152, 10 px of padding, the date field, the month row,
# the weekdays and then the weeks of March 2024 (the cell's date), 30 high and 2 apart from about y 256. March 1,
# 2024 is a Friday: the 14th is a Thursday in the third week, x 1292 to 1324. "Date format" follows the five weeks,
# near y 436.
click_expect 1250 130 "^OpenDateEditor row-0 due$"
click_expect 1230 436 "^ToggleDateFormatMenu$"
click_expect 1308 334 "^PickDate 2024 3 14 row-0 due$"

# The link editor, 310 wide, is moved left to end at the window's right edge; its field from about y 184 to 220.
click_expect 1640 130 "^OpenLinkEditor row-0 link$"
mark=$(lines)
xdotool mousemove --window "$wid" 1600 201 click 1
sleep 0.2
for key in a period i o; do xdotool key "$key"; done
wait_for "^LinkTextChanged a.io$" "$mark"
xdotool key Return
wait_for "^CommitLink$" "$mark"
typed=$(tail -n +"$((mark + 1))" "$log" | grep -c "^LinkTextChanged" || true)
[ "$typed" = 4 ] || { echo "expected four texts, saw $typed"; cat "$log"; exit 1; }

quit_demo
