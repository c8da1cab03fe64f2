#!/bin/bash
# Opens the gallery ($1) on the sidebar fixture in a real X window, compares a screenshot of it with the reference
# image ($2, within a tolerance for glyph edges) and checks that a click on "My space" prints `SelectMySpace`.
# VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference instead (look at it before committing).
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh app/examples/view_gallery/xvfb_sidebar.sh build/ci/app/examples/view_gallery/view_gallery \
#     app/tests/reference/sidebar_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 280x640 sidebar

expect_screenshot "$reference"

# "My space" lies on the row from y 50 to 81 (sidebar_fixture.cpp).
xdotool mousemove --window "$wid" 60 65 click 1
wait_lines 1
quit_and_expect SelectMySpace
