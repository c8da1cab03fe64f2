#!/bin/bash
# The assistant in the program, in a real X window ($DISPLAY, see tests/support/with_xvfb.sh), driven with xdotool,
# against the devserver (whose chat proxy answers from a script written here) and the collaboration server:
#  1. a first message: the assistant makes "Assistant notes" with a line of text, and the turn gets its Restore;
#  2. a second message: it lists the documents, adds a paragraph at the end of the first, renames it, and then names
#     a document that is not listed. The panel shows those tools done and the last one failed; the list shows the
#     page under its new name;
#  3. the page opened: its title and both paragraphs are there;
#  4. the collaboration server's stored document, read by a JS yjs client, holds the title and both paragraphs;
#  5. "⟲ Restore" on the second turn: the page is back as the first turn left it (its first title, one paragraph),
#     in the program and on the collaboration server, and the turn reads "⟲ Reverted";
#  6. a third turn, longer than the panel: the list follows it to its end;
#  7. "Insert Table" pressed in the page's toolbar: the table is there and the button's tip has gone with the press.
# Each step's window is compared with its reference image in the reference folder (time texts masked, at most 1 % of
# the pixels differing); VARLO_UPDATE_REFERENCE=1 writes them instead (look at each before committing it).
#
# Usage: assistant.sh <varlo> <devserver> <peers folder> <reference folder>
set -u
varlo=$1
devserver=$2
peers=$3
references=$4

check_name=assistant
source "$(dirname "$0")/x_support.sh"
scratch_folder

demo_user=00000000-0000-4000-8000-000000000001

# ---- The assistant's script: by the user's words, a turn of tool calls, each answered by the next ----
cat >"$work/chat.json" <<'SCRIPT'
{"responses": [
  {"when": {"user_text": "Start my notes", "tool_result": "create_document"}, "frames": [{"delta": "Your notes are started."}, {"done": true}]},
  {"when": {"user_text": "Start my notes"}, "frames": [{"tool_call": {"id": "c1", "name": "create_document", "arguments": "{\"title\": \"Assistant notes\", \"content\": \"Written by the scripted assistant.\"}"}}, {"done": true}]},
  {"when": {"user_text": "Add a line", "tool_result": "list_documents"}, "frames": [{"tool_call": {"id": "c3", "name": "insert_content", "arguments": "{\"document_id\": \"#1\", \"content\": \"A line the assistant added at the end.\", \"position\": \"end\"}"}}, {"done": true}]},
  {"when": {"user_text": "Add a line", "tool_result": "insert_content"}, "frames": [{"tool_call": {"id": "c4", "name": "document_title", "arguments": "{\"document_id\": \"#1\", \"new_title\": \"Assistant notes (renamed)\"}"}}, {"done": true}]},
  {"when": {"user_text": "Add a line", "tool_result": "document_title"}, "frames": [{"tool_call": {"id": "c5", "name": "replace_content", "arguments": "{\"document_id\": \"#9\", \"search\": \"line\", \"replacement\": \"row\"}"}}, {"done": true}]},
  {"when": {"user_text": "Add a line", "tool_result": "replace_content"}, "frames": [{"delta": "Done: the line is added and the page renamed."}, {"done": true}]},
  {"when": {"user_text": "Add a line"}, "frames": [{"tool_call": {"id": "c2", "name": "list_documents", "arguments": "{}"}}, {"done": true}]}
]}
SCRIPT

# ---- The servers ----
start_devserver "$devserver" --chat-script "$work/chat.json" --chat-log "$work/chat.jsonl"
token=$("$devserver" token --user "$demo_user" --data "$work/server") || fail "no token"
start_collab_server "$peers"

# ---- The program ----
store_session a "$token"
launch_program "$varlo" a 0
synced() { [ "$(sync_connections "$demo_user")" -gt 0 ]; }
wait_until 60 "the program did not sync" synced
sleep 2

# Time texts ("just now", "1m ago") as x0,y0 x1,y1: the footer of the list's one tile, and the open page's line under
# its title.
tile_time="840,463 1000,483"
page_time="580,212 900,232"
masks=()

# ---- 1. A first turn: the page made ----
click_at a 78 126                 # My space
click_at a 100 793                # Tavo AI Assistant: the chat panel
click_at a 420 810                # its input
typed "Start my notes"
keys Return
made() { grep -q "Created document 'Assistant notes'" "$work/chat.jsonl" 2>/dev/null; }
wait_until 30 "the first turn made no document" made
masks=("$tile_time")
expect first_turn_done a 10

# ---- 2. A second turn: a line added, the page renamed, a document that is not there ----
click_at a 420 810                # the chat input
typed "Add a line and rename it"
keys Return
# Every tool answered: the last request to the chat proxy carries the failed call's answer.
answered() { grep -q '\\"#9\\" not found\|#9 not found' "$work/chat.jsonl" 2>/dev/null; }
wait_until 30 "the turn did not reach its last tool" answered
tool_answers() {
  tail -1 "$work/chat.jsonl" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{
    for (const m of JSON.parse(s).messages) if (m.role==="tool") console.log(m.content.split("\n")[0]);})'
}
answers=$(tool_answers)
echo "$answers" | grep -q "^Created document 'Assistant notes'" || fail "create_document answered: $answers"
echo "$answers" | grep -q "^Content inserted successfully.$" || fail "insert_content answered: $answers"
echo "$answers" | grep -q "^Title set to: 'Assistant notes (renamed)'$" || fail "document_title answered: $answers"
echo "$answers" | grep -q "^\[NOT_RETRYABLE\] Document #9 not found" || fail "the failing step answered: $answers"
echo "ok the tools answered as they did"
expect turn_done a 10

# ---- 3. The page ----
click_at a 920 380                # the page's tile, the only one
masks=("$page_time")
expect page_opened a 10

# ---- 4. The collaboration server's copy ----
document=$(sed -n "s/^Created document 'Assistant notes' (id: \([0-9a-f-]*\))$/\1/p" <<<"$answers")
[ -n "$document" ] || fail "no document id in: $answers"
# stored TITLE PARAGRAPH...: the collaboration server's document has that title and exactly those paragraphs with
# text (the page's closing empty paragraph aside).
stored() {
  local title=$1
  shift
  printf '{"cmd":"open","url":"ws://127.0.0.1:%s","token":"%s","documents":["%s"]}\n{"cmd":"state","document":"%s"}\n' \
    "$collab" "$token" "$document" "$document" | timeout 20 node "$peers/collab_js_client.mjs" >"$work/stored.log" 2>>"$work/js.log"
  grep -q "<title>$title</title>" "$work/stored.log" || return 1
  [ "$(grep -o '<paragraph>[^<][^<]*</paragraph>' "$work/stored.log" | tr -d '\n')" = "$(printf '<paragraph>%s</paragraph>' "$@")" ]
}
wait_until 20 "the collaboration server's document does not hold what the assistant wrote" \
  stored "Assistant notes (renamed)" "Written by the scripted assistant." "A line the assistant added at the end."
echo "ok the stored document holds the title and both paragraphs"

# ---- 5. The second turn restored ----
click_at a 306 605                # the second turn's "⟲ Restore"
expect restored a 10
wait_until 20 "the collaboration server's document is not back as the first turn left it" \
  stored "Assistant notes" "Written by the scripted assistant."
echo "ok the stored document is back as the first turn left it"

# ---- 6. A third turn: the list follows it ----
click_at a 420 810                # the chat input
typed "Add a line and rename it again"
keys Return
third() { [ "$(grep -c '#9 not found' "$work/chat.jsonl" 2>/dev/null)" -ge 2 ]; }
wait_until 30 "the third turn did not reach its last tool" third
expect third_turn_followed a 10

# ---- 7. Insert Table ----
click_at a 940 320                # the page, below its text
click_at a 981 83                 # Insert Table, the pointer left on it
expect table_inserted a 10
echo "ok"
