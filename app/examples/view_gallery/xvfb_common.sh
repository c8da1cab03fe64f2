# Sourced by the gallery's X checks: a work folder removed on exit with the gallery process, the gallery started on
# one fixture with its messages going to $log, its window found, and the steps that wait for its answers and close it.
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
log=$work/log

# start_gallery GALLERY SIZE FIXTURE: sets pid and wid, the window's id.
start_gallery() {
  "$1" --size "$2" "$3" >"$log" &
  pid=$!
  wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name "Varlo view gallery: $3" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && return 0
    sleep 0.05
  done
  echo "the gallery window did not appear"
  exit 1
}

# Waits until the log has $1 lines, so every step acts on the frame the previous one produced.
wait_lines() {
  for _ in $(seq 100); do
    [ "$(wc -l <"$log")" -ge "$1" ] && return 0
    sleep 0.1
  done
  echo "the gallery did not answer step $1"; cat "$log"; exit 1
}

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
