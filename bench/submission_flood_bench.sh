#!/usr/bin/env bash
# Acknowledged submissions are never lost: a flood of geosubmit posts from several threads
# while an import holds the database, with the service killed (kill -9) and stopped
# (SIGTERM) under the flood and started again each time; then counts, in the database,
# the observations of every post that was answered 200. Also reports the database's size
# when the flood runs against the cap on stored observations.
#   bench/submission_flood_bench.sh [SECONDS_PER_PHASE]     (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
phase="${1:-8}"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-flood-bench.XXXXXX")
server=""
importer=""
flood=""
stop_all() {
  for pid in "$server" "$importer" "$flood"; do
    [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop_all EXIT
bash scripts/build.sh >/dev/null
cli=build/cli/cellspot-cli
db="$work/cells.sqlite"
# Below the ephemeral range: a client retrying against a port no one listens on could
# otherwise connect to itself and hold the port.
port=$((20000 + RANDOM % 10000))

start_service() {
  CELLSPOT_DB="$db" "$cli" serve --listen "127.0.0.1:$port" "$@" >"$work/serve.log" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/health?challenge=abcdefgh" && return
    sleep 0.1
  done
  echo "the service did not start:" >&2; cat "$work/serve.log" >&2
  exit 1
}

# Posts from 8 threads until the file STOP appears; each post holds 10 observations no
# other post has, and the numbers of the posts answered 200 go to ACKED.
python3 - "$port" "$work/acked" "$work/stop" >"$work/flood.log" 2>&1 <<'PY' &
import http.client, json, os, sys, threading, time
port, acked_path, stop_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lock = threading.Lock()
counter = [0]
acked = open(acked_path, "w")
def body(n):
    items = [{"timestamp": 1760000000000 + (n * 10 + i) * 1000,
              "position": {"latitude": 30.2 + i / 1000, "longitude": 120.1, "accuracy": 8},
              "cellTowers": [{"radioType": "lte", "mobileCountryCode": 460,
                              "mobileNetworkCode": 0, "locationAreaCode": 4321,
                              "cellId": 100000 + n % 500}]} for i in range(10)]
    return json.dumps({"items": items})
def poster():
    connection = None
    while not os.path.exists(stop_path):
        with lock:
            counter[0] += 1
            n = counter[0]
        try:
            if connection is None:
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            connection.request("POST", "/v2/geosubmit", body(n),
                               {"Content-Type": "application/json"})
            answer = connection.getresponse()
            answer.read()
            if answer.status == 200:
                with lock:
                    acked.write("%d\n" % n)
        except Exception:
            connection = None
            time.sleep(0.01)
threads = [threading.Thread(target=poster) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
acked.close()
PY
flood=$!

# An import of 3 million rows holds the writer lock through the first phases.
build/bench/generate_dump 3000000 "$work/dump.csv.gz" >/dev/null 2>&1 || true
[[ -f "$work/dump.csv.gz" ]] && { "$cli" import --db "$db" "$work/dump.csv.gz" >/dev/null 2>&1 & importer=$!; }

start_service
sleep "$phase"
kill -9 "$server"; wait "$server" 2>/dev/null || true
start_service
sleep "$phase"
kill -TERM "$server"; wait "$server" 2>/dev/null || true
start_service
sleep "$phase"
touch "$work/stop"
wait "$flood"
flood=""
[[ -n "$importer" ]] && wait "$importer" || true
importer=""
acknowledged=$(wc -l <"$work/acked")
# Stored once the spool has drained: the last run stores what the earlier ones left.
expected=$((acknowledged * 10))
for _ in $(seq 600); do
  stored=$(sqlite3 "$db" "SELECT count(*) FROM observations" 2>/dev/null || echo 0)
  [[ "$stored" -ge "$expected" ]] && break
  sleep 0.5
done
kill -TERM "$server"; wait "$server" 2>/dev/null || true
server=""
python3 - "$work/acked" "$db" <<'PY'
import sqlite3, sys
acked = [int(line) for line in open(sys.argv[1])]
connection = sqlite3.connect(sys.argv[2])
stored = set(row[0] for row in connection.execute(
    "SELECT (time_ms - 1760000000000) / 10000 FROM observations WHERE area = 4321"))
lost = [n for n in acked if n not in stored]
print("posts answered 200: %d (%d observations)" % (len(acked), 10 * len(acked)))
print("posts stored: %d; acknowledged and lost: %d" % (len(stored), len(lost)))
PY

# Against the cap: a database at its cap stays the same size under a flood.
cap_db="$work/capped.sqlite"
rm -f "$work/stop" "$work/acked"
db="$cap_db"
start_service --max-observations 20000
python3 - "$port" <<'PY'
import http.client, json, sys
port = int(sys.argv[1])
statuses = {}
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
for n in range(6000):
    items = [{"timestamp": 1770000000000 + (n * 10 + i) * 1000,
              "position": {"latitude": 30.2, "longitude": 120.1 + i / 1000, "accuracy": 8},
              "cellTowers": [{"radioType": "lte", "mobileCountryCode": 460,
                              "mobileNetworkCode": 0, "locationAreaCode": 99,
                              "cellId": n}]} for i in range(10)]
    connection.request("POST", "/v2/geosubmit", json.dumps({"items": items}),
                       {"Content-Type": "application/json"})
    answer = connection.getresponse()
    answer.read()
    statuses[answer.status] = statuses.get(answer.status, 0) + 1
print("capped flood, answers by status:", dict(sorted(statuses.items())))
PY
sleep 2
size_before=$(stat -c %s "$cap_db")
python3 - "$port" <<'PY'
import http.client, json, sys
port = int(sys.argv[1])
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
for n in range(6000, 12000):
    items = [{"timestamp": 1770000000000 + n * 1000,
              "position": {"latitude": 30.2, "longitude": 120.1, "accuracy": 8},
              "cellTowers": [{"radioType": "lte", "mobileCountryCode": 460,
                              "mobileNetworkCode": 0, "locationAreaCode": 99,
                              "cellId": n}]}]
    connection.request("POST", "/v2/geosubmit", json.dumps({"items": items}),
                       {"Content-Type": "application/json"})
    connection.getresponse().read()
PY
sleep 2
size_after=$(stat -c %s "$cap_db")
echo "database at the cap: $size_before bytes before 6000 more posts, $size_after after"
