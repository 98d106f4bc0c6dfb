#!/usr/bin/env bash
# Installs what is missing, makes the release build and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh release
ctest --preset release
