#!/bin/bash
# Opens the gallery ($1) on the table_cells fixture in a real X window: a click on the text cell and "héllo" typed
# with xdotool must print the focus, the caret's place, one CellInput a key (each with the whole text so far), and
# Return the commit; a click on the check box, a press outside the input that still has the focus, must print a
# second commit and the value that checks the box. Needs an X server
# (tests/support/with_xvfb.sh) and xdotool:
#   tests/support/with_xvfb.sh -s 640x120 app/examples/view_gallery/xvfb_table_cells.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"
# xdotool types letters the server's US keymap lacks by mapping them onto a spare key for a moment, which races
# with Qt rereading the keymap (under load "é" was lost); so "é" gets a key of its own before the gallery starts.
xmodmap -e "keycode 8 = eacute"
start_gallery "$gallery" 640x120 table_cells

# The text cell lies from x 205 to 385, the row from y 0 to 48 (table_fixtures.cpp).
xdotool mousemove --window "$wid" 260 24 click 1
wait_lines 2
# One key at a time, each after the frame that shows the text so far, as a person types.
lines=2
for key in h eacute l l o; do
  xdotool key --window "$wid" "$key"
  lines=$((lines + 1))
  wait_lines $lines
done
xdotool key --window "$wid" Return
wait_lines $((lines + 1))
# The check box: 22 × 22 from x 402, centred in the row.
xdotool mousemove --window "$wid" 413 24 click 1
wait_lines $((lines + 3))
quit_and_expect 'FocusCell r1 notes
CellCursorMoved 0
CellInput r1 notes {"type":"Text","value":"h"}
CellInput r1 notes {"type":"Text","value":"hé"}
CellInput r1 notes {"type":"Text","value":"hél"}
CellInput r1 notes {"type":"Text","value":"héll"}
CellInput r1 notes {"type":"Text","value":"héllo"}
CommitCellEdit r1 notes
CommitCellEdit r1 notes
SetCellValue r1 done {"type":"Checkbox","value":true}'
