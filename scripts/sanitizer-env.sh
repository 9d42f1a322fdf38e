# Sourced by the sanitizer and fuzz scripts: every finding stops the program with a
# report and a failing exit status; configure_sanitizer_build sets up build-sanitize/.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

configure_sanitizer_build() {
  source scripts/compiler-cache.sh
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCELLSPOT_SANITIZE=ON -DCELLSPOT_BUILD_FUZZERS=ON -DCELLSPOT_BUILD_BENCH=OFF "${compiler_cache_flags[@]}" >/dev/null
}
