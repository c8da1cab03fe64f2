#!/bin/bash
# Right-clicks the picture of the image menu demo ($1) on a private X server with xdotool, chooses "Copy Image" and
# reads the clipboard's image/png with xclip, as another program would: its pixels must be the picture's. Needs
# xvfb, xdotool, xclip and ImageMagick (convert, compare):
#   tests/support/with_xvfb.sh -s 800x600 editor-widgets/examples/xvfb_image_menu.sh build/ci/editor-widgets/editor_widgets_image_menu_demo
set -eu
demo=$1
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
# A picture with four differently coloured quarters, so that a flipped or shifted copy shows.
convert -size 64x48 xc:'#d03020' \( -size 32x24 xc:'#2060c0' \) -geometry +32+0 -composite \
        \( -size 32x24 xc:'#20a040' \) -geometry +0+24 -composite "$work/picture.png"
start_demo "$demo" "$work/picture.png"
find_window "Varlo image menu"
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# Find the picture: walk the pointer down the page's left column until the picture reports a hover.
found=""
for _ in $(seq 3); do
  for y in $(seq 40 12 400); do
    xdotool mousemove --window "$wid" 150 "$y"
    sleep 0.05
    if grep -q '^hover ' "$log"; then found=$y; break; fi
  done
  [ -n "$found" ] && break
done
[ -n "$found" ] || fail "no hover over the picture"
y=$((found + 40))
xdotool mousemove --window "$wid" 150 "$y"
sleep 0.2
xdotool click 3
expect_last_match "^menu [0-9]+ at 150 $y\$"
# The panel opens at the pointer: 4 of padding, then two rows 34.2 high; "Copy Image" is the second.
xdotool mousemove --window "$wid" 200 $((y + 4 + 34 + 17))
sleep 0.2
xdotool click 1
expect_last_match '^menu closed$'

copied=$work/copied.png
for _ in $(seq 50); do
  if xclip -o -selection clipboard -t image/png >"$copied" 2>/dev/null && [ -s "$copied" ]; then break; fi
  sleep 0.1
done
[ -s "$copied" ] || fail "the clipboard holds no image/png"
size=$(identify -format '%wx%h' "$copied")
[ "$size" = "64x48" ] || fail "the copied picture is $size"
differing=$(compare -metric AE "$work/picture.png" "$copied" null: 2>&1 || true)
[ "$differing" = "0" ] || fail "$differing pixels differ from the picture"
echo "copied the picture: $size, every pixel equal"
quit_demo
