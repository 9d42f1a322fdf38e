# Sourced by the benchmarks that start processes: a scratch folder $work, removed on exit
# with every process whose pid is added to the pids array; require_tools TOOL... stops
# the benchmark naming the first tool that is missing.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "run scripts/install-deps.sh ($tool is missing)" >&2; exit 1; }
  done
}
