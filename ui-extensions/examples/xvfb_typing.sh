#!/bin/bash
# Types into the demo's ($1) input on a private X server: xdotool types "hello world"; Ctrl+A and Ctrl+C put it on
# the clipboard, where xclip reads it; "héllo wörld", put on the clipboard by xclip, is pasted over it with Ctrl+V
# and copied back out; then, with Qt's compose input method and a UTF-8 locale, dead acute and e commit "é".
# The demo prints the text after every edit; the script checks the last line after each step. Needs xvfb, xdotool and xclip:
#   tests/support/with_xvfb.sh -s 640x480 ui-extensions/examples/xvfb_typing.sh build/ci/ui-extensions/ui_extensions_demo
set -eu
demo=$1
source "$(dirname "$0")/../../tests/support/xvfb_demo.sh"
clip_pid=
on_exit() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
}
# xdotool types letters the server's US keymap lacks (é, ö) by mapping them onto a spare key for a moment; whether
# Qt has reread the keymap when the key arrives is a race, so typed text stays within the keymap, and the dead
# acute gets a key of its own before the demo starts and reads the keymap.
xmodmap -e "keycode 8 = dead_acute"
start_demo env LC_ALL=C.UTF-8 QT_IM_MODULE=compose "$demo"
find_window "Varlo widget extensions demo"
sleep 1
expect_text() { expect_last_is "text $1"; }
# Without a window manager the keyboard follows the pointer: it stays over the input from here on.
xdotool mousemove --window "$wid" 100 135 click 1
sleep 0.3
xdotool type --delay 30 "hello world"
expect_text "hello world"

# Ctrl+A and Ctrl+C, then the clipboard must hold $1.
expect_copied() {
  xdotool key ctrl+a ctrl+c
  for _ in $(seq 50); do
    copied=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ "$copied" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the clipboard holds \"$copied\", not \"$1\""
}
expect_copied "hello world"

printf 'héllo wörld' | xclip -i -selection clipboard -quiet >/dev/null 2>&1 &
clip_pid=$!
sleep 0.3
xdotool key ctrl+a ctrl+v
expect_text "héllo wörld"
expect_copied "héllo wörld"

# Qt's compose input method turns dead acute and e into "é". On a busy machine the X server can still hand over
# the dead key before Qt has it in its keymap, and a plain "e" arrives: that attempt is taken back and made again.
xdotool key End
for _ in 1 2 3; do
  xdotool key dead_acute e
  for _ in $(seq 100); do
    last=$(tail -n 1 "$log")
    [ "$last" = "text héllo wörldé" ] || [ "$last" = "text héllo wörlde" ] && break
    sleep 0.1
  done
  [ "$last" = "text héllo wörldé" ] && break
  [ "$last" = "text héllo wörlde" ] || fail "expected the text \"héllo wörldé\""
  xdotool key BackSpace
  expect_text "héllo wörld"
done
expect_text "héllo wörldé"

quit_demo
