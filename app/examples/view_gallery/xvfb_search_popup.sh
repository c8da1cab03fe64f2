#!/bin/bash
# Opens the gallery ($1) on the search_popup fixture in a real X window, compares a screenshot of the recent
# documents with the reference image ($2, within a tolerance for glyph edges), then types "pro" into the query
# field, which must print one query change a keystroke, and clicks the first hit, which must print its open message.
# VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference instead (look at it before committing).
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh -s 800x600 app/examples/view_gallery/xvfb_search_popup.sh \
#     build/ci/app/examples/view_gallery/view_gallery app/tests/reference/search_popup_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 800x600 search_popup

expect_screenshot "$reference"

# The query field spans the panel's top row, from y 74 to 122 (search_popup_fixture.cpp).
xdotool mousemove --window "$wid" 300 96 click 1
for key in p r o; do
  mark=$(lines)
  xdotool type --window "$wid" "$key"
  wait_for "SearchQueryChanged" "$mark"
done
# The first hit's title sits some 45 px below the query row.
click_expect 200 178 "OpenSearchResult d1"
quit_and_expect "SearchQueryChanged p
SearchQueryChanged pr
SearchQueryChanged pro
OpenSearchResult d1"
