#!/bin/bash
# Opens the demo on a private X server, clicks its button twice, presses Ctrl+Shift+X and screenshots the
# window into $1 (an XWD file). Needs xvfb, xdotool and x11-apps. Usage:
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
kill $pid
wait $pid || true
echo "screenshot in $out: expect \"Pressed 2 times\" and \"Last key: Mod-Shift-x\""
