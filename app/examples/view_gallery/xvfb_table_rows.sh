#!/bin/bash
# Opens the gallery ($1) on the table_rows fixture in a real X window and drags the header's first separator 40 px
# to the right with xdotool: the gallery must print the live width after each move and one commit on release, and
# a screenshot taken with ImageMagick's `import` must show the separator line where the wider column now ends.
# Needs an X server (tests/support/with_xvfb.sh), xdotool and ImageMagick:
#   tests/support/with_xvfb.sh -s 640x300 app/examples/view_gallery/xvfb_table_rows.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 640x300 table_rows

# Waits until the window shows the grid line (#d4d4d8) at ($1, $2).
wait_line_at() { wait_for_pixel "$1" "$2" D4D4D8; }

# The first column is 180 wide: its separator's line is at x 182 (table_fixtures.cpp). Below the header, at y 60,
# the first body row's separator.
wait_line_at 182 60
xdotool mousemove --window "$wid" 182 18 mousedown 1
xdotool mousemove --window "$wid" 202 18
wait_lines 1
xdotool mousemove --window "$wid" 222 18
wait_lines 2
xdotool mouseup 1
wait_lines 3
wait_line_at 222 60
[ "$(pixel_at 182 60)" != D4D4D8 ] || { echo "the old separator line is still drawn"; exit 1; }
quit_and_expect "ColumnResizing 0 200
ColumnResizing 0 220
ColumnResized 0 220"
