#!/usr/bin/env bash
# scripts/demo and scripts/run when a copy of the client already runs: they name it and its version and
# stop, instead of starting a client that would only open that copy's page. Drives the real client and the
# real scripts over loopback, in a private network namespace of its own (the ports are fixed). Needs the
# client and the demo service built (scripts/build); run by scripts/test.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${RUNNING_COPY_TEST_NAMESPACE:-}" ]; then
  export RUNNING_COPY_TEST_NAMESPACE=1
  # Root may make a network namespace; anyone else tries through a user namespace.
  unshare_flags=-n
  [ "$(id -u)" = 0 ] || unshare_flags=-rn
  exec unshare "$unshare_flags" bash -c 'ip link set lo up && exec bash "$0"' "$0"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
version=$(cat build/generated/version.txt)

# Waits for a line matching $2 in the file $1 while the process $3 lives.
wait_for_line() {
  local limit=$((SECONDS + 60))
  until grep -q "$2" "$1" 2>/dev/null; do
    kill -0 "$3" 2>/dev/null || { fail "process $3 ended before printing '$2': $(cat "$1")"; return 1; }
    [ "$SECONDS" -lt "$limit" ] || { fail "no '$2' within 60 s"; return 1; }
    sleep 0.05
  done
}

# Starts the real client on the first free port of the range; echoes its port.
start_copy() {
  local out="$work/copy-$1.out"
  mkdir -p "$work/home-$1"
  VANTEL_CLIENT_HOME="$work/home-$1" build/tavrino --no-browser >"$out" 2>&1 &
  pids+=($!)
  wait_for_line "$out" "127.0.0.1:" $! || return 1
}

# A listener that is not the client: the demo service answers /api/ping with an error.
start_foreign() {
  build/tavrino-demo-service --port "$1" >"$work/foreign.out" 2>&1 &
  pids+=($!)
  wait_for_line "$work/foreign.out" "^listening on " $! || return 1
}

# $1 script, $2 port the copy is expected on. The script must stop with status 1 naming the copy.
expect_stop() {
  local status=0
  BROWSER=true bash "scripts/$1" >"$work/$1.out" 2>"$work/$1.err" || status=$?
  [ "$status" = 1 ] || fail "$1 ended with status $status, not 1: $(cat "$work/$1.err")"
  grep -q "Tavrino $version already runs at http://127.0.0.1:$2" "$work/$1.err" ||
    fail "$1 did not name the copy at $2: $(cat "$work/$1.err")"
}

# A copy on the first port: both scripts stop.
start_copy first
expect_stop demo 8781
expect_stop run 8781

# Something else on 8781, the copy on 8782: the program would pass 8781 over and find the copy.
kill "${pids[0]}" && wait "${pids[0]}" || true
pids=()
start_foreign 8781
start_copy second
expect_stop demo 8782

# The copy on 8782 with 8781 free: the program would start on 8781, so the demo does.
kill "${pids[0]}" && wait "${pids[0]}" || true
BROWSER=true bash scripts/demo >"$work/demo-runs.out" 2>&1 &
demo_pid=$!
pids+=("$demo_pid")
if wait_for_line "$work/demo-runs.out" "127.0.0.1:8781" "$demo_pid"; then
  curl --silent --max-time 5 http://127.0.0.1:8781/api/ping | grep -q "\"version\": \"$version\"" ||
    fail "the demo's client does not answer on 8781"
fi
kill -TERM "$demo_pid" && wait "$demo_pid" || true

[ "$failures" = 0 ] && echo "running_copy_test: all passed"
exit "$((failures > 0))"
