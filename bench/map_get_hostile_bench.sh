#!/usr/bin/env bash
# Peak memory (resident set, /usr/bin/time -v) of `cellspot-cli map get` against hostile
# sources served on loopback by the tests' range server, beside the anchor of the same run:
# `map --help` alone and a sound one-tile archive. Each hostile source must end with a
# message, exit non-zero, keep nothing, and stay under 200 MB.
# The archives: a leaf whose K entries all point back to itself (K = 60 built about K^5
# entries before), a root and a leaf said to take 4 GiB, 6 MiB of metadata, a tile at
# offset 2^64-40, and a header claiming zoom 31 cut for a 1.5 degree box and for China.
#   bench/map_get_hostile_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cli="${CLI:-build/cli/cellspot-cli}"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-hostile-bench.XXXXXX")
server_pid=""
trap '[[ -n "$server_pid" ]] && kill "$server_pid"; rm -rf "$work"' EXIT
for program in "$cli" /usr/bin/time; do
  [[ -x "$program" ]] || { echo "build $program first (cmake --build build)" >&2; exit 1; }
done
mkdir -p "$work/serve" "$work/data"

python3 - "$work/serve" <<'PY'
import gzip, struct, sys
folder = sys.argv[1]

def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)

def directory(entries):  # (tile_id, offset, length, run_length)
    out = varint(len(entries))
    last = 0
    for tile_id, _, _, _ in entries:
        out += varint(tile_id - last)
        last = tile_id
    for _, _, _, run in entries:
        out += varint(run)
    for _, _, length, _ in entries:
        out += varint(length)
    for i, (_, offset, length, _) in enumerate(entries):
        previous = entries[i - 1] if i else None
        contiguous = previous and offset == previous[1] + previous[2]
        out += varint(0 if contiguous else offset + 1)
    return out

def archive(root, metadata=b"{}", leaves=b"", tiles=b"t" * 1000, max_zoom=7, patch=None):
    sections = {"root": (127, len(root))}
    sections["metadata"] = (127 + len(root), len(metadata))
    sections["leaves"] = (sections["metadata"][0] + len(metadata), len(leaves))
    sections["tiles"] = (sections["leaves"][0] + len(leaves), len(tiles))
    if patch:
        patch(sections)
    header = b"PMTiles" + bytes([3])
    for name in ("root", "metadata", "leaves", "tiles"):
        header += struct.pack("<QQ", *sections[name])
    header += struct.pack("<QQQ", 0, 0, 0) + bytes([0, 1, 2, 1, 0, max_zoom])
    header += struct.pack("<iiii", 70 * 10**7, -85 * 10**7, 140 * 10**7, 55 * 10**7)
    header += bytes([0]) + struct.pack("<ii", 0, 0)
    assert len(header) == 127
    return header + root + metadata + leaves + tiles

def write(name, data):
    with open(f"{folder}/{name}", "wb") as f:
        f.write(data)

length = 1
while True:  # a leaf of 60 entries, each pointing back to the leaf itself
    leaf = directory([(i * 1000, 0, length, 0) for i in range(60)])
    if len(leaf) == length:
        break
    length = len(leaf)
write("loop.pmtiles", archive(directory([(0, 0, length, 0)]), leaves=leaf))
write("hugeroot.pmtiles", archive(directory([(0, 0, 100, 1)]),
      patch=lambda s: s.__setitem__("root", (127, 4 << 30))))
write("hugeleaf.pmtiles", archive(directory([(0, 0, 2**32 - 1, 0)]), leaves=b"l" * 100))
write("bigmeta.pmtiles", archive(directory([(0, 0, 100, 1)]),
      metadata=b'{"name":"' + b"m" * (6 << 20) + b'"}'))
write("wraptile.pmtiles", archive(directory([(0, 2**64 - 40, 100, 1)])))
tile = gzip.compress(b"\x1a\x05water")
write("zoom31.pmtiles", archive(directory([(0, 0, len(tile), 1)]), tiles=tile, max_zoom=31))
write("sound.pmtiles", archive(directory([(0, 0, len(tile), 1)]), tiles=tile))
PY

python3 tests/regionfetch/range_server.py "$work/serve" "$work/log" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
base="http://127.0.0.1:$(head -1 "$work/port")/ok"

peak() {  # peak resident set in MiB of the command, and its exit status
  local status=0
  XDG_DATA_HOME="$work/data" /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>"$work/err" \
    || status=$?
  awk -v s="$status" '/Maximum resident/ { printf "%.1f MiB  exit %s", $6 / 1024, s }' "$work/time"
}

echo "anchor   map --help                        $(peak "$cli" map --help)"
echo "anchor   sound one-tile archive, a city    $(peak "$cli" map get --bbox 120,30,120.5,30.5 \
  --name sound --from "$base/sound.pmtiles")"
rm -rf "$work/data/cellspot/maps"
city=120.0,30.0,121.5,31.5
for case in "loop $city" "hugeroot $city" "hugeleaf $city" "bigmeta $city" "wraptile $city" \
            "zoom31 $city" "zoom31 73,18,135,54"; do
  set -- $case
  printf '%-8s %-33s %s\n' "$1" "$2" "$(peak "$cli" map get --bbox "$2" --name "$1" --yes \
    --from "$base/$1.pmtiles")"
  sed 's/^/         /' "$work/err" | cut -c1-160
  kept=$(find "$work/data" -name '*.pmtiles*' -newer "$work/port" | wc -l)
  echo "         files left in the maps folder: $kept"
  rm -rf "$work/data/cellspot/maps"
done
