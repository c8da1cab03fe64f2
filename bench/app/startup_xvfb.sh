#!/bin/bash
# Process start to the mapped window on a real X server, for the application and, alternating with it in the same
# run, for the toolkit's demonstration program (the baseline): each run is timed from its start until xdotool sees
# its window mapped, then the program is ended. Prints each run and the medians. xdotool's own `search --sync`
# looks only every 500 ms, which would round every figure up to that step: the search is repeated here every 10 ms.
# Build both with the release preset first; run under tests/support/with_xvfb.sh:
#   cmake --preset release && cmake --build build/release --target varlo toolkit_demo
#   tests/support/with_xvfb.sh bench/app/startup_xvfb.sh build/release [runs]
set -u
build=$1
runs=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QV_ENV=development HOME="$work" XDG_DATA_HOME="$work/data"

# Milliseconds from starting $2... until a window named $1 of that process is mapped.
time_to_window() {
  local name=$1
  shift
  local start end pid
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until [ -n "$(xdotool search --onlyvisible --pid "$pid" --name "$name" 2>/dev/null)" ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  end=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One unmeasured run each: the first start pays for the page cache and the font cache.
time_to_window '^Varlo$' "$build/app/varlo" >/dev/null
time_to_window '^Varlo toolkit demo$' "$build/toolkit/toolkit_demo" >/dev/null
for i in $(seq "$runs"); do
  app=$(time_to_window '^Varlo$' "$build/app/varlo")
  demo=$(time_to_window '^Varlo toolkit demo$' "$build/toolkit/toolkit_demo")
  echo "run $i: application $app ms, toolkit demo $demo ms"
  echo "$app" >>"$work/app"
  echo "$demo" >>"$work/demo"
done
echo "median: application $(median <"$work/app") ms, toolkit demo $(median <"$work/demo") ms"
