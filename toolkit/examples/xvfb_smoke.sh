#!/bin/bash
# Opens the demo on a private X server, clicks its button twice, presses Ctrl+Shift+X, turns the mouse wheel two
# notches over the list, rests the pointer on the button, and screenshots the window into $2 (an XWD file); then
# compares the screenshot with the reference image $4 using the comparison tool $3, and closes the demo with
# Escape. Needs xvfb, xdotool and x11-apps. Usage:
#   tests/support/with_xvfb.sh -s 640x480 toolkit/examples/xvfb_smoke.sh build/ci/toolkit/toolkit_demo out.xwd \
#     build/ci/toolkit/compare_screenshot toolkit/tests/reference/demo_xvfb.png
set -eu
demo=$1
out=$2
compare=$3
reference=$4
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
start_demo "$demo"
find_window "Varlo toolkit demo"
sleep 0.5
# The positions are those the reference-image test uses (demo_view.hpp's layout at 400 × 200).
xdotool mousemove --window "$wid" 40 60 click 1 click 1
xdotool key --window "$wid" ctrl+shift+x
xdotool mousemove --window "$wid" 330 100 click 5 click 5
xdotool mousemove --window "$wid" 40 60
sleep 0.5
xwd -silent -id "$wid" > "$out"
quit_demo Escape
# Shows "Pressed 2 times", "Last key: Mod-Shift-x", the list two wheel notches down and the button hovered.
"$compare" "$out" "$reference" 24 0.01 "${out%.xwd}.png"
