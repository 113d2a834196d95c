#!/bin/sh
# lumeno-server on PostgreSQL beside SQLite (release build, 127.0.0.1):
# getTasks and single-row inserts with one instance, and with two instances
# behind nginx, and nginx serving the same reply bytes as a static file.
#
#   bench/server/pg.sh             # about five minutes after the build
#
# Settings (environment): DURATION seconds per wrk run (8), CONNECTIONS (50),
# THREADS for wrk (2), USERS (1000) x TASKS (100) seeded per database.
# Needs postgresql-15 (initdb, pg_ctl, psql), nginx and wrk. The PostgreSQL
# server is its own, in a temporary folder (run as "nobody" when started as
# root), with the default durability (synchronous_commit on). Everything it
# starts is stopped by pid when it ends; its files are removed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build/bench"
DURATION=${DURATION:-8}
CONNECTIONS=${CONNECTIONS:-50}
THREADS=${THREADS:-2}
USERS=${USERS:-1000}
TASKS=${TASKS:-100}
export BENCH_DIR="$here"
LABEL_WIDTH=34
. "$here/common.sh"

pgbin=""
for v in 15 16 17; do
  if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then pgbin="/usr/lib/postgresql/$v/bin"; break; fi
done
[ -n "$pgbin" ] || { echo "PostgreSQL is not installed (Debian: postgresql-15)"; exit 1; }

work=$(mktemp -d /tmp/lumeno-pgbench-XXXXXX)
chmod 755 "$work"
pids=""
nginx_pid=""
as_db_user() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }

cleanup() {
  for pid in $pids $nginx_pid; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ -f "$work/db/data/postmaster.pid" ]; then as_db_user "$pgbin/pg_ctl" -D "$work/db/data" -m fast stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== building lumeno-server (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMENO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lumeno-server -j2 >/dev/null
server="$build/bin/lumeno-server"

echo "== PostgreSQL server in $work/db"
pg_port=$(free_port)
password=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" > "$work/pw"
# The server's folder (data, log, socket) belongs to the user it runs as.
mkdir -m 700 "$work/db"
if [ "$(id -u)" = 0 ]; then chown nobody "$work/pw" "$work/db"; fi
as_db_user "$pgbin/initdb" -D "$work/db/data" -U lumeno --auth=scram-sha-256 --pwfile="$work/pw" \
  --locale=C -E UTF8 > "$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; exit 1; }
rm -f "$work/pw"
as_db_user "$pgbin/pg_ctl" -D "$work/db/data" -l "$work/db/log" -w -o \
  "-p $pg_port -k $work/db -c listen_addresses=127.0.0.1 -c max_connections=100 -c shared_buffers=128MB" \
  start > /dev/null
export PGPASSWORD="$password"
conninfo="host=127.0.0.1 port=$pg_port user=lumeno dbname=lumeno"
"$pgbin/psql" -q "host=127.0.0.1 port=$pg_port user=lumeno dbname=postgres" -c "CREATE DATABASE lumeno"
psql_run() { "$pgbin/psql" -q -v ON_ERROR_STOP=1 "$conninfo" "$@"; }

# Starts one service; sets $last_port and adds its pid to $pids.
start_server() {  # name, [service options]
  out="$work/$1.out"
  name=$1; shift
  mkdir -p "$work/$name"
  "$server" --listen 127.0.0.1:0 --data-dir "$work/$name" "$@" > "$out" 2>> "$work/server.err" &
  pids="$pids $!"
  last_pid=$!
  for _ in $(seq 200); do
    grep -q listening "$out" && break
    sleep 0.05
  done
  last_port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out")
  [ -n "$last_port" ] || { echo "lumeno-server did not start"; cat "$work/server.err"; exit 1; }
}

stop_servers() {
  for pid in $pids; do kill -TERM "$pid"; wait "$pid" || true; done
  pids=""
}

post() {  # base, path, body, [token]
  curl -sf -X POST "$1$2" -H 'Content-Type: application/json' -H "Authorization: ${4:-}" -d "$3"
}

sign_in() {  # base
  post "$1" /web/login '{"nickname":"bench","password":"bench-password"}' |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["token"])'
}

echo "== seeding SQLite and PostgreSQL: $USERS users x $TASKS tasks"
start_server sqlite
post "http://127.0.0.1:$last_port" /web/register '{"nickname":"bench","password":"bench-password"}' > /dev/null
stop_servers
python3 "$here/seed.py" "$work/sqlite/lumeno.db" "$USERS" "$TASKS"

start_server pg1 --database "$conninfo"
post "http://127.0.0.1:$last_port" /web/register '{"nickname":"bench","password":"bench-password"}' > /dev/null
stop_servers
psql_run -v users="$USERS" -v tasks="$TASKS" > /dev/null <<'EOF'
INSERT INTO users (nickname, password_hash, created_at)
SELECT 'user' || lpad(n::text, 5, '0'), '$argon2id$v=19$m=65536,t=2,p=1$placeholder$placeholder',
       '2026-01-01 08:00:00'
FROM generate_series(1, :users - 1) AS n;
WITH t AS (
  SELECT u.id AS uid, i,
         CASE WHEN i < 100 THEN '1' ELSE (ARRAY['1', '7', '7', '8', '11'])[1 + i % 5] END AS status,
         date_trunc('day', now()) + interval '9 hours' - ((i * 7) % 120) * interval '1 day'
           - (i % 60) * interval '1 minute' AS created
  FROM users u, generate_series(0, :tasks - 1) AS i
)
INSERT INTO tasks (user_id, name, status, priority, end_time, optime, memo, tags, types, delay,
                   is_repeat, repeat_type, created_at, updated_at, finished_at)
SELECT uid, '基准任务 ' || uid || '-' || i || ' 整理季度资料', status,
       (ARRAY['急', '高', '中', '低', ''])[1 + i % 5],
       to_char(created + interval '3 days', 'YYYY-MM-DD HH24:MI:SS'),
       to_char(created + interval '3 days', 'YYYY-MM-DD HH24:MI:SS'),
       '这是一条用于基准测试的任务备注，记录了一些细节：会议纪要、待确认的事项以及下一步的计划安排。',
       (ARRAY['工作,周报', '生活', '学习,阅读,英语', '', '健康'])[1 + i % 5], '公司', '', '0', '',
       to_char(created, 'YYYY-MM-DD HH24:MI:SS'), to_char(created, 'YYYY-MM-DD HH24:MI:SS'),
       CASE WHEN status = '7' THEN to_char(created + interval '1 day', 'YYYY-MM-DD HH24:MI:SS') END
FROM t ORDER BY uid, i;
-- What the service keeps with each row for its lists: the record's JSON
-- members after the id.
UPDATE tasks SET listed = ',"name":' || to_json(name) || ',"status":' || to_json(status)
  || ',"priority":' || to_json(priority) || ',"endTime":' || to_json(end_time)
  || ',"optime":' || to_json(optime) || ',"memo":' || to_json(memo) || ',"tags":' || to_json(tags)
  || ',"types":' || to_json(types) || ',"delay":' || to_json(delay)
  || ',"isRepeat":' || to_json(is_repeat) || ',"repeatType":' || to_json(repeat_type)
  || ',"createdAt":' || to_json(created_at) || ',"updatedAt":' || to_json(updated_at)
  || ',"finishedAt":' || coalesce(to_json(finished_at)::text, 'null') || '}';
VACUUM ANALYZE;
EOF

# nginx: the static reference, and the balancer in front of two instances.
mkdir -p "$work/www" "$work/nginx-temp"
start_server sqlite
sqlite_base="http://127.0.0.1:$last_port"
token=$(sign_in "$sqlite_base")
post "$sqlite_base" /web/getTasks '{"status":"1","pageNum":1,"pageSize":100}' "$token" > "$work/www/getTasks.json"
reply_bytes=$(wc -c < "$work/www/getTasks.json")
stop_servers
nginx_port=$(free_port)
balancer_port=$(free_port)

start_nginx() {  # upstream ports...
  upstream=""
  for p in "$@"; do upstream="$upstream server 127.0.0.1:$p;"; done
  [ -n "$upstream" ] || upstream="server 127.0.0.1:9;"
  cat > "$work/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx-temp/body;
  proxy_temp_path $work/nginx-temp/proxy;
  fastcgi_temp_path $work/nginx-temp/fastcgi;
  uwsgi_temp_path $work/nginx-temp/uwsgi;
  scgi_temp_path $work/nginx-temp/scgi;
  upstream lumeno { least_conn; $upstream keepalive 64; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { default_type application/json; }
  }
  server {
    listen 127.0.0.1:$balancer_port;
    location / {
      proxy_pass http://lumeno;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
}
EOF
  nginx -p "$work" -e "$work/nginx-error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  sleep 0.5
}

stop_nginx() { kill -TERM "$nginx_pid"; wait "$nginx_pid" || true; nginx_pid=""; }

echo "== $(nproc) cores; getTasks = 100 rows ($reply_bytes bytes); $CONNECTIONS connections, ${DURATION}s runs"
start_nginx
wrk_run "nginx static, same bytes" static_file.lua "http://127.0.0.1:$nginx_port/getTasks.json" "$CONNECTIONS"
nginx_rps=$last_rps
stop_nginx

# Lists first, inserts last: inserted tasks would change the page's bytes.
start_server sqlite
export LUMENO_TOKEN="$(sign_in "http://127.0.0.1:$last_port")"
wrk_run "sqlite getTasks (reply cache)" get_tasks.lua "http://127.0.0.1:$last_port/web/getTasks" "$CONNECTIONS"
sqlite_rps=$last_rps
stop_servers
start_server sqlite --no-reply-cache
export LUMENO_TOKEN="$(sign_in "http://127.0.0.1:$last_port")"
wrk_run "sqlite getTasks (no cache)" get_tasks.lua "http://127.0.0.1:$last_port/web/getTasks" "$CONNECTIONS"
sqlite_nocache_rps=$last_rps
wrk_run "sqlite insertTasks (8 conn.)" insert_task.lua "http://127.0.0.1:$last_port/web/insertTasks" 8
sqlite_insert=$last_rps
stop_servers

start_server pg1 --database "$conninfo"
pg1_port=$last_port
export LUMENO_TOKEN="$(sign_in "http://127.0.0.1:$pg1_port")"
wrk_run "postgresql 1 instance getTasks" get_tasks.lua "http://127.0.0.1:$pg1_port/web/getTasks" "$CONNECTIONS"
pg1_rps=$last_rps; pg1_p99=$last_p99
start_nginx "$pg1_port"
wrk_run "nginx -> 1 instance getTasks" get_tasks.lua "http://127.0.0.1:$balancer_port/web/getTasks" "$CONNECTIONS"
pg1n_rps=$last_rps
stop_nginx
start_server pg2 --database "$conninfo"
pg2_port=$last_port
start_nginx "$pg1_port" "$pg2_port"
wrk_run "nginx -> 2 instances getTasks" get_tasks.lua "http://127.0.0.1:$balancer_port/web/getTasks" "$CONNECTIONS"
pg2_rps=$last_rps; pg2_p99=$last_p99
wrk_run "postgresql 1 instance inserts" insert_task.lua "http://127.0.0.1:$pg1_port/web/insertTasks" 8
pg1_insert=$last_rps; pg1_insert_p99=$last_p99
wrk_run "nginx -> 2 instances inserts" insert_task.lua "http://127.0.0.1:$balancer_port/web/insertTasks" 16
pg2_insert=$last_rps
stop_nginx
stop_servers

echo
echo "== summary ($(nproc) cores; load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "nginx static:                  $nginx_rps req/s"
echo "sqlite getTasks:               $sqlite_rps req/s (cache), $sqlite_nocache_rps req/s (no cache); inserts $sqlite_insert/s"
echo "postgresql getTasks 1 inst.:   $pg1_rps req/s, p99 $pg1_p99 ms; ratio to nginx $(ratio "$pg1_rps" "$nginx_rps")   (target >= 0.15)"
echo "postgresql via nginx, 1 inst.: $pg1n_rps req/s"
echo "postgresql via nginx, 2 inst.: $pg2_rps req/s, p99 $pg2_p99 ms; ratio to 1 inst. via nginx $(ratio "$pg2_rps" "$pg1n_rps"), to 1 inst. direct $(ratio "$pg2_rps" "$pg1_rps")   (target >= 1.6 with the cores)"
echo "postgresql inserts:            $pg1_insert/s (1 inst., p99 $pg1_insert_p99 ms), $pg2_insert/s (2 inst.)   (target >= 3000)"
echo "ratio postgresql/sqlite (no cache) getTasks: $(ratio "$pg1_rps" "$sqlite_nocache_rps"); inserts: $(ratio "$pg1_insert" "$sqlite_insert")"
