#!/bin/bash
# E-mail sign-in on a machine where no browser opens, in a real X window ($DISPLAY, see tests/support/with_xvfb.sh),
# driven with xdotool against the devserver:
#  1. the program starts with no stored session and an `xdg-open` that fails;
#  2. the user types the demo user's e-mail address and presses Continue: the screen says the browser could not be
#     opened and shows the sign-in link with a Copy button;
#  3. Copy puts the link on the clipboard; the link, opened with curl, is the devserver's approval page, and its form
#     sent approves the device;
#  4. the program signs in and shows the demo user's workspace.
# Each step's window is compared with its reference image (the link, which names the devserver's port, masked);
# VARLO_UPDATE_REFERENCE=1 writes them instead (look at each before committing it).
#
# Usage: sign_in.sh <varlo> <devserver> <reference folder>
set -u
varlo=$1
devserver=$2
references=$3

check_name=sign_in
source "$(dirname "$0")/x_support.sh"
scratch_folder

mkdir -p "$work/bin" "$work/home"
start_devserver "$devserver"

# ---- 1. No session, no browser ----
printf '#!/bin/sh\nexit 3\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
launch_program "$varlo" p 0 PATH="$work/bin:$PATH"
masks=()

# ---- 2. The address, Continue: the link is shown ----
sleep 2
click_at p 634 590                # the e-mail field
typed "demo@example.com"
click_at p 634 641                # Continue
opened() { grep -q "Failed to open browser for email" "$work/program-p.log"; }
wait_until 30 "the program did not try to open a browser" opened
masks=("486,664 716,694")         # the link names the devserver's port
expect link_shown p 5

# ---- 3. Copy; the link opened with curl; the device approved ----
click_at p 755 679                # Copy
copied() { link=$(xclip -o -selection clipboard 2>/dev/null); [[ $link == "$base/auth/device?"* ]]; }
wait_until 10 "Copy put no sign-in link on the clipboard" copied
page=$(curl -sf "$link") || fail "the sign-in link did not open: $link"
code=$(sed -n 's/.*name="user_code" value="\([^"]*\)".*/\1/p' <<<"$page")
email=$(sed -n 's/.*name="email" type="email" value="\([^"]*\)".*/\1/p' <<<"$page")
[ -n "$code" ] && [ "$email" = demo@example.com ] || fail "the approval page did not carry the code and the address: $page"
curl -sf -X POST --data-urlencode "user_code=$code" --data-urlencode "email=$email" "$base/auth/device/approve" \
  >"$work/approved.html" || fail "the approval was refused"

# ---- 4. Signed in ----
masks=("430,463 1000,483")        # the tiles' time texts
expect signed_in p 20
echo "ok"
