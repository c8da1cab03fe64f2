# What the program's X checks share; sourced by them. A check calls scratch_folder first, unless it defines its own
# `fail WHAT...`.

# wait_until SECONDS WHAT COMMAND...: runs the command every 0.1 s until it succeeds; fails with WHAT after SECONDS.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# ---- Inputs ----
# Without a window manager the keyboard follows the pointer, so each input first moves the pointer over
# its program's window.
at() { xdotool mousemove --window "${window[$1]}" "$2" "$3"; sleep 0.3; }
click_at() { at "$@"; xdotool click 1; }
typed() { xdotool type --delay 20 -- "$1"; }
keys() { xdotool key --delay 40 "$@"; }

# ---- Windows against reference images ----
# A check that sources these sets `work` (its scratch folder), `references` (the reference folder), `check_name`
# (names the kept screenshots), `window` (an associative array from program name to X window id) and `masks` (time
# texts and other changing regions as "x0,y0 x1,y1", painted over in both images before they are compared). Windows
# are 1270x875.
# A step whose change is small against the window (a renamed title) names the region that shows it, as x0,y0 x1,y1:
# that region must also match within 1 % of its own pixels.
focus=""
differing() {
  local draw=() rect crop=()
  for rect in "${masks[@]}"; do draw+=(-draw "rectangle $rect"); done
  if [ -n "${3:-}" ]; then
    local x0 y0 x1 y1
    IFS=', ' read -r x0 y0 x1 y1 <<<"$3"
    crop=(-crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage)
  fi
  convert "$1" -fill '#FF00FF' -stroke none "${draw[@]}" "${crop[@]}" "$work/a.png"
  convert "$2" -fill '#FF00FF' -stroke none "${draw[@]}" "${crop[@]}" "$work/b.png"
  compare -metric AE -fuzz 10% "$work/a.png" "$work/b.png" null: 2>&1 || true
}
# matches SHOT REFERENCE: within 1 % of the window's pixels, and of the focus region's when there is one.
matches() {
  count=$(differing "$1" "$2")
  [[ $count =~ ^[0-9]+$ ]] && [ "$count" -le $((1270 * 875 / 100)) ] || return 1
  [ -n "$focus" ] || return 0
  local x0 y0 x1 y1
  IFS=', ' read -r x0 y0 x1 y1 <<<"$focus"
  count="$(differing "$1" "$2" "$focus") in the region $focus"
  [[ ${count%% *} =~ ^[0-9]+$ ]] && [ "${count%% *}" -le $(((x1 - x0) * (y1 - y0) / 100)) ]
}
shoot() { xwd -silent -id "${window[$1]}" >"$work/shot.xwd" 2>/dev/null && convert "$work/shot.xwd" "$2" 2>/dev/null; }
# expect NAME PROGRAM SECONDS: the program's window matches NAME.png within SECONDS.
expect() {
  local name=$1 program=$2 seconds=$3 shot="$work/$1.png" count="no screenshot"
  if [ -n "${VARLO_UPDATE_REFERENCE:-}" ]; then
    sleep "$seconds"
    shoot "$program" "$references/$name.png"
    echo "wrote $references/$name.png"
    return 0
  fi
  local deadline=$(($(now_ms) + seconds * 1000))
  while [ "$(now_ms)" -lt $deadline ]; do
    if shoot "$program" "$shot"; then
      matches "$shot" "$references/$name.png" && { echo "ok $name"; return 0; }
    fi
    sleep 0.2
  done
  cp "$shot" "${TMPDIR:-/tmp}/${check_name}_${name}_actual.png"
  fail "step $name: program $program differs from $references/$name.png in $count pixels" \
    "(kept as ${TMPDIR:-/tmp}/${check_name}_${name}_actual.png)"
}

# ---- The scratch folder and the servers ----
# scratch_folder: `work`, a folder removed when the check ends, together with every process whose id is added to
# `pids`. `fail WHAT...` prints WHAT and the end of every log in the folder, and ends the check.
scratch_folder() {
  work=$(mktemp -d)
  pids=()
  trap cleanup EXIT
}
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log") (last lines)"; tail -n 20 "$log"; }; done
  exit 1
}
# start_devserver DEVSERVER [ARGUMENT...]: the devserver on a free port, its data in $work/server, its log in
# $work/server.log; sets `server_pid`, `port` and `base`.
start_devserver() {
  local program=$1
  shift
  mkdir -p "$work/server"
  NO_COLOR=1 "$program" --port 0 --data "$work/server" "$@" >"$work/server.log" 2>&1 &
  server_pid=$!
  pids+=($!)
  server_port() { port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.log" | head -1); [ -n "$port" ]; }
  wait_until 30 "the devserver named no port" server_port
  base="http://127.0.0.1:$port"
}
# start_collab_server PEERS: the collaboration server of the peers folder on a free port, asking the devserver at
# `base` about tokens, its documents in $work/collab.sqlite3; it ends with the check. Sets `collab`, its port.
start_collab_server() {
  mkfifo "$work/collab.in"
  node "$1/collab_server.mjs" --port 0 --devserver "$base" --database "$work/collab.sqlite3" --exit-with-stdin \
    <"$work/collab.in" >"$work/collab.out" 2>"$work/collab.log" &
  pids+=($!)
  exec 6>"$work/collab.in"
  collab_port() { collab=$(sed -n 's/^{"port": *\([0-9][0-9]*\)}$/\1/p' "$work/collab.out" | head -1); [ -n "$collab" ]; }
  wait_until 30 "the collaboration server named no port" collab_port
}

# ---- The program ----
# store_session NAME TOKEN: a stored session of TOKEN's user in program NAME's data folder, unless it has one.
store_session() {
  local data="$work/$1/data/varlo-dev"
  mkdir -p "$data"
  [ -f "$data/session_tokens.json" ] ||
    (umask 077 && printf '{"access_token":"%s","refresh_token":"unused"}' "$2" >"$data/session_tokens.json")
}
# launch_program VARLO NAME X [VAR=VALUE...]: program NAME with its own home ($work/NAME), talking to the devserver at
# `base` and to the collaboration server on port `collab` (on none that answers when unset), with VAR=VALUE added to
# its environment, its output in $work/program-NAME.log; waits for its window, moves it to X and keeps it in
# window[NAME], the process in program_pid[NAME].
declare -A window program_pid
launch_program() {
  local varlo=$1 name=$2 x=$3
  shift 3
  env HOME="$work/$name" XDG_DATA_HOME="$work/$name/data" NO_COLOR=1 QV_ENV=development AUTH_API_URL="$base" \
    SEARCH_API_URL="$base" SYNC_WS_URL="ws://127.0.0.1:$port/sync" COLLAB_WS_URL="ws://127.0.0.1:${collab:-1}" "$@" \
    "$varlo" >"$work/program-$name.log" 2>&1 &
  program_pid[$name]=$!
  pids+=($!)
  found() {
    local candidate other
    for candidate in $(xdotool search --all --onlyvisible --pid "${program_pid[$name]}" --name '^Varlo$' 2>/dev/null); do
      [ "$(xdotool getwindowgeometry "$candidate" 2>/dev/null | sed -n 's/^ *Geometry: //p')" = 1270x875 ] || continue
      # Each program's own window: xdotool's search matches any of its conditions unless told --all.
      for other in "${!window[@]}"; do
        [ "$other" = "$name" ] || [ "${window[$other]}" != "$candidate" ] || fail "program $name was given program $other's window"
      done
      window[$name]=$candidate
      return 0
    done
    kill -0 "${program_pid[$name]}" 2>/dev/null || fail "program $name ended"
    return 1
  }
  wait_until 60 "program $name's window did not appear" found
  xdotool windowmove "${window[$name]}" "$x" 0
}
# sync_connections USER: how many sync connections the devserver has opened for USER.
sync_connections() { grep -c "sync connection opened for user $1" "$work/server.log"; }
