#!/bin/bash
# Two programs of one user on one devserver and one collaboration server, in real X windows side by side ($DISPLAY,
# 2600 wide, see tests/support/with_xvfb.sh), driven with xdotool:
#  1. program A makes a document in My space and types its title and a paragraph;
#  2. A quits; the collaboration server's stored document, read by a JS yjs client, holds what was typed; A starts
#     again and opens the document: the title and the text are back;
#  3. program B (a data folder of its own, the same user) opens the document; a paragraph typed in A shows in B
#     within 2 s, and one typed in B shows in A;
#  4. the page renamed in A: B's open page shows the new title within 2 s, and so does B's list;
#  5. a database made in A joins B's list; B opens it; renamed in A, its header in B and B's list follow;
#  6. A gives the table a select column, two rows and a grouping by it: B shows the groups; a cell set to another
#     option in A moves its row to that group in B;
#  7. the devserver restarted while B shows the table: B stays on it, and a change made in A reaches it;
#  8. a date column in A, a date typed in a cell's date editor with a time: the cell shows both, in A and in B;
#  9. the page moved to the trash in A is in B's trash.
# Each step's window is compared with its reference image in the reference folder (time texts masked, at most 1 % of
# the pixels differing); VARLO_UPDATE_REFERENCE=1 writes them instead (look at each before committing it).
#
# Usage: two_programs.sh <varlo> <devserver> <peers folder> <reference folder>
set -u
varlo=$1
devserver=$2
peers=$3
references=$4

check_name=two_programs
source "$(dirname "$0")/x_support.sh"
scratch_folder

demo_user=00000000-0000-4000-8000-000000000001

# ---- The servers ----
start_devserver "$devserver"
token=$("$devserver" token --user "$demo_user" --data "$work/server") || fail "no token"
start_collab_server "$peers"

# ---- The programs ----
# start NAME X: the program with its own data folder and a stored session of the demo user, its window moved to X.
start() {
  local name=$1 connections
  connections=$(sync_connections "$demo_user")
  store_session "$name" "$token"
  launch_program "$varlo" "$name" "$2"
  synced() { [ "$(sync_connections "$demo_user")" -gt "$connections" ]; }
  wait_until 60 "program $name did not sync" synced
  # The workspace's lists drawn.
  sleep 2
}

# Time texts ("just now", "1m ago") as x0,y0 x1,y1: in the open page's line under its title, in the open database's,
# in the footers of the list's tiles (two) and of the trash's one tile. Each step leaves out those it may show.
page_time="500,212 720,232"
database_time="500,172 720,192"
tile_times="430,463 1000,483"
trash_time="540,443 720,463"
masks=("$page_time")

# ---- 1. A document made and typed in program A ----
start a 0
click_at a 78 126                 # My space
click_at a 1208 100               # + New
click_at a 1144 140               # Document
click_at a 465 165                # the title's placeholder
typed "Quokka field notes"
keys Return
typed "Typed in the first program."
expect typed_in_a a 20
# The page's name on the collaboration server, once it has stored it.
named() { document=$(sqlite3 "$work/collab.sqlite3" 'SELECT name FROM documents' 2>/dev/null | head -1); [ -n "$document" ]; }
wait_until 20 "the collaboration server stored no document" named

# ---- 2. A quits; the server has the page; A again ----
at a 600 400
keys ctrl+q
quit() { ! kill -0 "${program_pid[a]}" 2>/dev/null; }
wait_until 20 "program a did not quit" quit
stored() {
  printf '{"cmd":"open","url":"ws://127.0.0.1:%s","token":"%s","documents":["%s"]}\n{"cmd":"state","document":"%s"}\n' \
    "$collab" "$token" "$document" "$document" | timeout 20 node "$peers/collab_js_client.mjs" >"$work/stored.json" 2>>"$work/js.log"
  grep -q '<title>Quokka field notes</title>' "$work/stored.json" &&
    grep -q '<paragraph>Typed in the first program.</paragraph>' "$work/stored.json"
}
wait_until 20 "the collaboration server's document does not hold what was typed ($(cat "$work/stored.json" 2>/dev/null))" stored
echo "ok the stored document holds the title and the paragraph"
start a 0
click_at a 78 126                 # My space
click_at a 630 370                # the document's tile, the only one
expect reopened_in_a a 20

# ---- 3. Program B on the same document; each shows what the other types ----
start b 1300
click_at b 78 126
click_at b 630 370
expect opened_in_b b 20
click_at a 700 283                # after the paragraph
keys End Return
typed "A line from A."
expect typed_in_a_shown_in_b b 2
click_at b 700 319                # after A's line
keys End Return
typed "A line from B."
expect typed_in_b_shown_in_a a 2

# ---- 4. The page renamed in A ----
click_at a 690 165                # the title's end
keys End shift+Home
typed "Wombat survey"
focus="400,145 1000,190"          # the page's title
expect renamed_in_a_shown_in_b b 2
focus=""
click_at b 78 126                 # My space
masks=("$tile_times")
focus="540,265 720,295"           # the tile's title
expect renamed_listed_in_b b 2
focus=""

# ---- 5. A database made in A, renamed there ----
click_at a 78 126
click_at a 1208 100               # + New
click_at a 1144 173               # Database
focus="420,265 610,295"           # the first tile's title: the database's
expect database_listed_in_b b 2
focus=""
snapshot_downloads() { grep -c "snapshot file of datasource .* downloaded" "$work/server.log"; }
downloads_before=$(snapshot_downloads)
click_at b 515 380                # its tile, the first
masks=("$database_time")
expect database_opened_in_b b 10
# B's table came from the devserver's snapshot of it, installed in B's data folder: only an installed snapshot
# leaves the server's cursor in the file and a baseline copy beside it.
installed_in_b() {
  [ "$(snapshot_downloads)" -gt "$downloads_before" ] || return 1
  local table file
  table=$(sed -n 's/.*snapshot file of datasource \([0-9a-f-]*\) downloaded.*/\1/p' "$work/server.log" | tail -1)
  file=$(find "$work/b" -name "$table.sqlite" | head -1)
  [ -n "$file" ] && [ -f "$file.base" ] &&
    [ -n "$(sqlite3 "$file" "SELECT value FROM _meta WHERE key = 'snapshot_cursor'" 2>/dev/null)" ]
}
wait_until 10 "B did not install the devserver's snapshot of the table" installed_in_b
echo "ok B installed the table's snapshot"
click_at a 690 125                # the database's title
keys End shift+Home
typed "Field sightings"
focus="400,105 1000,150"          # the database's title
expect database_renamed_in_b b 2
focus=""
click_at b 78 126
masks=("$tile_times")
focus="420,265 610,295"           # the database's tile's title
expect database_renamed_listed_in_b b 2
focus=""
click_at b 515 380

# ---- 6. A select column, rows, a grouping; a cell changed in A moves its row in B ----
click_at a 508 358                # + Add property
click_at a 575 403                # its name
typed "Status"
click_at a 513 534                # Select
click_at a 326 405                # + New row
click_at a 390 397                # its name cell
typed "Koala"
keys Return
click_at a 515 397                # its Status cell: the option editor
click_at a 600 444                # the option search
typed "Seen"
keys Return                       # a new option, chosen
click_at a 326 446                # + New row
click_at a 390 438
typed "Emu"
keys Return
click_at a 515 438
click_at a 600 485
typed "Heard"
keys Return
click_at a 502 358                # the Status header: the column menu
click_at a 518 532                # Group
masks=("$database_time")
expect grouped_in_b b 5
click_at a 515 597                # Emu's Status, in the Heard group
click_at a 521 706                # Seen
expect row_moved_in_b b 2

# ---- 7. The devserver restarted while B shows the table ----
connections=$(grep -c "sync connection opened for user $demo_user" "$work/server.log")
kill -TERM "$server_pid" && wait "$server_pid" 2>/dev/null
NO_COLOR=1 "$devserver" --port "$port" --data "$work/server" >>"$work/server.log" 2>&1 &
server_pid=$!
pids+=($!)
reconnected() { [ "$(grep -c "sync connection opened for user $demo_user" "$work/server.log")" -ge $((connections + 2)) ]; }
wait_until 60 "the programs did not reconnect to the restarted devserver" reconnected
click_at a 515 474                # Emu's Status, now in the Seen group
click_at a 524 616                # Heard
expect caught_up_after_restart_in_b b 10

# ---- 8. A date with a time, typed in A's date editor ----
click_at a 633 394                # + Add property
click_at a 700 403                # its name
typed "Seen on"
click_at a 634 627                # Date
click_at a 634 433                # Koala's date cell: the date editor
click_at a 715 482                # its date field
typed "Mar 4, 2025"
keys Return                       # the calendar goes to March 2025
click_at a 634 801                # Include time
click_at a 715 818                # the time field
keys ctrl+a
typed "14:30"
keys Return
focus="580,415 775,450"            # Koala's date cell
expect date_with_time_in_a a 5
expect date_with_time_in_b b 2
focus=""
keys Escape

# ---- 9. The page moved to the trash in A ----
click_at a 78 126
click_at a 821 473                # the page's tile menu, the second tile
click_at a 814 599                # Move to trash
click_at b 63 224                 # B's Trash
masks=("$trash_time")
expect trashed_shown_in_b b 2
echo "ok"
