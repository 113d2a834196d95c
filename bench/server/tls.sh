#!/bin/sh
# lumeno-server serving HTTPS itself beside nginx serving HTTPS (release
# build, 127.0.0.1): both with the same certificate of a test CA made here by
# openssl, the same TLS settings, and nginx serving the service's very reply
# bytes as static files.
#
#   - getTasks (100 rows) on kept-alive connections, wrk; target >= 0.3 x nginx
#   - new connections a second, each a full handshake (no resumption) and one
#     GET /healthz, openssl s_time -new in PROCS processes; target >= 0.5 x nginx
#   - a fresh client's GET /healthz over TLS (a full handshake each) while 200
#     busy keep-alive clients and 100 clients stuck in their handshake are
#     connected; target: under 100 ms. The same against nginx shows what the
#     machine allows at the time.
#
#   bench/server/tls.sh            # about five minutes after the build
#
# Settings (environment): DURATION seconds per run (8), CONNECTIONS (50),
# ROUNDS of alternating service/nginx runs (2), THREADS for wrk (2), PROCS
# s_time processes (4), SAMPLES of /healthz under load (100), USERS (1000) x
# TASKS (100) seeded, SERVER: a lumeno-server to measure instead of building
# one. Needs wrk, nginx and openssl. Everything it starts is stopped by pid
# when it ends; its files live in one temporary folder, removed at the end.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build/bench"
DURATION=${DURATION:-8}
CONNECTIONS=${CONNECTIONS:-50}
ROUNDS=${ROUNDS:-2}
THREADS=${THREADS:-2}
PROCS=${PROCS:-4}
SAMPLES=${SAMPLES:-100}
USERS=${USERS:-1000}
TASKS=${TASKS:-100}
export BENCH_DIR="$here"
LABEL_WIDTH=30
. "$here/common.sh"

# The interpreter itself, not a wrapper of it: the probes are stopped by pid.
py=$(python3 -c 'import sys; print(sys.executable)')
work=$(mktemp -d /tmp/lumeno-tlsbench-XXXXXX)
chmod 755 "$work"
server_pid=""
nginx_pid=""
background=""

cleanup() {
  for pid in $background $server_pid $nginx_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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

# A test CA and one certificate for localhost and 127.0.0.1 (ECDSA P-256,
# what a current certificate authority issues by default), served by both.
mkdir -m 700 "$work/pki"
(
  cd "$work/pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
    -keyout ca.key -out ca.pem -subj '/CN=Lumeno benchmark CA' 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
    -extfile server.ext -out server.pem 2>/dev/null
)
ca="$work/pki/ca.pem"
tls_args="--tls-cert $work/pki/server.pem --tls-key $work/pki/server.key"

start_server() {  # data folder
  : > "$work/server.out"
  # shellcheck disable=SC2086
  "$server" --listen 127.0.0.1:0 --data-dir "$1" $tls_args > "$work/server.out" 2>> "$work/server.err" &
  server_pid=$!
  for _ in $(seq 200); do
    grep -q listening "$work/server.out" && break
    sleep 0.05
  done
  port=$(sed -n 's|.*https://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/server.out")
  [ -n "$port" ] || { echo "lumeno-server did not start"; cat "$work/server.err"; exit 1; }
  base="https://127.0.0.1:$port"
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
}

post() {  # path, body, [token]
  curl -sf --cacert "$ca" -X POST "$base$1" -H 'Content-Type: application/json' \
    -H "Authorization: ${3:-}" -d "$2"
}

echo "== seeding $USERS users x $TASKS tasks"
start_server "$work/data"
post /web/register '{"nickname":"bench","password":"bench-password"}' > /dev/null
stop_server
python3 "$here/seed.py" "$work/data/lumeno.db" "$USERS" "$TASKS"
sync

start_server "$work/data"
token=$(post /web/login '{"nickname":"bench","password":"bench-password"}' |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["token"])')
export LUMENO_TOKEN="$token"

# nginx serves the service's reply bytes: getTasks' page, and /healthz.
mkdir -p "$work/www" "$work/nginx-temp"
post /web/getTasks '{"status":"1","pageNum":1,"pageSize":100}' "$token" > "$work/www/getTasks.json"
curl -sf --cacert "$ca" "$base/healthz" > "$work/www/healthz.json"
reply_bytes=$(wc -c < "$work/www/getTasks.json")
nginx_port=$(free_port)
# The service's TLS settings: versions, TLS 1.2 suites chosen by the
# server's order, a session cache and tickets, HSTS on every reply. nginx's
# limit of requests on one connection is lifted: the service has none, and
# at this rate nginx would otherwise hand a new handshake to every
# connection every few seconds.
start_nginx "  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/pki/server.pem;
    ssl_certificate_key $work/pki/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305;
    ssl_prefer_server_ciphers on;
    ssl_session_cache shared:bench:10m;
    add_header Strict-Transport-Security \"max-age=31536000\" always;
    root $work/www;
    default_type application/json;
    location = /healthz { alias $work/www/healthz.json; }
  }" "  keepalive_requests 1000000;"
for _ in $(seq 100); do
  curl -sf --cacert "$ca" "https://127.0.0.1:$nginx_port/healthz" > /dev/null 2>&1 && break
  sleep 0.05
done
nginx_base="https://127.0.0.1:$nginx_port"

negotiated() {  # port: the protocol and cipher a default client gets
  openssl s_client -connect "127.0.0.1:$1" -servername localhost -CAfile "$ca" < /dev/null 2>/dev/null |
    sed -n 's/^New, \(.*\)$/\1/p' | head -n 1
}
echo "== $(nproc) cores, shared with whatever else runs here; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "service: $(negotiated "$port")"
echo "nginx:   $(negotiated "$nginx_port")"

echo "== getTasks (100 rows, $reply_bytes bytes) on kept-alive TLS connections, $CONNECTIONS connections, ${DURATION}s runs"
service_rps=""; service_p99=""; nginx_rps=""
for round in $(seq "$ROUNDS"); do
  wrk_run "service getTasks #$round" get_tasks.lua "$base/web/getTasks" "$CONNECTIONS"
  service_rps="$service_rps $last_rps"; service_p99="$service_p99 $last_p99"
  wrk_run "nginx static #$round" static_file.lua "$nginx_base/getTasks.json" "$CONNECTIONS"
  nginx_rps="$nginx_rps $last_rps"
done
keep_rps=$(mean $service_rps); keep_p99=$(mean $service_p99); keep_nginx=$(mean $nginx_rps)

# openssl s_time -new: a new connection, a full handshake without a session
# to resume and "GET /healthz HTTP/1.0" each, one connection at a time per
# process; PROCS processes at once keep both cores of the server busy.
handshakes() {  # port: prints connections a second and bytes read per connection
  began=$(date +%s.%N)
  pids=""
  for n in $(seq "$PROCS"); do
    openssl s_time -connect "127.0.0.1:$1" -new -time "$DURATION" -www /healthz > "$work/s_time.$n" 2>&1 &
    pids="$pids $!"
  done
  for pid in $pids; do wait "$pid" || true; done
  ended=$(date +%s.%N)
  python3 - "$began" "$ended" "$work"/s_time.* <<'PY'
import re, sys
began, ended, files = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
total, per = 0, set()
for name in files:
    text = open(name).read()
    found = re.search(r"^(\d+) connections in [\d.]+s;", text, re.M)
    if not found:
        sys.exit(f"s_time gave no count:\n{text}")
    total += int(found.group(1))
    per.update(re.findall(r"(\d+) bytes read per connection", text))
print(f"{total / (ended - began):.0f} {'/'.join(sorted(per))}")
PY
}

echo "== new TLS connections (full handshake + one GET /healthz each), $PROCS clients, ${DURATION}s runs"
service_cps=""; nginx_cps=""
for round in $(seq "$ROUNDS"); do
  measured=$(handshakes "$port")
  printf '%-30s %9s conn/s   %s bytes/connection\n' "service handshakes #$round" $measured
  service_cps="$service_cps ${measured%% *}"
  measured=$(handshakes "$nginx_port")
  printf '%-30s %9s conn/s   %s bytes/connection\n' "nginx handshakes #$round" $measured
  nginx_cps="$nginx_cps ${measured%% *}"
done
hs_rps=$(mean $service_cps); hs_nginx=$(mean $nginx_cps)

# A fresh client's GET /healthz over TLS (a full handshake each): alone,
# then beside 200 busy keep-alive clients and 100 clients stuck in their
# handshake, both stopped as soon as the samples are taken. Sets alone and
# loaded ("p50 p99 max" in ms).
fresh_client() {  # label, port, busy wrk script, busy url
  alone=$("$py" "$here/probe.py" healthz-tls "$2" "$SAMPLES" "$ca")
  "$py" "$here/probe.py" slow-tls "$2" 100 600 > "$work/slow.out" &
  slow_pid=$!
  background="$slow_pid"
  wrk -t"$THREADS" -c200 -d600s --timeout 10s -s "$here/$3" "$4" > "$work/busy.out" 2>&1 &
  busy_pid=$!
  background="$background $busy_pid"
  sleep 3
  loaded=$("$py" "$here/probe.py" healthz-tls "$2" "$SAMPLES" "$ca")
  kill -INT "$busy_pid"
  wait "$busy_pid" || true
  kill -TERM "$slow_pid"
  wait "$slow_pid" || true
  background=""
  busy=$(sed -n 's/^RESULT \([0-9]*\) .*/\1/p' "$work/busy.out")
  printf '%-8s alone p50/p99/max %s ms; under load %s ms (busy clients %s req/s; slow clients: %s held at the end, %s times cut off at the deadline and back)\n' \
    "$1" "$(echo "$alone" | tr ' ' /)" "$(echo "$loaded" | tr ' ' /)" "${busy:-?}" \
    "$(cut -d' ' -f1 "$work/slow.out")" "$(cut -d' ' -f2 "$work/slow.out")"
}

echo "== a fresh client's /healthz over TLS ($SAMPLES connections): alone, and beside 200 busy keep-alive clients and 100 stuck in their handshake"
fresh_client service "$port" get_tasks.lua "$base/web/getTasks"
service_alone=$alone; service_loaded=$loaded
# The same against nginx, for what this machine allows at the moment.
fresh_client nginx "$nginx_port" static_file.lua "$nginx_base/getTasks.json"
nginx_alone=$alone; nginx_loaded=$loaded
kill -TERM "$nginx_pid"; wait "$nginx_pid" || true; nginx_pid=""
stop_server

echo
echo "== summary (means over rounds; $(nproc) shared cores, load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "keep-alive getTasks over TLS: service $keep_rps req/s (p99 $keep_p99 ms), nginx same bytes $keep_nginx req/s; ratio $(ratio "$keep_rps" "$keep_nginx")   (target >= 0.3)"
echo "new TLS connections:          service $hs_rps/s, nginx $hs_nginx/s; ratio $(ratio "$hs_rps" "$hs_nginx")   (target >= 0.5)"
echo "healthz with 200 busy + 100 slow-handshake clients, p50/p99/max: service $(echo "$service_loaded" | tr ' ' /) ms   (target < 100); nginx $(echo "$nginx_loaded" | tr ' ' /) ms"
echo "healthz alone (the client and the machine by themselves): service $(echo "$service_alone" | tr ' ' /) ms, nginx $(echo "$nginx_alone" | tr ' ' /) ms"
