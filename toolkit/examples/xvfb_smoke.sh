#!/bin/bash
# Opens the demo on a private X server, clicks its button twice, presses Ctrl+Shift+X and screenshots the
# window into $2 (an XWD file), then closes it with Escape. Needs xvfb, xdotool and x11-apps. Usage:
#   xvfb-run -a -s "-screen 0 640x480x24" toolkit/examples/xvfb_smoke.sh build/ci/toolkit/toolkit_demo out.xwd
set -eu
demo=$1
out=$2
"$demo" &
pid=$!
for _ in $(seq 50); do
  wid=$(xdotool search --name "Varlo toolkit demo" 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "the demo window did not appear"; kill $pid; exit 1; }
sleep 0.5
xdotool mousemove --window "$wid" 60 62 click 1 click 1
xdotool key --window "$wid" ctrl+shift+x
sleep 0.5
xwd -silent -id "$wid" > "$out"
xdotool key --window "$wid" Escape 2>/dev/null || true  # the window may be gone before xdotool is done
status=0
wait $pid || status=$?
echo "screenshot in $out: expect \"Pressed 2 times\" and \"Last key: Mod-Shift-x\"; the demo closed on Escape with status $status"
exit $status
