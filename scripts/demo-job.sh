#!/usr/bin/env bash
# The main job: builds the kd-tree of a generated mesh, saves it, loads it back and prints
# its statistics. Runs in a scratch folder so that the checkout stays clean.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$top/build/release/bin/kxtree_stats" "$@"
