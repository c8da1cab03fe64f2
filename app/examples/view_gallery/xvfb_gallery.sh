#!/bin/bash
# Opens the gallery ($1) on the custom widgets in a real X window and checks that the spinner animates (two
# screenshots a moment apart differ, and only inside the spinner's box), that a press on a check box prints its
# message, and that typing into the wrapped input prints each edit. Needs xvfb, xdotool, xwd, xset and ImageMagick:
#   tests/support/with_xvfb.sh -s 640x480 app/examples/view_gallery/xvfb_gallery.sh build/ci/app/examples/view_gallery/view_gallery
set -eu
gallery=$1
source "$(dirname "$0")/xvfb_common.sh"

# A loaded machine can be slow to bring the server up: wait until it answers rather than for a fixed time.
for _ in $(seq 100); do
  xset q >/dev/null 2>&1 && break
  sleep 0.1
done
xset q >/dev/null 2>&1 || { echo "the X server did not answer"; exit 1; }

start_gallery "$gallery" 360x120 custom_widgets

# The spinner lies at (12, 12), 28 × 28 (fixtures.cpp). Until the window shows its first frames a pair may differ
# elsewhere too, so pairs are taken until one differs inside the box alone.
animates=
for attempt in $(seq 30); do
  xwd -silent -id "$wid" >"$work/a.xwd"
  sleep 0.15
  xwd -silent -id "$wid" >"$work/b.xwd"
  box=$(convert "$work/a.xwd" "$work/b.xwd" -compose difference -composite -threshold 0 -format '%@' info: 2>/dev/null)
  if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    if [ "$w" -gt 0 ] && [ "$h" -gt 0 ] && [ "$x" -ge 12 ] && [ "$y" -ge 12 ] && [ $((x + w)) -le 40 ] &&
      [ $((y + h)) -le 40 ]; then
      animates=yes
      break
    fi
    echo "attempt $attempt: the screenshots differ in ${box}"
  fi
done
[ -n "$animates" ] || { echo "the spinner did not animate inside its box"; exit 1; }

# The first check box lies at (52, 12), 25 × 25; the input across the window at y 60.
xdotool mousemove --window "$wid" 64 24 click 1
wait_lines 1
xdotool mousemove --window "$wid" 120 72 click 1
xdotool type --window "$wid" --delay 50 "hi"
wait_lines 3
quit_and_expect $'toggle first\ninput note h\ninput note hi'
