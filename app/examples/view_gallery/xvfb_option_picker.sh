#!/bin/bash
# Opens the gallery ($1) on the table_grid fixture in a real X window at 1000 × 700 and drives the option picker of
# a select cell with xdotool: a click on the cell opens it, "Ne" typed in its search field prints one search a key
# and Return the submit (which closes a select cell's picker); opened again, an option's "⋮" opens its editor, and
# a click on empty space of the view dismisses the picker. Needs an X server (tests/support/with_xvfb.sh) and
# xdotool (keys go to the window under the pointer, which stays over it):
#   tests/support/with_xvfb.sh -s 1000x700 app/examples/view_gallery/xvfb_option_picker.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 1000x700 table_grid

# The Status column lies from x 255 to 435 (48 in, the 22 px gutter, Name 180 and its slot); the first row from
# y 110 to 150 (32 of padding, the tabs bar 29, 12 of space, the header 36 and its line). The picker hangs 2 px
# below the cell: its search field from y 160 to 196, its first option row from about y 226 to 258 with "⋮" from
# x 271 to 293.
open_picker() {
  click_expect 300 129 "^OpenOptionPicker row-0 status$"
}

# Once the first frame is up, the pointer over a row reports it.
for _ in $(seq 50); do
  xdotool mousemove --window "$wid" 300 $((124 + RANDOM % 10))
  grep -q "^RowHovered " "$log" && break
  sleep 0.1
done
wait_for "^RowHovered row-0" 0
open_picker

mark=$(lines)
xdotool mousemove --window "$wid" 350 178 click 1
sleep 0.2
xdotool key N
wait_for "^OptionSearchChanged N$" "$mark"
xdotool key e
wait_for "^OptionSearchChanged Ne$" "$mark"
xdotool key Return
wait_for "^SubmitOptionSearch$" "$mark"
searches=$(tail -n +"$((mark + 1))" "$log" | grep -c "^OptionSearchChanged" || true)
[ "$searches" = 2 ] || { echo "expected two searches, saw $searches"; cat "$log"; exit 1; }

open_picker
mark=$(lines)
xdotool mousemove --window "$wid" 282 241 click 1
wait_for "^EditOption o1$" "$mark"
tail -n +"$((mark + 1))" "$log" | grep -q "^PickOption" && { echo "the menu button also picked"; cat "$log"; exit 1; }

# The view's top margin, outside every pop-up.
click_expect 500 10 "^CloseOptionPicker$"

quit_demo
