# Sourced by the demonstrations' X checks (run by with_xvfb.sh): a work folder, removed on exit together with the
# demo process and whatever `on_exit` (if the script defines it) stops; the demo started with its output in $log
# and $err; its window found; the steps that wait for the lines it prints; and its closing.
work=$(mktemp -d)
log=$work/log
err=$work/err
pid=
demo_cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  if declare -F on_exit >/dev/null; then on_exit; fi
  rm -rf "$work"
}
trap demo_cleanup EXIT

# start_demo COMMAND...: runs it in the background; sets pid.
start_demo() {
  "$@" >"$log" 2>"$err" &
  pid=$!
}

# fail MESSAGE: says it with the demo's last lines, and ends the check.
fail() {
  echo "$1"; echo "log (last lines):"; tail -n 20 "$log"; tail -n 5 "$err" 2>/dev/null; exit 1
}

# wait_until WHAT COMMAND...: runs the command every 0.1 s until it succeeds, at most for 20 s; then fails with
# WHAT.
wait_until() {
  local what=$1
  shift
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}

# find_window NAME: waits for the demo's visible window of that name; sets wid.
visible_window() {
  wid=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
  [ -n "$wid" ]
}
find_window() { wait_until "the demo window did not appear" visible_window "$1"; }

# Each waits for its line: the last one matching an extended regular expression, holding a text, or being it
# exactly; any line holding a text; or until the log has so many lines (so that every step acts on the frame the
# previous one produced).
last_line_matches() { tail -n 1 "$log" | grep -qE -- "$1"; }
last_line_has() { tail -n 1 "$log" | grep -qF -- "$1"; }
last_line_is() { [ "$(tail -n 1 "$log")" = "$1" ]; }
has_lines() { [ "$(wc -l <"$log")" -ge "$1" ]; }
expect_last_match() { wait_until "expected a line matching: $1" last_line_matches "$1"; }
expect_last_has() { wait_until "expected a line with: $1" last_line_has "$1"; }
expect_last_is() { wait_until "expected the line \"$1\"" last_line_is "$1"; }
expect_logged() { wait_until "expected a line with: $1" grep -qF -- "$1" "$log"; }
wait_lines() { wait_until "the demo did not answer step $1" has_lines "$1"; }

# quit_demo [KEY]: closes the demo with Ctrl+Q (or KEY) and waits for it; it must end well. Without a window
# manager the keyboard follows the pointer, which the checks leave over the window (a key sent to a window that
# has no focus would arrive as a synthetic event, which the toolkit ignores).
quit_demo() {
  xdotool key "${1:-ctrl+q}" 2>/dev/null || true  # the window may go before xdotool is done
  local status=0
  wait "$pid" || status=$?
  pid=
  [ $status -eq 0 ] || fail "the demo ended with status $status"
}
