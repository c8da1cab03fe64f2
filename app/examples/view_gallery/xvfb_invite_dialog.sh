#!/bin/bash
# Opens the gallery ($1) on the invite_dialog fixture in a real X window: "ad" typed into the search field must
# print one QueryChanged a key, a click on the first person found AddUser, "Editor" chosen in Bob's role chooser
# ChangeRole with role 1, and a click on the backdrop the dismiss message. Needs an X server
# (tests/support/with_xvfb.sh), xdotool and ImageMagick:
#   tests/support/with_xvfb.sh -s 640x600 app/examples/view_gallery/xvfb_invite_dialog.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"
start_gallery "$gallery" 640x600 invite_dialog

# The search field lies from (84, 140) to (353, 180); a press on it takes the focus and prints nothing
# (invite_dialog_fixture.cpp).
xdotool mousemove --window "$wid" 200 160 click 1
xdotool key a
wait_lines 1
xdotool key d
wait_lines 2
# The results panel opens 4 below the 38-high anchor: the first person from y 182.
xdotool mousemove --window "$wid" 200 200 click 1
wait_lines 3
# Bob's role chooser from (398, 286) to (508, 322); its menu opens below it, "Editor" the second entry. The
# press prints nothing: the menu is open once its selected entry ("Viewer", on the hover colour #ececee) shows at
# (450, 414), where the dialog's card was.
xdotool mousemove --window "$wid" 453 304 click 1
wait_for_pixel 450 414 ECECEE
xdotool mousemove --window "$wid" 428 378 click 1
wait_lines 4
# The backdrop, left of the dialog.
xdotool mousemove --window "$wid" 20 300 click 1
wait_lines 5
quit_and_expect "QueryChanged a
QueryChanged ad
AddUser u-ada
ChangeRole u-bob 1
CloseAccessDialog"
