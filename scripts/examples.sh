#!/usr/bin/env bash
# Installs the release build into a prefix, moves the prefix elsewhere, builds the programs
# in examples/ against it with find_package(KxTrace), as a user's project would, and runs
# them. The move shows that the installed programs and libraries find each other wherever
# the prefix lands. Expects scripts/build.sh release to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
work=$top/build/package
rm -rf "$work"
cmake --install build/release --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
"$work/moved/bin/kxrender" --list >/dev/null
cmake -S examples -B "$work/examples" -DCMAKE_PREFIX_PATH="$work/moved" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/examples" -j "$(nproc)" >/dev/null
ctest --test-dir "$work/examples" --output-on-failure
