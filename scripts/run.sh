#!/bin/sh
# Starts the task service on its SQLite database in the user's data folder,
# then the desktop host pointed at it; the service stops when the host ends.
# Without a display the host runs in browser mode and prints its address.
set -eu
cd "$(dirname "$0")/.."
bin=${LUMENO_BIN_DIR:-build/release/bin}

data_home=${XDG_DATA_HOME:-${HOME:-.}/.local/share}
data_dir="$data_home/Lumeno/server"
mkdir -p "$data_dir"
# The service listens where the host's build points the pages: the CMake
# cache value LUMENO_SERVICE_URL (http://ADDR:PORT) is the one default.
if [ -z "${LUMENO_SERVER_LISTEN:-}" ]; then
  build_url=$(sed -n 's/^LUMENO_SERVICE_URL:STRING=//p' "$bin/../CMakeCache.txt" 2>/dev/null || true)
  LUMENO_SERVER_LISTEN=${build_url#http://}
  LUMENO_SERVER_LISTEN=${LUMENO_SERVER_LISTEN%%/*}
fi
listen=${LUMENO_SERVER_LISTEN:?"run: no service address; build first (make build)"}

"$bin/lumeno-server" --listen "$listen" --data-dir "$data_dir" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT INT TERM

# Wait (at most 10 s) until the service answers.
i=0
until curl -fsS "http://$listen/healthz" >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run: the task service did not start on $listen" >&2
    exit 1
  fi
  sleep 0.1
done

export LUMENO_SERVICE_URL="http://$listen"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/lumeno" "$@"
else
  echo "run: no display found; starting browser mode"
  "$bin/lumeno" --serve "$@"
fi
