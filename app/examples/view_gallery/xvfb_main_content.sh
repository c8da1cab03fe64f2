#!/bin/bash
# Opens the gallery ($1) on the main content fixture in a real X window, compares a screenshot of it with the
# reference image ($2, within a tolerance for glyph edges), then drags the sidebar's resize handle with xdotool: to
# x 300, past the largest width to 520 (nothing), back to 500, then releases and moves on (nothing). The widths the
# gallery prints must end with the release. VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference
# instead (look at it before committing). Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and
# ImageMagick:
#   tests/support/with_xvfb.sh -s 1100x700 app/examples/view_gallery/xvfb_main_content.sh \
#     build/ci/app/examples/view_gallery/view_gallery app/tests/reference/main_content_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 1000x600 main_content

expect_screenshot "$reference"

# The handle is the 4 pixels right of the 260-wide sidebar.
xdotool mousemove --window "$wid" 262 400 mousedown 1
xdotool mousemove --window "$wid" 300 400
wait_lines 1
# The handle followed the sidebar to 300; the drag goes on from there.
xdotool mousemove --window "$wid" 520 400
xdotool mousemove --window "$wid" 500 400
wait_lines 2
xdotool mouseup 1
xdotool mousemove --window "$wid" 400 400
# A press on "My space" after the move: the move is handled before it, so a width it sent would show first.
xdotool mousemove --window "$wid" 100 65 click 1
wait_lines 3
quit_and_expect "SidebarResized 300
SidebarResized 500
View 3"
