# What the program's X checks share; sourced by them, each of which defines `fail WHAT...`.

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
