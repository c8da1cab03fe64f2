#!/bin/sh
# Runs inside dbus-run-session for the Secret Service tests: starts gnome-keyring-daemon
# (secrets only, a login keyring unlocked with a throwaway password) on folders under $1,
# prints the private bus's address, and keeps the session until standard input closes.
set -eu
root=$1
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
# The daemon claims its name on the bus a moment after it forks. Asked without starting
# anything: the bus would start a daemon of its own, on the real home folder.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' ||
    [ $tries -ge 100 ]; do
  tries=$((tries + 1))
  sleep 0.05
done
echo "$DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
