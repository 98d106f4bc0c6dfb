#!/usr/bin/env bash
# Builds the .kdf fuzzer with clang, libFuzzer and the address and undefined-behaviour
# sanitizers, writes seed files from small built trees, and fuzzes for the given number of
# seconds (default 600). Crashes land in build/fuzz/findings. With --replay it only runs the
# target once over each seed file and stops, as CI does.
#   scripts/fuzz.sh [SECONDS] [JOBS]
#   scripts/fuzz.sh --replay
set -euo pipefail
cd "$(dirname "$0")/.."
replay=0
if [ "${1:-}" = "--replay" ]; then
    replay=1
    shift
fi
seconds=${1:-600}
jobs=${2:-1}
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DKX_SANITIZE=ON -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kdf_fuzz kdf_fuzz_seeds >/dev/null
mkdir -p "$build/seeds" "$build/corpus" "$build/findings"
(cd "$build/seeds" && ../bin/kdf_fuzz_seeds . >/dev/null)
cd "$build"
# A refused file is reported on standard output and in the trace log of the working folder:
# the fuzzer closes the one and the other goes nowhere, so that only its own report remains.
ln -sf /dev/null trace.log
if [ "$replay" -eq 1 ]; then
    exec bin/kdf_fuzz seeds -runs=0 -timeout=10 -rss_limit_mb=4096 -close_fd_mask=1
fi
exec bin/kdf_fuzz corpus seeds -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -close_fd_mask=1 \
  -artifact_prefix=findings/ -jobs="$jobs" -workers="$jobs" -print_final_stats=1
