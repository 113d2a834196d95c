# What the benchmark scripts of this folder share. Sourced after they set
# `here` (this folder), DURATION and THREADS; LABEL_WIDTH (28) is the width
# of the labels wrk_run prints.

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# One wrk run of DURATION seconds: prints its figures on one line and sets
# last_rps and last_p99 (report.lua writes them).
wrk_run() {  # label, script, url, connections
  out=$(wrk -t"$THREADS" -c"$4" -d"${DURATION}s" --timeout 5s -s "$here/$2" "$3" 2>&1)
  line=$(printf '%s\n' "$out" | grep '^RESULT' || true)
  [ -n "$line" ] || { printf '%s\n' "$out"; exit 1; }
  set -- "$1" $line
  printf "%-${LABEL_WIDTH:-28}s %9s req/s   p99 %8s ms   failed %s   %s bytes/reply\n" "$1" "$3" "$4" "$5" "$6"
  last_rps=$3
  last_p99=$4
}

mean() { python3 -c 'import sys; v = [float(x) for x in sys.argv[1:]]; print(f"{sum(v) / len(v):.1f}")' "$@"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }

# Starts nginx on its own prefix in $work, the server block $1 inside its
# http block after the lines $2; sets nginx_pid. The caller stops it by pid.
start_nginx() {  # server block, more http lines
  mkdir -p "$work/nginx-temp"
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
$2
$1
}
EOF
  nginx -p "$work" -e "$work/nginx-error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
}
