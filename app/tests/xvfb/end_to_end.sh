#!/bin/bash
# The program end to end in a real X window ($DISPLAY, see tests/support/with_xvfb.sh), against the devserver:
#  1. a devserver on a free port (its demo seed); a device (sync_driver) pushes a workspace to it: two spaces,
#     three collections, tags and 1,000 documents, until the server has acknowledged every operation;
#  2. a private session bus with a stand-in for the desktop portal's appearance setting (app_fake_portal), light;
#  3. the program started with a stored session of the demo user (a token in the session file of its data folder),
#     its window found and its first frame drawn;
#  4. the steps below, driven with xdotool: after each, the window must match the step's reference image (time
#     texts masked, within a tolerance for glyph edges), and the window must have answered the step's input with a
#     changed frame within the latency bound.
# The latency is measured by app_frame_probe, which reads the window's pixels every millisecond through shared
# memory: from just before the input is handed to xdotool (running already, reading its commands from a pipe) to
# the first read that differs from the pixels at that moment, the window having been still for 400 ms before it and
# the step's masked time texts and the blinking caret left out. That is the time to the next changed frame. Each
# step prints its figure.
#
# A step whose reference image is not committed yet is skipped, with a note, together with every step after it
# (each starts from the state the one before it leaves). VARLO_UPDATE_REFERENCE=1 writes every step's settled
# screenshot as its reference instead (look at each before committing it).
#
# Usage: end_to_end.sh <varlo> <devserver> <sync_driver> <app_fake_portal> <app_frame_probe> <reference folder>
#                      [latency bound in ms, 100 unless given]
set -u
varlo=$1
devserver=$2
driver=$3
portal=$4
probe=$5
references=$6
latency_bound=${7:-100}
# The shared helpers first: this check has its own processes to stop and its own failure report, defined below.
source "$(dirname "$0")/x_support.sh"

work=$(mktemp -d)
server_pid=""
driver_pid=""
bus_pid=""
portal_pid=""
program_pid=""
probe_pid=""
input_pid=""
stop() {
  [ -n "$1" ] && kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null
}
cleanup() {
  stop "$input_pid"
  stop "$probe_pid"
  stop "$program_pid"
  stop "$portal_pid"
  stop "$bus_pid"
  stop "$driver_pid"
  stop "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  # What the window showed when it failed.
  if [ -n "${wid:-}" ] && xwd -silent -id "$wid" >"$work/failed.xwd" 2>/dev/null &&
    convert "$work/failed.xwd" "${TMPDIR:-/tmp}/e2e_failed.png" 2>/dev/null; then
    echo "the window as it failed: ${TMPDIR:-/tmp}/e2e_failed.png"
  fi
  for log in server.log driver.err program.log portal.err; do
    [ -s "$work/$log" ] && { echo "--- $log (last lines)"; tail -n 30 "$work/$log"; }
  done
  exit 1
}

demo_user=00000000-0000-4000-8000-000000000001
demo_org=00000000-0000-4000-8000-0000000000a1

# ---- 1. The server and its workspace ----
mkdir -p "$work/server"
NO_COLOR=1 "$devserver" --port 0 --data "$work/server" >"$work/server.log" 2>&1 &
server_pid=$!
server_port() {
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.log" | head -1)
  [ -n "$port" ] || { kill -0 "$server_pid" 2>/dev/null || fail "the devserver ended"; return 1; }
}
wait_until 30 "the devserver named no port" server_port
token=$("$devserver" token --user "$demo_user" --data "$work/server") || fail "no token"

mkfifo "$work/driver.in"
SYNC_DRIVER_TOKEN=$token NO_COLOR=1 "$driver" --store "$work/driver.store" --url "ws://127.0.0.1:$port/sync" \
  --org "$demo_org" --name seed --seed 1 --fast <"$work/driver.in" >"$work/driver.out" 2>"$work/driver.err" &
driver_pid=$!
exec 7>"$work/driver.in"
driver_said() {
  grep -q -- "$1" "$work/driver.out" || { kill -0 "$driver_pid" 2>/dev/null || fail "the driver ended"; return 1; }
}
wait_until 30 "the driver did not start" driver_said '"ready":true'
seed_started=$(now_ms)
echo '{"cmd":"seed","documents":1000}' >&7
wait_until 120 "the driver did not seed the workspace" driver_said '"collections":'
# Every operation acknowledged: the server holds the whole workspace.
pushed() {
  : >"$work/driver.out"
  echo '{"cmd":"status"}' >&7
  for _ in $(seq 50); do
    grep -q '"pending":0,' "$work/driver.out" && return 0
    grep -q '"pending":' "$work/driver.out" && return 1
    sleep 0.1
  done
  return 1
}
wait_until 180 "the driver's operations were not all acknowledged" pushed
echo "seeded two spaces, three collections, four tags and 1,000 documents in $(($(now_ms) - seed_started)) ms"
echo '{"cmd":"quit"}' >&7
exec 7>&-
wait "$driver_pid" 2>/dev/null
driver_pid=""

# ---- 2. The appearance at its source: the portal's setting on a private session bus ----
echo 0 >"$work/color-scheme"
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus.address" 2>"$work/bus.err" &
bus_pid=$!
bus_address() { [ -s "$work/bus.address" ]; }
wait_until 10 "the session bus did not start" bus_address
bus=$(head -1 "$work/bus.address")
DBUS_SESSION_BUS_ADDRESS=$bus "$portal" "$work/color-scheme" >"$work/portal.out" 2>"$work/portal.err" &
portal_pid=$!
portal_ready() {
  grep -qx ready "$work/portal.out" || { kill -0 "$portal_pid" 2>/dev/null || fail "the portal ended"; return 1; }
}
wait_until 10 "the portal did not start" portal_ready

# ---- 3. The program with a stored session ----
data="$work/home/data/varlo-dev"
mkdir -p "$data"
(umask 077 && printf '{"access_token":"%s","refresh_token":"unused"}' "$token" >"$data/session_tokens.json")
base="http://127.0.0.1:$port"
env DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$work/home" XDG_DATA_HOME="$work/home/data" NO_COLOR=1 QV_ENV=development \
  AUTH_API_URL="$base" SEARCH_API_URL="$base" SYNC_WS_URL="ws://127.0.0.1:$port/sync" COLLAB_WS_URL="ws://127.0.0.1:9" \
  "$varlo" >"$work/program.log" 2>&1 &
program_pid=$!
wid=""
# The program's main window: visible, named "Varlo", at its first size (a short-lived helper window of the same
# name may be visible for a moment while the program starts).
find_window() {
  local candidate
  for candidate in $(xdotool search --onlyvisible --pid "$program_pid" --name '^Varlo$' 2>/dev/null); do
    if [ "$(xdotool getwindowgeometry "$candidate" 2>/dev/null | sed -n 's/^ *Geometry: //p')" = 1270x875 ]; then
      wid=$candidate
      return 0
    fi
  done
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
  return 1
}
wait_until 60 "the program's window did not appear" find_window
synced() { grep -q "sync connection opened for user $demo_user" "$work/server.log"; }
wait_until 60 "no sync connection for the stored session" synced

# ---- 4. Steps ----
mkfifo "$work/probe.in"
"$probe" "$wid" <"$work/probe.in" >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
exec 8>"$work/probe.in"
# Screenshots: the window as xwd dumps it, converted to compare.
shoot() { xwd -silent -id "$wid" >"$work/shot.xwd" 2>/dev/null && convert "$work/shot.xwd" "$1" 2>/dev/null; }

# mask IMAGE OUT: the step's masked rectangles (time texts, the caret) painted over in one colour.
masks=()
previous_masks=()
# The focused field's caret blinks every 500 ms: where it stands after a step (x0,y0 x1,y1, a few pixels around
# it) is left out of the next step's latency only (in a screenshot it is a few pixels within the tolerance).
carets=()
previous_carets=()
mask() {
  local draw=()
  for rect in "${masks[@]}"; do draw+=(-draw "rectangle $rect"); done
  convert "$1" -fill '#FF00FF' -stroke none "${draw[@]}" "$2"
}
# differing SHOT REFERENCE: how many pixels differ beyond the fuzz, both masked alike; "size" when the sizes differ.
differing() {
  [ "$(identify -format '%wx%h' "$1")" = "$(identify -format '%wx%h' "$2")" ] || { echo size; return; }
  mask "$1" "$work/a.png"
  mask "$2" "$work/b.png"
  compare -metric AE -fuzz 10% "$work/a.png" "$work/b.png" null: 2>&1 || true
}

# The step's input, run by `act`; its latency: from just before the input to the first changed screenshot.
latency=""
probe_answers() {
  [ "$(wc -l <"$work/probe.out")" -ge "$1" ] && return 0
  kill -0 "$probe_pid" 2>/dev/null || fail "the frame probe ended"
  return 1
}
act() {
  local asked answer
  # The time texts left out, where they are before the step and where they will be after it, and the caret that
  # blinks before it: they may change between the input and its answer.
  local rect left_out=()
  for rect in "${previous_masks[@]}" "${masks[@]}" "${previous_carets[@]}"; do
    left_out+=("${rect/ /,}")
  done
  asked=$(($(wc -l <"$work/probe.out") + 1))
  echo "watch ${left_out[*]}" >&8
  wait_until 15 "the frame probe did not answer" probe_answers "$asked"
  case $(sed -n "${asked}p" "$work/probe.out") in
    armed) ;;
    busy) fail "the window kept changing before the input: $*" ;;
    *) fail "the frame probe could not read the window" ;;
  esac
  echo go >&8
  "$@"
  wait_until 15 "the frame probe did not answer" probe_answers $((asked + 1))
  answer=$(sed -n "$((asked + 1))p" "$work/probe.out")
  [[ $answer =~ ^changed\ ([0-9]+)$ ]] || fail "the window did not change after: $*"
  latency=${BASH_REMATCH[1]}
}

# expect_reference NAME SECONDS: waits (up to SECONDS) until the window matches the reference NAME.png: the data
# and the frames after the input may take a moment to arrive, so it compares again until they do. At most 1 % of
# the pixels may differ (glyph edges differ a little between FreeType builds; shapes and colours may not).
skipping=""
passed=0
expect_reference() {
  local name=$1 seconds=$2 reference="$references/$1.png" shot="$work/$1.png" previous="" count
  if [ -n "${VARLO_UPDATE_REFERENCE:-}" ]; then
    # Settled: the same screenshot for 2 s (data may still be arriving in bursts).
    local same=0
    for _ in $(seq $((seconds * 3))); do
      shoot "$shot"
      if [ -n "$previous" ] && [ "$(compare -metric AE "$previous" "$shot" null: 2>&1)" = 0 ]; then
        same=$((same + 1))
        [ $same -ge 5 ] && break
      else
        same=0
      fi
      cp "$shot" "$work/previous.png"
      previous="$work/previous.png"
      sleep 0.4
    done
    cp "$shot" "$reference"
    echo "wrote $reference"
    return 0
  fi
  local width height deadline=$(($(now_ms) + seconds * 1000))
  count="no screenshot"
  while [ "$(now_ms)" -lt $deadline ]; do
    if shoot "$shot"; then
      read -r width height < <(identify -format '%w %h' "$shot")
      count=$(differing "$shot" "$reference")
      [[ $count =~ ^[0-9]+$ ]] && [ "$count" -le $((width * height / 100)) ] && return 0
    fi
    sleep 0.2
  done
  cp "$shot" "${TMPDIR:-/tmp}/e2e_${name}_actual.png"
  fail "step $name: the window differs from $reference in $count pixels" \
    "(kept as ${TMPDIR:-/tmp}/e2e_${name}_actual.png)"
}

# step NAME SECONDS [at X Y] [pressed] [unbounded] COMMAND...: one step: the pointer first moved to (X, Y) and left
# there until the window has drawn its hover, and with "pressed" the left button pressed there (a drag's latency is
# that of its first move), so that the latency is that of the input itself; the input (none for "-");
# the pointer back to rest; the latency checked (only printed with "unbounded": an input that does not come through
# the window); the reference compared within SECONDS.
step() {
  local name=$1 seconds=$2 bounded=1
  shift 2
  if [ -n "$skipping" ] || { [ -z "${VARLO_UPDATE_REFERENCE:-}" ] && [ ! -f "$references/$name.png" ]; }; then
    [ -z "$skipping" ] && skipping=$name
    echo "SKIP $name: no reference image yet (the steps from $skipping on wait for theirs)"
    return 0
  fi
  if [ "$1" = at ]; then
    send mousemove --window "$wid" "$2" "$3"
    sleep 0.5
    shift 3
  fi
  if [ "$1" = pressed ]; then
    send mousedown 1
    sleep 0.3
    shift
  fi
  [ "$1" = unbounded ] && { bounded=""; shift; }
  latency=""
  if [ "$1" != - ]; then
    act "$@"
    rest
    [ -z "$bounded" ] || [ "$latency" -le "$latency_bound" ] ||
      fail "step $name: the window answered after $latency ms (bound $latency_bound ms)"
  fi
  expect_reference "$name" "$seconds"
  previous_masks=("${masks[@]}")
  previous_carets=("${carets[@]}")
  passed=$((passed + 1))
  echo "ok $name${latency:+ (changed $latency ms after the input)}"
}

# Inputs, through one xdotool that reads its commands from a pipe (a new xdotool process would take 20 to 70 ms to
# start, which the latency would count): a click where the pointer is, keys, words typed (a space between them), the
# moves of a drag and the release of the button pressed before it. Without a window manager the keyboard follows
# the pointer, which stays over the window: keys go through the X server's test extension like a keyboard's (a key
# sent to the window itself would arrive as a synthetic event, which the toolkit ignores). Between steps the pointer
# rests over the title bar's empty end, which has no hover. Words are typed 20 ms a key, faster than the program
# settles under the sanitizers, so a key typed into an older view than the keys before it would show as a lost
# character in the filter's and the query's references.
mkfifo "$work/input.in"
xdotool - <"$work/input.in" >"$work/input.out" 2>&1 &
input_pid=$!
exec 9>"$work/input.in"
send() {
  kill -0 "$input_pid" 2>/dev/null || { cat "$work/input.out"; fail "xdotool ended"; }
  echo "$*" >&9
}
click() { send click 1; }
click_and_type() { click; send sleep 0.2; type_text "$@"; }
key() { send key "$@"; }
type_text() {
  send type --delay 20 "$1"
  shift
  local word
  for word in "$@"; do
    send key space
    send type --delay 20 "$word"
  done
}
drag_to() {
  send mousemove --window "$wid" "$1" "$2"
  send sleep 0.1
  send mousemove --window "$wid" "$3" "$4"
  send sleep 0.05
  send mouseup 1
}
rest() { send mousemove --window "$wid" 1100 40; }
dark() { echo 1 >"$work/color-scheme"; }
rest

# Time texts ("Modified just now", "35 seconds ago", "1m ago", "Edited just now") are masked, as x0,y0 x1,y1: the
# tiles' footers (two rows of three; the rows lower by the filter's chip), the list's time column, the open
# document's line under its title, the search result's second line.
tiles=("330,444 470,462" "560,444 700,462" "790,444 930,462" "330,706 470,724" "560,706 700,724" "790,706 930,724")
tiles_below_chip=("330,475 470,493" "560,475 700,493" "790,475 930,493" "330,737 470,755" "560,737 700,755"
                  "790,737 930,755")
rows=("750,215 840,875")
pane=("530,212 800,232")
filter_caret=("1038,176 1046,198")
typed_filter_caret=("1069,176 1078,198")
search_caret=("368,230 376,258")
typed_search_caret=("448,230 462,258")
editor_caret=("398,266 406,300")
dragged_editor_caret=("442,266 451,300")
# Beside the sidebar dragged 90 wider (two columns of tiles, the page further right), and the new page's title caret.
tiles_dragged=("480,444 650,462" "710,444 880,462" "480,706 650,724" "710,706 880,724")
pane_dragged=("575,212 845,232")
title_caret=("440,140 760,190")

# The window as it opens: the first collection with documents ("Design Notes"), its tiles, once the data is in.
masks=("${tiles[@]}")
step main_window 90 -
# Another collection chosen in the sidebar lists its documents.
step collection 20 at 106 292 click
# The list, the title filter focused, "orbit" typed: the chip and the 40 documents whose titles hold it.
masks=("${rows[@]}")
step list_chosen 20 at 318 187 click
carets=("${filter_caret[@]}")
step filter_focused 20 at 1134 187 click
carets=("${typed_filter_caret[@]}")
step title_filter 20 type_text orbit
# The grid of the filtered documents.
masks=("${tiles_below_chip[@]}")
step grid_chosen 20 at 290 187 click
# A document opened in the pane, then the title bar's back chevron: the collection again, unfiltered.
masks=("${pane[@]}")
carets=("${editor_caret[@]}")
step document_opened 20 at 630 390 click
masks=("${tiles[@]}")
carets=()
step back 20 at 396 41 click
# Ctrl+P: the search pop-up with the recent documents; a query with one match; the match opened.
carets=("${search_caret[@]}")
step search_open 20 key ctrl+p
masks=("${tiles[@]}" "340,342 940,360")
carets=("${typed_search_caret[@]}")
step search_query 20 type_text lantern 452
masks=("${pane[@]}")
carets=("${editor_caret[@]}")
step search_result_opened 20 at 420 333 click
# The account menu, Force Resync in it, the confirmation's Cancel.
step account_menu 20 at 60 837 click
step force_resync 20 at 110 765 click
step force_resync_cancelled 20 at 628 497 click
# The sidebar's resize handle (4 wide, from x 255.5 while the sidebar is 250 wide) dragged to x 340.
masks=("${pane_dragged[@]}")
carets=("${dragged_editor_caret[@]}")
step sidebar_dragged 20 at 257 500 pressed drag_to 290 500 340 500
# A new document typed in with the keyboard, in the collection beside the wider sidebar: "+ New", Document; a title;
# a heading by the "# " rule and one (Heading 2) by the toolbar; three paragraphs; a bulleted list; a word bolded
# with Ctrl+B; Undo and Redo from the Edit menu, then with Ctrl+Z and Ctrl+Shift+Z; a paragraph cut and pasted at the
# end; Select All and Backspace, and Undo; the collection chosen in the sidebar, which closes the page; Ctrl+P, the
# title's first word, Down and Enter open it again. The "+ New" menu and the search pop-up are each closed once with
# Escape first.
enter_and_type() { key Return; type_text "$@"; }
paragraphs() {
  enter_and_type The first paragraph says where the quokkas live.
  enter_and_type A second paragraph about their food.
  enter_and_type A third one on the weather.
}
# "# " and "- " go as keys: xdotool reads its commands as words.
heading_rule() { key Return numbersign space; type_text Plans for spring; }
bulleted() { key Return minus space; type_text apples; enter_and_type leaves; }
bold_last_word() { key ctrl+shift+Left ctrl+b; }
# menu_item Y: the Edit menu opened from the menu bar and its item at height Y chosen.
menu_item() { click; send sleep 0.4; send mousemove 90 "$1"; send sleep 0.2; click; }
cut_line() { click; key End shift+Home ctrl+x; }
paste_after() { click; key End Return ctrl+v; }
masks=("${tiles_dragged[@]}")
carets=()
# The collection chosen again in the sidebar (its latency is that of the earlier collection step).
send mousemove --window "$wid" 150 292
send click 1
rest
step collection_dragged 20 -
step new_menu 20 at 1208 100 click
step new_menu_escaped 20 key Escape
step new_menu_again 20 at 1208 100 click
masks=("${pane_dragged[@]}")
step new_document 20 at 1144 140 click
carets=("${title_caret[@]}")
step title_typed 20 at 510 165 click_and_type Quokka field notes
carets=()
step heading_rule 20 heading_rule
step paragraphs_typed 20 paragraphs
step details_typed 20 enter_and_type Details
step heading_menu 20 at 453 83 click
step heading_chosen 20 at 480 176 click
step bullets_typed 20 bulleted
step bolded 20 bold_last_word
step undo_from_menu 20 at 66 8 menu_item 31
step redo_from_menu 20 at 66 8 menu_item 55
step undo_key 20 key ctrl+z
step redo_key 20 key ctrl+shift+z
step paragraph_cut 20 at 800 390 cut_line
step paragraph_pasted 20 at 800 426 paste_after
step select_all_deleted 20 key ctrl+a BackSpace
step delete_undone 20 key ctrl+z
masks=("${tiles_dragged[@]}")
step another_collection 20 at 150 292 click
masks=("${tiles_dragged[@]}" "430,342 1030,360")
step search_new 20 key ctrl+p
step search_escaped 20 key Escape
step search_again 20 key ctrl+p
step search_typed 20 type_text Quokka
step search_down 20 key Down
masks=("${tiles_dragged[@]}" "${pane_dragged[@]}")
step search_enter 20 key Return

# A database made in the collection with "+ New" and used as a table: a row added, the row menu from the hovered
# row's gutter button and "Add row below" in it; the two rows named; the Name column's menu opened and closed with
# Escape, opened again and "Sort ascending" chosen in its Sort submenu (the rows change places).
# The new page's body holds the blinking caret until a cell takes the keyboard; the cells' carets blink as well.
masks=("${tiles_dragged[@]}")
carets=()
step table_collection 20 at 150 292 click
step table_new_menu 20 at 1208 100 click
# "just now" under the database's title.
masks=("575,172 845,192")
carets=("440,228 455,262")
step database_made 20 at 1140 173 click
step row_added 20 at 416 405 click
step row_menu 20 at 408 397 click
step row_added_below 20 at 490 472 click
name_row() { click; send sleep 0.2; type_text "$1"; key Return; }
carets=("440,380 540,415")
step first_row_named 20 at 480 397 name_row Beta
carets=("440,420 540,456")
step second_row_named 20 at 480 438 name_row Alpha
step column_menu 20 at 470 358 click
step column_menu_escaped 20 key Escape
step column_menu_again 20 at 470 358 click
step sort_submenu 20 at 500 436 click
step sorted 20 at 780 443 click
# A Person column added with "+ Add property"; the first row's person picker, the workspace's member found by name
# (the list comes from the server) and picked: the cell shows the person; a press outside closes the picker.
carets=()
step add_property 20 at 598 358 click
carets=("553,388 780,418")
step property_named 20 at 664 403 click_and_type Owner
carets=()
step person_column 20 at 605 658 click
step person_picker 20 at 600 397 click
carets=("553,428 835,460")
step person_found 20 at 692 444 click_and_type Demo
step person_picked 20 at 621 484 click
carets=()
step person_picker_closed 20 at 1000 700 click

# The desktop turned dark at the portal: the program asks it every 2 s, so this change is not bound to 100 ms.
step dark 20 unbounded dark

# Every step either passed or was skipped with its note: none ended early without a word.
[ -n "$skipping" ] || [ $passed -eq 64 ] || fail "only $passed of the 64 steps passed"
echo "ok"
