# Sourced by the gallery's X checks: the demonstrations' steps (tests/support/xvfb_demo.sh), the gallery started on
# one fixture with its messages going to $log, and the steps that close it and compare its window.
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/xvfb_demo.sh"

# start_gallery GALLERY SIZE FIXTURE: sets pid and wid, the window's id, and returns once the first frame is up
# (the window shows more than one colour): a press before it would find no layout to act on.
start_gallery() {
  start_demo "$1" --size "$2" "$3"
  find_window "Varlo view gallery: $3"
  wait_until "the first frame was not drawn" first_frame_drawn
}
first_frame_drawn() {
  import -silent -window "$wid" "$work/pixel.png"
  [ "$(convert "$work/pixel.png" -format '%k' info:)" -gt 1 ]
}

# Waits until the log holds a line matching the pattern $1 after line $2.
wait_for() {
  for _ in $(seq 100); do
    tail -n +"$(($2 + 1))" "$log" | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "no line matching '$1'"; cat "$log"; exit 1
}
lines() { wc -l <"$log"; }
# click_expect X Y PATTERN: clicks at (X, Y) and waits for a line matching PATTERN logged after the click.
click_expect() {
  local mark
  mark=$(lines)
  xdotool mousemove --window "$wid" "$1" "$2" click 1
  wait_for "$3" "$mark"
}

# pixel_at X Y: the colour (RRGGBB, upper case) the window shows at (X, Y); pixel_is X Y HEX: whether it is that.
pixel_at() {
  import -silent -window "$wid" "$work/pixel.png"
  convert "$work/pixel.png" -format "%[hex:p{$1,$2}]" info:
}
pixel_is() { [ "$(pixel_at "$1" "$2")" = "$3" ]; }
# wait_for_pixel X Y HEX: waits until the window shows it there (the frame after the last message may still be on
# its way).
wait_for_pixel() { wait_until "no $3 at ($1, $2)" pixel_is "$1" "$2" "$3"; }

# Closes the window with Ctrl+Q and checks that the gallery printed exactly $1.
quit_and_expect() {
  xdotool key --window "$wid" ctrl+q 2>/dev/null || true
  local status=0
  wait "$pid" || status=$?
  pid=
  [ $status -eq 0 ] || { echo "the gallery ended with status $status"; exit $status; }
  if [ "$(cat "$log")" != "$1" ]; then
    echo "unexpected log:"; cat "$log"; exit 1
  fi
}

# Waits until two screenshots in a row agree (the first frames may still be arriving), then compares the settled one
# with the reference image $1: glyph edges may differ a little between FreeType builds, shapes and colours may not
# (at most 1 % of pixels). With VARLO_UPDATE_REFERENCE=1 the screenshot becomes the new reference instead.
expect_screenshot() {
  local reference=$1 previous= settled= changed differing
  for attempt in $(seq 40); do
    xwd -silent -id "$wid" >"$work/shot.xwd"
    convert "$work/shot.xwd" "$work/shot$attempt.png"
    if [ -n "$previous" ]; then
      changed=$(compare -metric AE "$previous" "$work/shot$attempt.png" null: 2>&1 || true)
      if [ "$changed" = 0 ]; then
        settled=$work/shot$attempt.png
        break
      fi
    fi
    previous=$work/shot$attempt.png
    sleep 0.1
  done
  [ -n "$settled" ] || { echo "the window kept changing"; exit 1; }
  if [ -n "${VARLO_UPDATE_REFERENCE:-}" ]; then
    cp "$settled" "$reference"
    return 0
  fi
  [ -f "$reference" ] || { echo "missing $reference"; exit 1; }
  # The size as integers: an fx expression prints a count over a million in exponent form.
  local width height pixels
  read -r width height < <(identify -format '%w %h\n' "$settled")
  pixels=$((width * height))
  differing=$(compare -metric AE -fuzz 10% "$settled" "$reference" null: 2>&1 || true)
  if ! [[ $differing =~ ^[0-9]+$ ]] || [ "$differing" -gt $((pixels / 100)) ]; then
    echo "the screenshot differs from $reference in $differing pixels"
    cp "$settled" "${TMPDIR:-/tmp}/$(basename "$reference" .png)_actual.png"
    exit 1
  fi
}
