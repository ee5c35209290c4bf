#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while,
# all side by side, one core each.
#   tools/fuzz-long.sh [seconds per target, default 600] [target...]
# Needs clang and libclang-rt-14-dev. New inputs collect in
# $VELLORAN_FUZZ_BUILD_DIR/corpus/<target>; a crash is saved beside it as
# crash-<target>-* and makes the script fail. Copy small new inputs that
# found something into fuzz/corpus/<target>/ by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLORAN_FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd "$here/fuzz/corpus" && ls))

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLORAN_SANITIZE=ON -DVELLORAN_FUZZ=ON -DVELLORAN_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$here/tools/lsan.supp
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crash-$t-" "$build/corpus/$t" "$here/fuzz/corpus/$t" \
    >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$' || true)
  [ -n "$runs" ] || runs=$(grep -o '^Done [0-9]* runs in [0-9]* second' "$build/fuzz_$t.log" | tail -1 || true)
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$build/fuzz_$t.log" | tail -1 | tr -d '#')
  echo "fuzz_$t: $status, ${runs:-?} executions, up to ${seconds}s (log: $build/fuzz_$t.log)"
done
exit $failed
