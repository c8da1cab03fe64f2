#!/bin/bash
# Drives the editor demo ($1) on a private X server: xdotool types two lines joined by Shift+Return into the
# editor and sends them with Return, then opens the pick list and chooses "Editor" with the mouse. The demo prints
# what happens; the script waits for each expected line. Needs xvfb and xdotool:
#   tests/support/with_xvfb.sh -s 640x480 toolkit/examples/xvfb_editor.sh build/ci/toolkit/toolkit_editor_demo
set -eu
demo=$1
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
start_demo "$demo"
find_window "Varlo editor demo"
sleep 1
# Without a window manager the keyboard follows the pointer: it stays over the editor while typing.
xdotool mousemove --window "$wid" 100 30 click 1
sleep 0.3
xdotool type --delay 30 "first line"
expect_last_is "text first line"
xdotool key shift+Return
expect_last_is 'text first line\n'
xdotool type --delay 30 "second"
expect_last_is 'text first line\nsecond'
xdotool key Return
expect_last_is 'sent first line\nsecond'

# The pick list sits below the two-line editor (padding 20, spacing 20): its field at about y 96, its options 37
# high below it; "Editor" is the second.
xdotool mousemove --window "$wid" 80 100 click 1
sleep 0.3
xdotool mousemove --window "$wid" 80 170 click 1
expect_last_is "picked Editor"

quit_demo
