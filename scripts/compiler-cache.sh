# Sourced by the build scripts: compiles through ccache, whose cache lives outside the
# clone (~/.cache/ccache), so a fresh clone or a second tree rebuilds only what changed.
# Paths are taken relative to the tree, so two clones share what they compiled alike.
compiler_cache_flags=()
if command -v ccache >/dev/null; then
  launcher="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;CCACHE_MAXSIZE=8G;ccache"
  compiler_cache_flags=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
fi
