#!/bin/bash
# Opens the demo ($1) on a private X server and works its drop-down with xdotool: a click on "Menu" opens it,
# Escape closes it; opened again, a click on its second item picks it, and a press outside closes it. The demo
# prints each message it handles; the script compares that log with the expected one. Needs xvfb and xdotool:
#   tests/support/with_xvfb.sh -s 640x480 ui-extensions/examples/xvfb_drop_down.sh build/ci/ui-extensions/ui_extensions_demo
set -eu
demo=$1
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
start_demo "$demo"
find_window "Varlo widget extensions demo"
sleep 1
xdotool mousemove --window "$wid" 50 25 click 1
wait_lines 1
xdotool key --window "$wid" Escape
wait_lines 2
xdotool mousemove --window "$wid" 50 25 click 1
wait_lines 3
# The drop-down is 120 wide, centred below the 80-wide button: x -10..110, clamped to 0; items at y 40..70, 70..100.
xdotool mousemove --window "$wid" 60 85 click 1
wait_lines 4
xdotool mousemove --window "$wid" 300 60 click 1
wait_lines 5
quit_demo
expected=$'opened\ndismissed\nopened\npicked Second\ndismissed'
if [ "$(cat "$log")" != "$expected" ]; then
  echo "unexpected log:"; cat "$log"; exit 1
fi
