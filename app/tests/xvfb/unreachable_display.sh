#!/bin/bash
# The program ($1) with a display that no server answers: the start error on standard error and status 1.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY HOME="$work" XDG_DATA_HOME="$work/data" DISPLAY=:4093 "$1" 2>&1 >/dev/null)
status=$?
echo "$output"
[ $status -eq 1 ] || { echo "expected exit status 1, got $status"; exit 1; }
grep -q '^Error: Window creation failed: cannot connect to the X display ":4093"' <<<"$output"
