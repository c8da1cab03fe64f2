#!/bin/bash
# Opens the long-document demo ($1) on a private X server and scrolls it to the end with the mouse wheel through
# xdotool. The demo prints the blocks each frame built; the script checks that the last block was reached and that
# no frame built more than the window around the visible part. Needs xvfb and xdotool:
#   tests/support/with_xvfb.sh -s 800x600 editor-widgets/examples/xvfb_view.sh build/ci/editor-widgets/editor_widgets_view_demo
set -eu
demo=$1
last_block=9999
# At 600 high the window spans three viewports of blocks at least 36 high; headings, forced blocks and blocks
# shorter than their estimate leave room up to this.
most_built=120
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
start_demo "$demo"
find_window "Varlo long document"
sleep 1
grep -q '^frame 1 offset 0 .* built [0-9]*: 0-' "$log" || fail "the first frame did not build the top blocks"

# One wheel notch scrolls 60 pixels; the document is some 600,000 high. The pointer stays over the page.
xdotool mousemove --window "$wid" 400 300
reached=no
for _ in $(seq 60); do
  xdotool click --repeat 250 --delay 1 5
  if tail -n 1 "$log" | grep -Eq "[-:, ]$last_block\$"; then
    reached=yes
    break
  fi
done
[ "$reached" = yes ] || fail "the wheel did not reach block $last_block"

frames=$(grep -c '^frame ' "$log")
widest=$(sed -n 's/^frame .* built \([0-9]*\):.*/\1/p' "$log" | sort -n | tail -n 1)
echo "frames: $frames, most blocks built in one frame: $widest"
head -n 1 "$log"
tail -n 1 "$log"
[ "$frames" -gt 10 ] || fail "only $frames frames"
[ "$widest" -le "$most_built" ] || fail "a frame built $widest blocks"
# Scrolled to the end, the top of the document is no longer built (the caret's block, in the title, is not a body
# block).
tail -n 1 "$log" | grep -Eq 'built [0-9]+: 0[-,]' && fail "the last frame still built the first block"

[ -n "${VIEW_SCREENSHOT:-}" ] && import -window root "$VIEW_SCREENSHOT"
quit_demo
