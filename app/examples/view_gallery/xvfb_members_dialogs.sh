#!/bin/bash
# Opens the gallery ($1) in a real X window at 640 × 600, first on the members_dialog fixture: "ab" typed into the
# e-mail field prints one EmailChanged a key and Return SendInvite; "Reviewer" chosen in Bob's role chooser prints
# ChangeRole. Then on the preferences fixture: "Edit" on the Reviewer row prints EditRole and opens the role editor,
# whose "Delete Role" prints RequestDeleteRole. Needs an X server (tests/support/with_xvfb.sh), xdotool and
# ImageMagick:
#   tests/support/with_xvfb.sh -s 640x600 app/examples/view_gallery/xvfb_members_dialogs.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"

start_gallery "$gallery" 640x600 members_dialog
# The 500-wide dialog from x 70: the e-mail field from (94, 145) to (307, 181). A press on it takes the focus and
# prints nothing; keys go to the window under the pointer.
xdotool mousemove --window "$wid" 200 163 click 1
xdotool key a
wait_lines 1
xdotool key b
wait_lines 2
xdotool key Return
wait_lines 3
# Bob's chooser from (397, 262) to (505, 297); its menu opens below it with the selected "Member" on the hover
# colour #ececee and "Reviewer" third, from y 372 to 408.
xdotool mousemove --window "$wid" 450 279 click 1
wait_for_pixel 420 360 ECECEE
xdotool mousemove --window "$wid" 437 390 click 1
wait_lines 4
quit_and_expect "EmailChanged a
EmailChanged ab
SendInvite
ChangeRole u-bob r-rev"

start_gallery "$gallery" 640x600 preferences
# The 560-wide dialog from x 40: the Reviewer row's "Edit" at (543, 289).
xdotool mousemove --window "$wid" 543 289 click 1
wait_lines 1
# The role editor: "Delete Role" from (64, 490) to (158, 518), its border in #cc3333.
wait_for_pixel 64 504 CC3333
xdotool mousemove --window "$wid" 111 504 click 1
wait_lines 2
quit_and_expect "EditRole r-rev
RequestDeleteRole"
