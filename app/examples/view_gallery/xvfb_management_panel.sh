#!/bin/bash
# Opens the gallery ($1) in a real X window at 640 × 600, first on the management_panel fixture: the "Members" tab
# prints SelectTab; Design's edit icon prints StartRenameSpace and opens its rename row, where "ab" typed prints one
# RenameTextChanged a key and Return CommitRename; Ops's trash icon prints AskDeleteSpace. Then on the share_dialog
# fixture: "Done" prints ShareDone. Needs an X server (tests/support/with_xvfb.sh), xdotool and ImageMagick:
#   tests/support/with_xvfb.sh -s 640x600 app/examples/view_gallery/xvfb_management_panel.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"

start_gallery "$gallery" 640x600 management_panel
# The 520-wide card from (60, 26).
xdotool mousemove --window "$wid" 226 101 click 1
wait_lines 1
# Design's row: its edit icon at (500, 149).
xdotool mousemove --window "$wid" 500 149 click 1
wait_lines 2
# The rename row on the row colour from (84, 130) to (556, 178), its input from (94, 137) to (484, 172). A press on
# the input takes the focus and prints nothing; keys go to the window under the pointer.
wait_for_pixel 550 140 EEEEF0
xdotool mousemove --window "$wid" 300 155 click 1
xdotool key End
xdotool key a
wait_lines 3
xdotool key b
wait_lines 4
xdotool key Return
wait_lines 5
# Ops's row moved up under the rename row: its trash icon at (530, 200).
xdotool mousemove --window "$wid" 530 200 click 1
wait_lines 6
quit_and_expect "SelectTab 1
StartRenameSpace s1
RenameTextChanged Designa
RenameTextChanged Designab
CommitRename
AskDeleteSpace s2"

start_gallery "$gallery" 640x600 share_dialog
# The white card from (70, 58) to (570, 542); "Done" at (122, 505).
wait_for_pixel 300 450 FFFFFF
xdotool mousemove --window "$wid" 122 505 click 1
wait_lines 1
quit_and_expect "ShareDone"
