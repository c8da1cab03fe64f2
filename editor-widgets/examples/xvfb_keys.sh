#!/bin/bash
# Types into the editor keys demo ($1) on a private X server with xdotool and checks what the editor made of it by
# the lines the demo prints; the clipboard is read and set with xclip, as another program would. Needs xvfb,
# xdotool, xclip and ImageMagick (convert, import, compare):
#   tests/support/with_xvfb.sh -s 800x600 editor-widgets/examples/xvfb_keys.sh build/ci/editor-widgets/editor_widgets_keys_demo
set -eu
demo=$1
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
# xdotool types letters the server's US keymap lacks by mapping them onto a spare key for a moment, which races
# with Qt rereading the keymap; so "é" gets a key of its own before the demo starts and reads the keymap.
xmodmap -e "keycode 8 = eacute"
start_demo env LC_ALL=C.UTF-8 KEYS_DEMO_SNAPSHOT="$work/render.png" "$demo"
find_window "Varlo editor keys"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.5

# Two paragraphs. The title runs from 1 to 3; "héllo" from 4 to 9, "world" from 11 to 16.
xdotool type --delay 30 'h'
xdotool key eacute
xdotool type --delay 30 'llo'
expect_last_has 'paragraph("héllo")'
xdotool key Return
xdotool type --delay 30 'world'
expect_last_has 'doc doc(title(), paragraph("héllo"), paragraph("world")'
expect_last_has 'sel 16 16'

# Moves: Home and End to the line's edges, Ctrl+Left to the word's start, Left into the paragraph above.
xdotool key Home
expect_last_has 'sel 11 11'
xdotool key End
expect_last_has 'sel 16 16'
xdotool key ctrl+Left
expect_last_has 'sel 11 11'
xdotool key Left
expect_last_has 'sel 9 9'

# Shift+Left selects "héllo" backwards; Ctrl+C puts our page and its text on the clipboard.
xdotool key shift+Left shift+Left shift+Left shift+Left shift+Left
expect_last_has 'sel 9 4'
xdotool key ctrl+c
copied=""
for _ in $(seq 50); do
  copied=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null || true)
  [ "$copied" = "héllo" ] && break
  sleep 0.1
done
[ "$copied" = "héllo" ] || fail "the clipboard's text is '$copied'"
html=$(xclip -o -selection clipboard -t text/html)
echo "$html" | grep -q '<meta name="velmark-internal" content="' || fail "no carried slice in the clipboard's HTML: $html"
echo "$html" | grep -q '<body><p>héllo</p></body>' || fail "the clipboard's HTML body: $html"

# Ctrl+V at the end of "world" puts the copied text there.
xdotool key Down End
expect_last_has 'sel 16 16'
xdotool key ctrl+v
expect_last_has 'paragraph("worldhéllo")'

# HTML another program put on the clipboard pastes as blocks after the paragraph.
printf '<h2>Head</h2><p>para</p>' | xclip -selection clipboard -t text/html
sleep 0.3
xdotool key ctrl+v
expect_last_has 'paragraph("worldhéllo"), heading[level=2]("Head"), paragraph("para")'

# A double press inside "worldhéllo" selects the whole word: pointed at by where the caret at its end was drawn.
xdotool key End
expect_last_has 'sel 21 21 caret'
read -r caret_x caret_y caret_h < <(tail -n 1 "$log" | sed -n 's/.* caret \([0-9-]*\) \([0-9-]*\) \([0-9-]*\)$/\1 \2 \3/p')
[ -n "${caret_h:-}" ] || fail "no caret position in the log"
xdotool mousemove --window "$wid" $((caret_x - 20)) $((caret_y + caret_h / 2)) click --repeat 2 --delay 80 1
expect_last_has 'sel 11 21'

# A picture goes to the note state as a pasted image.
convert -size 2x3 xc:red "$work/red.png"
xclip -selection clipboard -t image/png -i "$work/red.png"
sleep 0.3
xdotool key ctrl+v
expect_logged 'paste image 2x3'

# The window as the X server shows it against the same page rendered off screen: the same but for a few pixels
# (the caret's blink, edges of glyphs).
xdotool key F12
expect_logged 'snapshot'
import -window "$wid" "$work/shot.png"
differing=$(compare -metric AE -fuzz 10% "$work/shot.png" "$work/render.png" null: 2>&1 || true)
echo "pixels differing from the off-screen render: $differing"
case "$differing" in ''|*[!0-9]*) fail "compare: $differing" ;; esac
[ "$differing" -le 2400 ] || fail "the window differs from the off-screen render in $differing pixels"

tail -n 3 "$log"
quit_demo
