#!/bin/sh
# Benchmark of lumeno-server (release build) on 127.0.0.1, with nginx serving
# the very same reply bytes as a static file for reference.
#
#   bench/server/run.sh            # about fifteen minutes after the build
#   bench/server/run.sh --only large-account
#                                  # only the one user with 100,000 tasks
#
# Settings (environment): DURATION seconds per wrk run (8), CONNECTIONS (50),
# ROUNDS of alternating service/nginx runs (2), THREADS for wrk (2), EXPORTS
# timed in the large account (1; with --only large-account 3), SERVER: a
# lumeno-server to measure instead of building one.
# Everything it starts is stopped by pid when it ends; its files live in one
# temporary folder that is removed at the end.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build/bench"
DURATION=${DURATION:-8}
CONNECTIONS=${CONNECTIONS:-50}
ROUNDS=${ROUNDS:-2}
THREADS=${THREADS:-2}
only=""
if [ "${1:-}" = --only ]; then
  [ "${2:-}" = large-account ] || { echo "usage: $0 [--only large-account]" >&2; exit 2; }
  only=$2
fi
EXPORTS=${EXPORTS:-$([ -n "$only" ] && echo 3 || echo 1)}
export BENCH_DIR="$here"
. "$here/common.sh"

work=$(mktemp -d /tmp/lumeno-bench-XXXXXX)
chmod 755 "$work"
server_pid=""
large_pid=""
nginx_pid=""

cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$large_pid" ]; then kill -TERM "$large_pid" 2>/dev/null || true; wait "$large_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill -TERM "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${SERVER:-}" ]; then
  server=$SERVER
else
  echo "== building lumeno-server (Release) in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMENO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target lumeno-server -j2 >/dev/null
  server="$build/bin/lumeno-server"
fi

rss_mb() {
  awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}

start_server() {  # data folder, [service options]
  : > "$work/server.out"
  dir=$1; shift
  "$server" --listen 127.0.0.1:0 --data-dir "$dir" "$@" > "$work/server.out" 2>> "$work/server.err" &
  server_pid=$!
  for _ in $(seq 200); do
    grep -q listening "$work/server.out" && break
    sleep 0.05
  done
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
  [ -n "$port" ] || { echo "lumeno-server did not start"; cat "$work/server.err"; exit 1; }
  base="http://127.0.0.1:$port"
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
}

post() {  # path, body, [token]
  curl -sf -X POST "$base$1" -H 'Content-Type: application/json' -H "Authorization: ${3:-}" -d "$2"
}

sign_in() {
  post /web/login '{"nickname":"bench","password":"bench-password"}' |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["token"])'
}

# A database of USERS users with TASKS_PER_USER tasks each.
prepare() {  # folder, users, tasks per user
  start_server "$1"
  post /web/register '{"nickname":"bench","password":"bench-password"}' > /dev/null
  stop_server
  python3 "$here/seed.py" "$1/lumeno.db" "$2" "$3"
  # Written out now, not by the kernel in the middle of a later run.
  sync
}

large_account() {
  echo "== one user with 100,000 tasks: lists, search, figures and the export"
  prepare "$work/one" 1 100000
  start_server "$work/one"
  token=$(sign_in)
  python3 "$here/probe.py" endpoints "$port" "$token" "$server_pid" "$EXPORTS"
  stop_server
}

if [ "$only" = large-account ]; then
  large_account
  echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

echo "== seeding 1,000 users x 100 tasks (100,000 tasks)"
prepare "$work/small" 1000 100
echo "== seeding 1,000 users x 1,000 tasks (1,000,000 tasks)"
prepare "$work/large" 1000 1000
start_server "$work/small"
idle_rss=$(rss_mb "$server_pid")
token=$(sign_in)
export LUMENO_TOKEN="$token"

# nginx serves the reply bytes the service gives for the same request.
mkdir -p "$work/www" "$work/nginx-temp"
post /web/getTasks '{"status":"1","pageNum":1,"pageSize":100}' "$token" > "$work/www/getTasks.json"
reply_bytes=$(wc -c < "$work/www/getTasks.json")
nginx_port=$(free_port)
start_nginx "  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { default_type application/json; }
  }"
sleep 0.5

echo "== getTasks (100 rows, $reply_bytes bytes) vs nginx, $CONNECTIONS connections, ${DURATION}s runs"
service_rps=""; service_p99=""; nginx_rps=""; nginx_p99=""
for round in $(seq "$ROUNDS"); do
  wrk_run "service getTasks #$round" get_tasks.lua "$base/web/getTasks" "$CONNECTIONS"
  service_rps="$service_rps $last_rps"; service_p99="$service_p99 $last_p99"
  wrk_run "nginx static #$round" static_file.lua "http://127.0.0.1:$nginx_port/getTasks.json" "$CONNECTIONS"
  nginx_rps="$nginx_rps $last_rps"; nginx_p99="$nginx_p99 $last_p99"
done
small_rps=$(mean $service_rps); small_p99=$(mean $service_p99)
nginx_mean=$(mean $nginx_rps)

echo "== getTasks the reply cache cannot answer (a different page size each time), $CONNECTIONS connections"
# Alternating with nginx as well: the machine's speed moves between sections,
# so the ratio is taken against the nginx runs beside these.
uncached_runs=""; uncached_p99s=""; uncached_nginx=""
for round in $(seq "$ROUNDS"); do
  wrk_run "service getTasks uncached #$round" get_tasks_uncached.lua "$base/web/getTasks" "$CONNECTIONS"
  uncached_runs="$uncached_runs $last_rps"; uncached_p99s="$uncached_p99s $last_p99"
  wrk_run "nginx static #$round" static_file.lua "http://127.0.0.1:$nginx_port/getTasks.json" "$CONNECTIONS"
  uncached_nginx="$uncached_nginx $last_rps"
done
uncached_rps=$(mean $uncached_runs); uncached_p99=$(mean $uncached_p99s)
uncached_nginx_mean=$(mean $uncached_nginx)

loaded_rss=$(rss_mb "$server_pid")
stop_server

# Before the inserts, which leave thousands of open tasks more for every
# uncached read of the benchmark's user to count: the same data as above.
echo "== the reply cache switched off (--no-reply-cache): 100,000 and 1,000,000 tasks"
# Both services run at once, and each round measures the 100,000-task one,
# nginx and the 1,000,000-task one in turn, after a short warm-up of each
# fresh process (its discarded run), so that all three see the same machine.
start_server "$work/large" --no-reply-cache
large_pid=$server_pid; large_base=$base
large_token=$(sign_in)
start_server "$work/small" --no-reply-cache
token=$(sign_in)
export LUMENO_TOKEN="$large_token"
wrk -t"$THREADS" -c"$CONNECTIONS" -d2s -s "$here/get_tasks.lua" "$large_base/web/getTasks" > /dev/null 2>&1
export LUMENO_TOKEN="$token"
wrk -t"$THREADS" -c"$CONNECTIONS" -d2s -s "$here/get_tasks.lua" "$base/web/getTasks" > /dev/null 2>&1
nocache_runs=""; nocache_nginx=""; large_nocache_runs=""
for round in $(seq "$ROUNDS"); do
  wrk_run "service getTasks no cache #$round" get_tasks.lua "$base/web/getTasks" "$CONNECTIONS"
  nocache_runs="$nocache_runs $last_rps"
  wrk_run "nginx static #$round" static_file.lua "http://127.0.0.1:$nginx_port/getTasks.json" "$CONNECTIONS"
  nocache_nginx="$nocache_nginx $last_rps"
  export LUMENO_TOKEN="$large_token"
  wrk_run "service 1M no cache #$round" get_tasks.lua "$large_base/web/getTasks" "$CONNECTIONS"
  large_nocache_runs="$large_nocache_runs $last_rps"
  export LUMENO_TOKEN="$token"
done
nocache_rps=$(mean $nocache_runs)
nocache_nginx_mean=$(mean $nocache_nginx)
large_nocache_rps=$(mean $large_nocache_runs)
kill -TERM "$large_pid"; wait "$large_pid" || true; large_pid=""

echo "== single-row inserts, 8 connections"
wrk_run "service insertTasks" insert_task.lua "$base/web/insertTasks" 8
insert_rps=$last_rps
task_id=$(post /web/insertTasks '{"name":"mix"}' "$token" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["id"])')
export LUMENO_TASK_ID="$task_id"

echo "== 90 % reads / 10 % writes, $CONNECTIONS connections; a writer measured beside it"
python3 "$here/probe.py" writes "$port" "$token" "$task_id" "$DURATION" > "$work/writes.out" &
probe_pid=$!
wrk_run "mix 90/10" mix.lua "$base" "$CONNECTIONS"
mix_p99=$last_p99
wait "$probe_pid"
write_p99=$(cut -d' ' -f1 "$work/writes.out")

echo "== 200 busy connections and 100 slow-header clients; a fresh client's /healthz"
python3 "$here/probe.py" slow "$port" 100 $((DURATION + 4)) &
slow_pid=$!
wrk -t"$THREADS" -c200 -d"$((DURATION + 2))s" --timeout 10s -s "$here/get_tasks.lua" "$base/web/getTasks" > "$work/busy.out" 2>&1 &
busy_pid=$!
sleep 2
health=$(python3 "$here/probe.py" healthz "$port" 20)
wait "$busy_pid" || true
kill "$slow_pid" 2>/dev/null || true; wait "$slow_pid" 2>/dev/null || true
echo "healthz under load: median $(echo "$health" | cut -d' ' -f1) ms, max $(echo "$health" | cut -d' ' -f2) ms"
stop_server

echo "== 1,000,000 tasks"
start_server "$work/large"
token=$(sign_in)
export LUMENO_TOKEN="$token"
large_rps=""; large_p99=""
for round in $(seq "$ROUNDS"); do
  wrk_run "service getTasks 1M #$round" get_tasks.lua "$base/web/getTasks" "$CONNECTIONS"
  large_rps="$large_rps $last_rps"; large_p99="$large_p99 $last_p99"
done
large_rss=$(rss_mb "$server_pid")
stop_server

large_account

echo
echo "== summary (means over rounds; load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "getTasks 100k:   $small_rps req/s, p99 $small_p99 ms"
echo "nginx same bytes: $nginx_mean req/s"
echo "ratio service/nginx:        $(ratio "$small_rps" "$nginx_mean")   (target >= 0.25)"
echo "getTasks uncached: $uncached_rps req/s, p99 $uncached_p99 ms; ratio to nginx beside it ($uncached_nginx_mean req/s) $(ratio "$uncached_rps" "$uncached_nginx_mean")   (target >= 0.25)"
echo "p99 at $CONNECTIONS connections:     $small_p99 ms   (target < 250)"
echo "inserts:                    $insert_rps req/s   (target >= 5000)"
echo "getTasks 1M:     $(mean $large_rps) req/s, p99 $(mean $large_p99) ms"
echo "ratio 100k/1M req/s:        $(ratio "$small_rps" "$(mean $large_rps)")   (target <= 1.5)"
echo "no reply cache 100k: $nocache_rps req/s; ratio to nginx beside it ($nocache_nginx_mean req/s) $(ratio "$nocache_rps" "$nocache_nginx_mean")   (target >= 0.25)"
echo "no reply cache 1M:   $large_nocache_rps req/s (rounds beside the 100k ones); ratio 100k/1M $(ratio "$nocache_rps" "$large_nocache_rps")   (target <= 1.3)"
echo "mix 90/10 p99:       $mix_p99 ms (all); writes beside it p99 $write_p99 ms   (target < 100)"
echo "healthz with 200 busy + 100 slow clients: $health ms (median, max)   (target < 100)"
echo "RSS idle:                   $idle_rss MB   (target < 30)"
echo "RSS after load (100k):      $loaded_rss MB; after 1M run: $large_rss MB   (target < 150)"
