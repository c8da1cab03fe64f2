#!/bin/bash
# Search and version history over what a user wrote, in a real X window ($DISPLAY, see tests/support/with_xvfb.sh),
# driven with xdotool, against the devserver reading the collaboration server's documents:
#  1. a document typed in the program ("+ New", Document, a title and a line of text);
#  2. within 5 s of the typing, the devserver's search finds it by a word of its text; Ctrl+P and that word show it
#     in the pop-up with the word coloured in its excerpt;
#  3. a word written with accents ("crème") is found without them ("creme");
#  4. after a pause a version is saved; after an edit and another pause a second one; the page's version history
#     lists both, and choosing the second shows its comparison with the first: the edit.
# Each step's window is compared with its reference image in the reference folder (time texts masked, at most 1 % of
# the pixels differing); VARLO_UPDATE_REFERENCE=1 writes them instead (look at each before committing it).
#
# Usage: page_search.sh <varlo> <devserver> <peers folder> <reference folder>
set -u
varlo=$1
devserver=$2
peers=$3
references=$4

check_name=page_search
source "$(dirname "$0")/x_support.sh"
scratch_folder

demo_user=00000000-0000-4000-8000-000000000001

# ---- The servers: versions after 2 s of stillness ----
start_devserver "$devserver" --collab-store "$work/collab.sqlite3" --version-pause 2 --version-longest 60
token=$("$devserver" token --user "$demo_user" --data "$work/server") || fail "no token"
start_collab_server "$peers"

# search WORD: the ids the devserver's search stream gives for WORD.
search() {
  curl -s -X POST -H "authorization: Bearer $token" "$base/api/search/stream?q=$1&mode=knowledge_base" |
    sed -n 's/^data: .*"type":"document","id":"\([^"]*\)".*$/\1/p'
}

# ---- The program ----
# The accented letters typed below on keys of their own: for a letter missing from the keyboard map xdotool binds a
# spare key and takes it back at once, before a busy program has read the key, which then types nothing.
spare=($(xmodmap -pke | awk 'NF == 3 && $2 > 8 {print $2}' | head -3))
[ "${#spare[@]}" -eq 3 ] || fail "no spare keys in the keyboard map"
xmodmap -e "keycode ${spare[0]} = egrave" -e "keycode ${spare[1]} = ucircumflex" -e "keycode ${spare[2]} = eacute" ||
  fail "the keyboard map did not take the accented letters"
store_session a "$token"
launch_program "$varlo" a 0
synced() { [ "$(sync_connections "$demo_user")" -gt 0 ]; }
wait_until 60 "the program did not sync" synced
sleep 2

# Time texts as x0,y0 x1,y1: "just now" under the open page's title, and the search result's meta line.
page_time="535,210 600,234"
result_time="340,344 700,360"
masks=("$page_time")

# ---- 1. A document typed in ----
click_at a 78 126                 # My space
click_at a 1208 100               # + New
click_at a 1144 140               # Document
sleep 1
click_at a 510 165                # its title
typed "Airship log"
keys Return
typed "The zeppelin crossed the bay of crème brûlée at dawn."
typed_at=$(now_ms)

# ---- 2. Found by a word of its text within 5 s ----
found_zeppelin() { [ -n "$(search zeppelin)" ]; }
wait_until 10 "the devserver's search did not find the typed word" found_zeppelin
took=$(($(now_ms) - typed_at))
[ "$took" -le 5000 ] || fail "the typed word was found $took ms after the typing, later than 5 s"
echo "ok found by a word of its text $took ms after the typing"
expect page_typed a 10
document=$(search zeppelin | head -1)
keys ctrl+p
sleep 0.5
typed "zeppelin"
masks=("$page_time" "$result_time")
expect search_body_word a 10
keys Escape

# ---- 3. An accented word found without its accents ----
[ "$(search creme)" = "$document" ] || fail "\"creme\" did not find the page: $(search creme)"
keys ctrl+p
sleep 0.5
typed "creme"
expect search_without_accents a 10
keys Escape
echo "ok an accented word found without its accents"

# ---- 4. A version after an edit and a pause ----
versions() { curl -s -H "authorization: Bearer $token" "$base/api/documents/$document/versions"; }
listed() { versions | grep -q '"version_number":1'; }
wait_until 20 "no version was saved after the pause" listed
echo "ok a version saved after the pause: $(versions)"
masks=("$page_time")
click_at a 900 282                # the end of the line
keys End
typed " It landed at noon."
second() { versions | grep -q '"version_number":2'; }
wait_until 20 "no second version was saved after the edit and a pause" second
echo "ok a second version saved after an edit and a pause"
# The versions' times in the list.
version_times=("1005,146 1170,162" "1005,207 1170,223")
masks=("$page_time" "${version_times[@]}")
click_at a 1104 222               # the history button
expect history_listed a 10
click_at a 1060 144               # Version 2: the edit, against version 1
expect history_compared a 10
