#!/bin/bash
# Opens the gallery ($1) on the document_rows fixture in a real X window, compares a screenshot of it with the
# reference image ($2, within a tolerance for glyph edges) and checks that a click on the first row prints
# `OpenRowDocument d1` and one on its more button `OpenRowMenu d1`.
# VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference instead (look at it before committing).
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh app/examples/view_gallery/xvfb_document_rows.sh build/ci/app/examples/view_gallery/view_gallery \
#     app/tests/reference/document_rows_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 900x400 document_rows

expect_screenshot "$reference"

# The first row lies from y 0 to 90, its more button from x 846 to 870 (document_fixtures.cpp).
xdotool mousemove --window "$wid" 300 45 click 1
wait_lines 1
xdotool mousemove --window "$wid" 858 45 click 1
wait_lines 2
quit_and_expect "OpenRowDocument d1
OpenRowMenu d1"
