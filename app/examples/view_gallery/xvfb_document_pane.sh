#!/bin/bash
# Opens the gallery ($1) on the document_pane fixture in a real X window, compares a screenshot of it with the
# reference image ($2, within a tolerance for glyph edges) and checks that a click on Bold prints `toolbar 0`, one on
# the Heading trigger `toolbar 6` (opening the menu), and one on "Heading 2" in that menu `toolbar 9 2`.
# VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference instead (look at it before committing).
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh -s 1000x700 app/examples/view_gallery/xvfb_document_pane.sh \
#     build/ci/app/examples/view_gallery/view_gallery app/tests/reference/document_pane_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 1000x700 document_pane

expect_screenshot "$reference"

# The toolbar's row is 28 high from y 6; Bold's button spans x 239 to 267, the Heading trigger's 80 to 129.
click_expect 253 20 "^toolbar 0$"
click_expect 104 20 "^toolbar 6$"
# The Heading menu hangs at (80, 37): its rows are 28 high from y 43, "Heading 2" the third.
click_expect 130 113 "^toolbar 9 2$"
quit_and_expect "toolbar 0
toolbar 6
toolbar 9 2"
