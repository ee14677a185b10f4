#!/usr/bin/env bash
# Runs the ping against real web servers from Debian's packages: nginx on a free loopback port,
# and haproxy in front of it as a reverse proxy. Both run as the test user, with configuration
# and temporary folders of their own, and are stopped by their pids.
# Usage: real_web_server.sh TESTS_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe="$1"
nginx=/usr/sbin/nginx
haproxy=/usr/sbin/haproxy
[ -x "$nginx" ] || { echo "nginx is not installed (tools/bootstrap.sh installs nginx-light)"; exit 1; }

dir=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Bounded wait until something listens on the port.
await_port() {
  local port="$1" pid="$2" i
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 1
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close()' "$port" \
      2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

size=1234
mkdir -p "$dir/www/loc" "$dir/temp"
head -c "$size" /dev/zero | tr '\0' 'v' >"$dir/www/loc/ver"

web_port=$(free_port)
cat >"$dir/nginx.conf" <<EOF
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log info;
events { worker_connections 64; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$web_port;
    root $dir/www;
  }
}
EOF
"$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
pids+=($!)
await_port "$web_port" "${pids[0]}" || { echo "nginx did not start"; cat "$dir/error.log" || true; exit 1; }
export OXM_WEB_SERVER="127.0.0.1:$web_port"

if [ -x "$haproxy" ]; then
  proxy_port=$(free_port)
  cat >"$dir/haproxy.cfg" <<EOF
global
  pidfile $dir/haproxy.pid
defaults
  mode http
  timeout connect 5s
  timeout client 5s
  timeout server 5s
frontend ping
  bind 127.0.0.1:$proxy_port
  default_backend web
backend web
  server nginx 127.0.0.1:$web_port
EOF
  "$haproxy" -db -f "$dir/haproxy.cfg" &
  pids+=($!)
  await_port "$proxy_port" "${pids[1]}" || { echo "haproxy did not start"; exit 1; }
  export OXM_WEB_PROXY="127.0.0.1:$proxy_port"
fi

# The Windows side reads the logs through Wine's Z: drive.
export OXM_WEB_FILE_SIZE="$size"
export OXM_WEB_ACCESS_LOG="Z:${dir//\//\\}\\access.log"
export OXM_WEB_ERROR_LOG="Z:${dir//\//\\}\\error.log"
# Each server must have been pinged.
source "$here/tests/gtest_filter_run.sh"
oxm_run_gtest_filter "$exe" '*RealWebServerTest.*' "real web server" "$dir/gtest.out"
