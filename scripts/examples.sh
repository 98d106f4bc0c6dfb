#!/usr/bin/env bash
# Installs the release build into a prefix, moves the prefix elsewhere, builds the programs
# in examples/ against it with find_package(KxTrace), as a user's project would, and runs
# them; then builds a project written in C alone, which says no more than find_package and
# target_link_libraries, and runs it on the tree the examples wrote. Neither sets a language
# standard: the package carries the one its headers need. The move shows that the installed
# programs and libraries find each other wherever the prefix lands. Expects
# scripts/build.sh release to have run.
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

mkdir -p "$work/from-c"
cat >"$work/from-c/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(FromC LANGUAGES C)
find_package(KxTrace 0.1 REQUIRED)
add_executable(query $top/examples/query.c)
target_link_libraries(query PRIVATE KxTrace::kxtrace)
CMAKE
cmake -S "$work/from-c" -B "$work/from-c/build" -DCMAKE_PREFIX_PATH="$work/moved" >/dev/null
cmake --build "$work/from-c/build" >/dev/null
(cd "$work/examples/examples-run" && "$work/from-c/build/query" box.kdf >/dev/null)
echo "a project in C alone built against the installed package and ran"
