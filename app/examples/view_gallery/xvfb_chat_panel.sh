#!/bin/bash
# Opens the gallery ($1) on the chat panel fixture in a real X window, compares a screenshot of it with the
# reference image ($2, within a tolerance for glyph edges), then types "hello" into the input box and presses Return:
# the gallery must print the editor's actions for each letter and then `Send`.
# VARLO_UPDATE_REFERENCE=1 writes the screenshot as the new reference instead (look at it before committing).
# Needs an X server (tests/support/with_xvfb.sh), xdotool, xwd and ImageMagick:
#   tests/support/with_xvfb.sh -s 640x700 app/examples/view_gallery/xvfb_chat_panel.sh \
#     build/ci/app/examples/view_gallery/view_gallery app/tests/reference/chat_panel_gallery_xvfb.png
set -eu
gallery=$1
reference=$2
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 320x640 chat_panel

expect_screenshot "$reference"

# The editor's line lies at y 578 (chat_panel_fixture.cpp).
xdotool mousemove --window "$wid" 60 578 click 1
wait_lines 1
xdotool type --window "$wid" --delay 100 hello
wait_lines 6
xdotool key --window "$wid" Return
wait_lines 7
quit_and_expect "EditInput Click
EditInput Insert h
EditInput Insert e
EditInput Insert l
EditInput Insert l
EditInput Insert o
Send"
