#!/usr/bin/env bash
# Starts the test host, hammers it with 200 concurrent connections for 20 seconds, then checks that it still
# answers (mcp-hammer's final call) and that it stops cleanly (under the sanitizers of the dev build).
#   run-hammer.sh <mcp-test-host> <mcp-hammer> [connections] [seconds]
set -uo pipefail
host_bin="$1"; hammer_bin="$2"; connections="${3:-200}"; seconds="${4:-20}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

coproc HOST { exec "$host_bin" --tools 20 2>"$log"; }
host_pid=$HOST_PID
if ! read -r -t 120 line <&"${HOST[0]}" || [[ "$line" != LISTENING* ]]; then
  echo "run-hammer: the test host did not start"; cat "$log"; exit 1
fi
port="${line#LISTENING }"
echo "run-hammer: host on port $port, $connections connections for $seconds s"

"$hammer_bin" --port "$port" --connections "$connections" --seconds "$seconds"
hammer_rc=$?

alive=0
kill -0 "$host_pid" 2>/dev/null && alive=1
echo quit >&"${HOST[1]}"
wait "$host_pid"
host_rc=$?
if [ "$hammer_rc" -ne 0 ] || [ "$alive" -ne 1 ] || [ "$host_rc" -ne 0 ]; then
  echo "run-hammer: hammer=$hammer_rc alive=$alive host exit=$host_rc"
  grep -v "Client connection ended" "$log" | tail -60
  exit 1
fi
echo "run-hammer: the host stayed up and stopped cleanly"
