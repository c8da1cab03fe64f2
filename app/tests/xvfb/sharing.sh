#!/bin/bash
# A document shared from one user's program with another's, in real X windows side by side ($DISPLAY, 2600 wide,
# see tests/support/with_xvfb.sh), driven with xdotool against a devserver whose workspace has two members: A (the
# demo user, its owner) and B (a member):
#  1. B's "Shared with me" is empty; A makes a document in My space, and B's list stays empty;
#  2. A opens the document's menu, Share, and shares it with B's address as a viewer: the devserver holds B's grant,
#     and B's "Shared with me", opened again once B has heard of the grant, lists the document;
#  3. A makes B an editor in the dialog: the devserver's grant says editor;
#  4. A removes B: the devserver holds no grant, and the document leaves B's "Shared with me" by itself.
# Each step's window is compared with its reference image in the reference folder (time texts masked, at most 1 % of
# the pixels differing); VARLO_UPDATE_REFERENCE=1 writes them instead (look at each before committing it).
#
# Usage: sharing.sh <varlo> <devserver> <reference folder>
set -u
varlo=$1
devserver=$2
references=$3

check_name=sharing
source "$(dirname "$0")/x_support.sh"
scratch_folder

user_a=00000000-0000-4000-8000-000000000001
user_b=b1000000-0000-4000-8000-000000000002
org=00000000-0000-4000-8000-0000000000a1

# ---- The server: the demo workspace with B as a member ----
cat >"$work/seed.json" <<EOF
{"users": [{"id": "$user_a", "name": "Demo User", "email": "demo@example.com"},
           {"id": "$user_b", "name": "Bea Brook", "email": "bea@example.com"}],
 "organizations": [{"id": "$org", "name": "Demo Workspace", "slug": "demo", "default_role": "member"}],
 "memberships": [{"org_id": "$org", "user_id": "$user_a", "role": "owner"},
                 {"org_id": "$org", "user_id": "$user_b", "role": "member"}]}
EOF
start_devserver "$devserver" --seed "$work/seed.json"
declare -A token
token[a]=$("$devserver" token --user "$user_a" --data "$work/server") || fail "no token for A"
token[b]=$("$devserver" token --user "$user_b" --data "$work/server") || fail "no token for B"
user_of() { [ "$1" = a ] && echo "$user_a" || echo "$user_b"; }

# ---- The programs ----
# start NAME X: the program with its own data folder and a stored session of its user, its window moved to X.
start() {
  local name=$1 user connections
  user=$(user_of "$name")
  connections=$(sync_connections "$user")
  store_session "$name" "${token[$name]}"
  launch_program "$varlo" "$name" "$2"
  synced() { [ "$(sync_connections "$user")" -gt "$connections" ]; }
  wait_until 60 "program $name did not sync" synced
  sleep 2
}

# The devserver's data, read with sqlite3: B's role on the document by its grants ("none" without one).
state_db() { sqlite3 -readonly "$work/server/state.sqlite3" "$1" 2>/dev/null; }
b_role() {
  local role
  role=$(state_db "SELECT role FROM grants WHERE kind = 'document' AND resource_id = '$document' AND user_id = '$user_b'")
  echo "${role:-none}"
}
role_is() { [ "$(b_role)" = "$1" ]; }

# Time texts as x0,y0 x1,y1: the footers of the list's tiles.
tile_times="430,463 1000,483"
masks=("$tile_times")

# ---- 1. B's Shared with me is empty; A makes a document ----
start a 0
start b 1300
click_at b 78 158                 # Shared with me
click_at a 78 126                 # My space
click_at a 1208 100               # + New
click_at a 1144 140               # Document
click_at a 465 165                # the title's placeholder
typed "Shared plans"
click_at a 78 126                 # back to My space: the document's tile
made() { document=$(state_db "SELECT id FROM records WHERE creator_id = '$user_a' LIMIT 1"); [ -n "$document" ]; }
wait_until 20 "the devserver holds no document of A's" made
expect made_in_a a 10
expect not_shared_in_b b 5

# ---- 2. Shared with B as a viewer ----
click_at a 707 473                # the tile's menu
click_at a 674 508                # Share
expect share_dialog_in_a a 10
click_at a 500 354                # the address field
typed "bea@example.com"
click_at a 835 354                # Add (the role stays Viewer)
wait_until 10 "the devserver holds no viewer grant of B's ($(b_role))" role_is viewer
echo "ok the devserver holds B's viewer grant"
expect shared_as_viewer_in_a a 5
# B hears of the grant, and finds the document when it opens Shared with me again.
granted() { grep -q "Permission granted on document $document" "$work/program-b.log"; }
wait_until 20 "program B did not hear of its grant" granted
sleep 1
click_at b 78 126                 # My space
click_at b 78 158                 # Shared with me, read again
expect shared_as_viewer_in_b b 10

# ---- 3. B made an editor ----
click_at a 720 447                # B's role
click_at a 690 521                # Editor
wait_until 10 "the devserver's grant of B's is not editor ($(b_role))" role_is editor
echo "ok the devserver holds B's editor grant"
focus="660,430 782,465"          # B's role
expect shared_as_editor_in_a a 5
focus=""

# ---- 4. B removed ----
click_at a 820 447                # Remove
wait_until 10 "the devserver still holds a grant of B's ($(b_role))" role_is none
echo "ok the devserver holds no grant of B's"
expect removed_in_a a 5
expect removed_in_b b 10
echo "ok"
