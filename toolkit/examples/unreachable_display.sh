#!/bin/bash
# Runs the demo ($1) with a display no server answers: it must report the start error and exit with status 1,
# not end on a crash.
set -u
output=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:4093 "$1" 2>&1)
status=$?
echo "$output"
[ $status -eq 1 ] || { echo "expected exit status 1, got $status"; exit 1; }
grep -q '^Error: Window creation failed: cannot connect to the X display ":4093"' <<<"$output"
