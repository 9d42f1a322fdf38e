# The anchor of the service's benchmarks: nginx (Debian's nginx-light, two workers, no access
# log) sending the same bytes as static files from a folder, set up one way for all of them,
# and one wrk measurement for both sides. Sourced, not run:
#   source bench/nginx_anchor.sh
#   nginx_anchor_start WORK PORT [LOCATION...]
#       serves WORK/www on 127.0.0.1:PORT, each LOCATION a line of nginx's server block
#       ("location /tiles/ { gzip_static on; }"); adds nginx's pid to the caller's pids array
#       and returns once it answers
#   anchor_measure CONNECTIONS SECONDS URL [WRK ARGUMENT...]
#       prints "REQUESTS_PER_SECOND P99_MS ERRORS" of one wrk run with two threads; errors
#       are socket errors and answers other than 2xx or 3xx

nginx_anchor_start() {
  local work=$1 port=$2 location
  shift 2
  chmod 755 "$work"  # nginx's workers run as another user
  mkdir -p "$work/www"
  {
    echo "worker_processes 2;"
    echo "pid $work/nginx.pid;"
    echo "error_log $work/nginx-error.log;"
    echo "events { worker_connections 1024; }"
    echo "http {"
    echo "  access_log off;"
    echo "  server {"
    echo "    listen 127.0.0.1:$port;"
    echo "    root $work/www;"
    for location in "$@"; do echo "    $location"; done
    echo "  }"
    echo "}"
  } >"$work/nginx.conf"
  nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' &
  pids+=($!)
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  echo "nginx did not answer on port $port (see $work/nginx-error.log)" >&2
  return 1
}

anchor_measure() {
  local output p99 unit errors
  output=$(wrk -t2 -c"$1" -d"$2s" --latency "${@:4}" "$3")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$output")
  unit=${p99//[0-9.]/}
  p99=${p99%"$unit"}
  case $unit in
    us) p99=$(awk -v v="$p99" 'BEGIN { print v / 1000 }') ;;
    s) p99=$(awk -v v="$p99" 'BEGIN { print v * 1000 }') ;;
  esac
  errors=$(awk '/Socket errors/ { gsub(",", ""); e += $4 + $6 + $8 + $10 } /Non-2xx/ { e += $5 } END { print e + 0 }' <<<"$output")
  echo "$(awk '/Requests\/sec/ { print $2 }' <<<"$output") ${p99:-0} $errors"
}
