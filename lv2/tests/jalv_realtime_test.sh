#!/usr/bin/env bash
# The plug-ins in a real-time host: jalv on a JACK server with the dummy
# backend (no sound card), fed tone bursts by jack_metro. Through jalv's own
# command prompt the test reads the output ports while it streams: the
# latency follows the lookahead, and the bursts are limited.
# Usage: jalv_realtime_test.sh LV2_PATH. Fails when a program is missing;
# exits 77 (skipped) only when no JACK server can be started here.
set -uo pipefail
lv2_path=$(realpath "$1") # hosts take LV2_PATH entries as absolute
skip=77
rate=48000
period=256

for program in flock jackd jack_wait jack_metro jack_connect jack_lsp jalv; do
  command -v "$program" >/dev/null || { echo "FAIL: $program not found (Debian's jackd2 and jalv, installed by scripts/install-deps.sh)"; exit 1; }
done

export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$lv2_path:/usr/lib/lv2"
scratch=$(mktemp -d)
pids=()
cleanup() {
  # Clients first, then the server, each waited for, so jackd leaves the
  # registry cleanly.
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do
    kill "${pids[k]}" 2>/dev/null
    wait "${pids[k]}" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# One server at a time from this test, machine-wide: JACK servers side by
# side (other builds' suites running this test) disturb each other's
# clients. One fixed name, because JACK's registry holds 8 servers and
# frees an entry left by a dead server only for one of the same name.
started=0
exec {lock}>"${TMPDIR:-/tmp}/lv2-limiter-jack.lock"
if flock -w 120 $lock; then
  export JACK_DEFAULT_SERVER=lv2-limiter-test
  jackd --no-realtime -d dummy -r $rate -p $period >"$scratch/jackd.log" 2>&1 {lock}>&- &
  jackd_pid=$!
  pids+=($jackd_pid)
  jack_wait -w -t 10 >/dev/null 2>&1 && kill -0 $jackd_pid 2>/dev/null && started=1
else
  echo "another run held the JACK server for two minutes" >"$scratch/jackd.log"
fi
if [ $started -eq 0 ]; then
  echo "skipped: jackd with the dummy backend did not start:"; cat "$scratch/jackd.log"
  exit $skip
fi
# Full-scale tone bursts of 180 ms every 200 ms: nearly always limited.
jack_metro -b 300 -A 1 -D 180 -n clicks >/dev/null 2>&1 {lock}>&- &
pids+=($!)

# Until the log shows `ready` (a test on the log), the prompt is asked for
# the output ports again, up to a deadline: a loaded machine may take a
# while to get the client streaming, and a plug-in that never streams
# never updates its output ports, so the test then fails at the deadline.
ask_until() {
  local ready=$1 log=$2
  for _ in $(seq $((deadline * 5))); do
    echo monitors
    sleep 0.2
    $ready "$log" && return 0
  done
  return 0
}
latency_is() { grep -qx "> latency = $1" "$2"; }
at_default_lookahead() { latency_is 480.000000 "$1" && limited "$1"; }
at_long_lookahead() { latency_is 1056.000000 "$1"; }
# The bursts are limited: some reading of more than 6 dB of reduction.
limited() { awk '/^gain_reduction = / { if ($3 > 6) found = 1 } END { exit !found }' "$1"; }

# Waits for the client's port to appear, then feeds the prompt.
commands() {
  local port=$1 log=$2
  for _ in $(seq $((deadline * 10))); do jack_lsp 2>/dev/null | grep -qx "$port" && break; sleep 0.1; done
  jack_connect clicks:300_bpm "$port"
  ask_until at_default_lookahead "$log"
  echo "lookahead = 20"
  ask_until at_long_lookahead "$log"
}

# Seconds for each wait on the streaming host.
deadline=30
failed=0
for uri_and_port in "urn:lookahead-limiter:mono in" "urn:lookahead-limiter:stereo in_l"; do
  read -r uri port <<<"$uri_and_port"
  log="$scratch/jalv.log"
  : >"$log"
  # Line-buffered, so that the prompt's answers reach the log as they come.
  commands "limiter:$port" "$log" |
    timeout $((4 * deadline)) stdbuf -oL -eL jalv -x -n limiter -c threshold=-12 "$uri" >"$log" 2>&1 {lock}>&-
  status=$?
  problems=()
  [ $status -eq 0 ] || problems+=("jalv exited with status $status")
  grep -qi "error" "$log" && problems+=("jalv reported an error")
  # 8 ms and 20 ms of lookahead in 2 ms blocks at 48 kHz: (4 + 1) x 96 and (10 + 1) x 96.
  grep -qx "> latency = 480.000000" "$log" || problems+=("no latency of 480 samples at the default lookahead")
  grep -qx "> latency = 1056.000000" "$log" || problems+=("the latency did not follow the lookahead to 1056 samples")
  limited "$log" ||
    problems+=("no gain reduction on full-scale bursts at a -12 dB threshold")
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL $uri:"; printf '  %s\n' "${problems[@]}"; cat "$log"; failed=1
  else
    echo "ok $uri"
  fi
done
exit $failed
