# Sourced: starts tinyproxy (Debian's package) as the current user on a free port of 127.0.0.2,
# with its configuration, log and pid file in DIR, for the proxy test and the benchmark.
#
#   oxm_start_tinyproxy DIR    sets tinyproxy_pid and tinyproxy_authority ("127.0.0.2:PORT");
#                              answers 1, saying why, when it does not start within 10 s
#   oxm_stop_tinyproxy         stops it by its pid
#
# 127.0.0.2, since the services of the tests sit on 127.0.0.1 and Wine compares host names
# without ports.
tinyproxy_pid=
tinyproxy_authority=

oxm_start_tinyproxy() {
  local dir="$1" address=127.0.0.2 port i
  [ -x /usr/bin/tinyproxy ] || { echo "tinyproxy is not installed (tools/bootstrap.sh installs it)"; return 1; }
  port=$(python3 -c 'import socket, sys; s = socket.socket(); s.bind((sys.argv[1], 0)); print(s.getsockname()[1]); s.close()' "$address")
  cat >"$dir/tinyproxy.conf" <<CONF
Port $port
Listen $address
Timeout 10
LogFile "$dir/tinyproxy.log"
LogLevel Info
PidFile "$dir/tinyproxy.pid"
MaxClients 16
Allow 127.0.0.0/8
CONF
  /usr/bin/tinyproxy -d -c "$dir/tinyproxy.conf" &
  tinyproxy_pid=$!
  for i in $(seq 100); do
    kill -0 "$tinyproxy_pid" 2>/dev/null || break
    if python3 -c 'import socket, sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), 0.2).close()' \
        "$address" "$port" 2>/dev/null; then
      tinyproxy_authority="$address:$port"
      return 0
    fi
    sleep 0.1
  done
  echo "tinyproxy did not start"
  cat "$dir/tinyproxy.log" 2>/dev/null || true
  oxm_stop_tinyproxy
  return 1
}

oxm_stop_tinyproxy() {
  if [ -n "$tinyproxy_pid" ]; then
    kill "$tinyproxy_pid" 2>/dev/null || true
    wait "$tinyproxy_pid" 2>/dev/null || true
    tinyproxy_pid=
  fi
}
