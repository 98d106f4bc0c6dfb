#!/usr/bin/env bash
# The main job: builds, saves and reloads the kd-tree of a generated mesh and prints its
# statistics, then renders the built-in room with every core. The picture goes to
# build/release/room.png; scratch files stay in a temporary folder, so the checkout stays clean.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$top/build/release/bin/kxtree_stats" "$@"
"$top/build/release/bin/kxrender" --out "$top/build/release/room.png"
echo "the room: $top/build/release/room.png"
