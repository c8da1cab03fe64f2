#!/bin/bash
# Opens the gallery ($1) on the members_dialog and preferences fixtures in a real X window. In the members dialog,
# "ab" typed into the e-mail field must print EmailChanged per key, Return SendInvite, and "Reviewer" chosen in Bob's
# role chooser ChangeRole. In the preferences dialog "Edit" must print EditRole and open the role editor, whose
# "Delete Role" prints RequestDeleteRole. Needs an X server (tests/support/with_xvfb.sh), xdotool and ImageMagick:
#   tests/support/with_xvfb.sh -s 640x600 app/examples/view_gallery/xvfb_members_dialogs.sh \
#     build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"

# Waits until the pixel at ($1, $2) of the window has the colour $3 (hex, upper case), or fails with $4.
wait_pixel() {
  for _ in $(seq 50); do
    import -silent -window "$wid" "$work/shot.png"
    [ "$(convert "$work/shot.png" -format "%[hex:p{$1,$2}]" info:)" = "$3" ] && return 0
    sleep 0.1
  done
  echo "$4"; exit 1
}

start_gallery "$gallery" 640x600 members_dialog
# The e-mail field from (94, 145) to about (290, 180); a press on it takes the focus and prints nothing
# (members_dialogs_fixture.cpp).
xdotool mousemove --window "$wid" 150 160 click 1
xdotool key --window "$wid" a
wait_lines 1
xdotool key --window "$wid" b
wait_lines 2
xdotool key --window "$wid" Return
wait_lines 3
# Bob's role chooser from (396, 261) to (506, 298); its menu opens below it with the selected entry ("Member",
# the second) on the hover colour #ececee at (450, 350), "Reviewer" below it.
xdotool mousemove --window "$wid" 430 278 click 1
wait_pixel 450 350 ECECEE "the role chooser's menu did not open"
xdotool mousemove --window "$wid" 440 388 click 1
wait_lines 4
quit_and_expect "EmailChanged a
EmailChanged ab
SendInvite
ChangeRole u-bob r-rev"

start_gallery "$gallery" 640x600 preferences
# "Edit" on the second role row (Reviewer).
xdotool mousemove --window "$wid" 540 290 click 1
wait_lines 1
# The role editor with one member: "Delete Role" near (100, 505).
xdotool mousemove --window "$wid" 100 505 click 1
wait_lines 2
quit_and_expect "EditRole r-rev
RequestDeleteRole"
