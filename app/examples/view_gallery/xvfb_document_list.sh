#!/bin/bash
# Opens the gallery ($1) on the document_list fixture in a real X window, compares a screenshot of it with the
# reference image ($2, within a tolerance for glyph edges) and checks that typing two letters into the title filter
# prints one `SetTitleFilter` a keystroke and that the grid button prints `SetListLayout(false)`.
# VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference instead (look at it before committing).
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh -s 900x600 app/examples/view_gallery/xvfb_document_list.sh \
#     build/ci/app/examples/view_gallery/view_gallery app/tests/reference/document_list_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 900x600 document_list

expect_screenshot "$reference"

# The filter field spans x 522 to 762 on the filter bar's line (y 145); the grid button is the first at its left.
xdotool mousemove --window "$wid" 600 145 click 1
xdotool type --window "$wid" --delay 100 ab
wait_lines 2
xdotool mousemove --window "$wid" 30 145 click 1
wait_lines 3
quit_and_expect "SetTitleFilter a
SetTitleFilter ab
SetListLayout(false)"
