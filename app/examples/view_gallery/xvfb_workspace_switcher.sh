#!/bin/bash
# Opens the gallery ($1) on the workspace switcher fixture in a real X window, compares a screenshot of the switcher
# with the reference image ($2, within a tolerance for glyph edges), presses the current workspace's row (nothing),
# opens the creation form, types a name, presses Return (nothing), "Create" and the form's close button, and back on
# the switcher presses another workspace's row: the gallery must print each message in turn.
# VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference instead (look at it before committing).
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh -s 640x700 app/examples/view_gallery/xvfb_workspace_switcher.sh \
#     build/ci/app/examples/view_gallery/view_gallery app/tests/reference/workspace_switcher_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 600x640 workspace_switcher

expect_screenshot "$reference"

# The rows and the create button by workspace_switcher_fixture.cpp: the current row says nothing.
xdotool mousemove --window "$wid" 200 214 click 1
click_expect 400 427 "^CreateNew$"
[ "$(lines)" -eq 1 ] || { echo "the current workspace's row answered"; cat "$log"; exit 1; }

# The creation form: the name input from y 130 to 171, "Create" from y 231 to 264 ending at x 512.
click_expect_none() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
click_expect_none 200 150
mark=$(lines)
xdotool type --window "$wid" --delay 100 Acme
wait_for "^SetName Acme$" "$mark"
xdotool key --window "$wid" Return
click_expect 480 247 "^Submit$"
# The form's close button at the header's right end; then the switcher again, whose first row switches.
click_expect 499 77 "^CloseCreation$"
click_expect 200 152 "^SwitchTo w-1$"
quit_and_expect "CreateNew
SetName A
SetName Ac
SetName Acm
SetName Acme
Submit
CloseCreation
SwitchTo w-1"
