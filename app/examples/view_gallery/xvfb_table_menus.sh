#!/bin/bash
# Opens the gallery ($1) on the table_menus fixture (three group sections under two tabs) in a real X window at
# 1000 × 700 and drives it with xdotool: a header cell opens the column menu, "Sort" its submenu and "Sort
# descending" prints its message; a double click on a tab begins its rename, typing and Return print the new name
# and the rename; a group's chevron collapses it. Each must print its message.
# Needs an X server (tests/support/with_xvfb.sh) and xdotool:
#   tests/support/with_xvfb.sh -s 1000x700 app/examples/view_gallery/xvfb_table_menus.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 1000x700 table_menus

# The layout at 1000 × 700: the tabs from x 80 at y 32 (29 high); the body 73 down, 48 in. The first section's
# header (36 high, its chevron at x 60 to 80) and then its header row (36 high, the "Name" cell from x 70).
xdotool mousemove --window "$wid" 150 127
sleep 0.3
xdotool click 1
expect_logged "OpenGroupColumnMenu name o1"

# The menu hangs 2 px below the header row: the rename row (34 high) over "Sort", the title column's first item.
xdotool mousemove --window "$wid" 130 205 click 1
expect_logged "ToggleSortMenu"
# The sort submenu's corner is 276 right of the menu's anchor and 80 below it: "Sort descending" is its second item.
xdotool mousemove --window "$wid" 420 243 click 1
expect_logged "SortDescending"

# A double click on the first tab begins its rename; a press in the field focuses it, then End, typing and Return.
xdotool mousemove --window "$wid" 100 46
sleep 0.3
xdotool click --repeat 2 --delay 80 1
expect_logged "BeginTableRename t1"
sleep 0.5
xdotool click 1
sleep 0.3
xdotool key End
xdotool type X
expect_logged "TableNameChanged TasksX"
xdotool key Return
expect_logged "RenameTable"

# The first group's chevron collapses it.
xdotool mousemove --window "$wid" 70 91 click 1
expect_logged "ToggleGroupCollapsed o1"

quit_demo
