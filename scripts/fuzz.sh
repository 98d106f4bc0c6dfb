#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the address and undefined-behaviour
# sanitizers, and fuzzes one target (or all, one after the other) for the given number of
# seconds each (default 600). The targets:
#   kdf         arbitrary bytes loaded as a .kdf file, then traced, shaded and rendered
#   mesh_build  a mesh and build parameters decoded from the bytes, built, saved, traced
#   playback    a recorded-input file played back by the viewer
#   keyframe    a key-frame file flown along by the viewer
# Seeds: the .kdf target's are written from small built trees; every target also replays the
# kept cases in fuzz/seeds/TARGET (the small inputs that once showed a fault among them).
# Crashes land in build/fuzz/findings/TARGET. With --replay every target only runs once
# over each of its seed files, as CI does.
#   scripts/fuzz.sh [TARGET|all] [SECONDS] [JOBS]
#   scripts/fuzz.sh --replay
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(kdf mesh_build playback keyframe)
replay=0
if [ "${1:-}" = "--replay" ]; then
    replay=1
    shift
fi
which=${1:-all}
seconds=${2:-600}
jobs=${3:-1}
[ "$which" = all ] || targets=("$which")
root=$PWD
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DKX_SANITIZE=ON -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kdf_fuzz_seeds "${targets[@]/%/_fuzz}" >/dev/null
mkdir -p "$build/seeds/kdf"
(cd "$build/seeds/kdf" && ../../bin/kdf_fuzz_seeds . >/dev/null)
cd "$build"
# A refused file is reported on standard output and in the trace log of the working folder:
# the fuzzer closes the one and the other goes nowhere, so that only its own report remains.
ln -sf /dev/null trace.log

# The longest input of each target: the decoders cap what they read, more bytes add nothing.
max_len() {
    case $1 in
        mesh_build) echo 4096 ;;
        playback) echo 2304 ;;
        keyframe) echo 4096 ;;
        *) echo 0 ;;
    esac
}
for target in "${targets[@]}"; do
    seeds=()
    [ -d "$root/fuzz/seeds/$target" ] && seeds+=("$root/fuzz/seeds/$target")
    [ "$target" = kdf ] && seeds+=(seeds/kdf)
    common=(-timeout=10 -rss_limit_mb=4096 -close_fd_mask=1 -max_len="$(max_len "$target")")
    if [ "$replay" -eq 1 ]; then
        echo "== $target seeds"
        bin/"$target"_fuzz "${seeds[@]}" -runs=0 "${common[@]}"
        continue
    fi
    mkdir -p "corpus/$target" "findings/$target"
    bin/"$target"_fuzz "corpus/$target" "${seeds[@]}" -max_total_time="$seconds" "${common[@]}" \
      -artifact_prefix="findings/$target/" -jobs="$jobs" -workers="$jobs" -print_final_stats=1
done
