#!/usr/bin/env bash
# Installs what is missing, makes the release build, runs every test, then builds and runs the
# examples against an installed prefix. The sanitizer and fuzz-seed runs are in
# scripts/ci-long.sh.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh release
ctest --preset release
scripts/examples.sh
