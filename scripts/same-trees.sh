#!/usr/bin/env bash
# Guards the tree builder while it is made faster: saves the .kdf files of a set of scenes
# once, then builds them again and compares byte for byte. The scenes are the built-in room
# plain, with quads, with plane occluders and with both, and every OBJ file of MESHDIR. Only
# the writing program's modification time in the trailer (4 bytes, 160 from the end) may
# differ, since every rebuild of the program changes it. Build times are printed too.
#   scripts/same-trees.sh save|check REFDIR [MESHDIR]
set -uo pipefail
cd "$(dirname "$0")/.."
mode=${1:?save or check}
refs=$(realpath -m "${2:?reference folder}")
meshes=${3:-}
program=$PWD/build/release/bin/kxrender
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$refs"

# Same size, and equal outside the program time of the trailer.
same_tree() {
    local size
    size=$(stat -c %s "$1")
    [ "$size" = "$(stat -c %s "$2")" ] || return 1
    local time=$((size - 160))
    cmp -s -n "$time" "$1" "$2" && cmp -s -i $((time + 4)) "$1" "$2"
}

failed=0
build_tree() {
    local name=$1
    shift
    local out=$work/$name.kdf start end
    start=$(date +%s.%N)
    if ! (cd "$work" && "$program" "$@" --frames 0 --tree "$out" >/dev/null 2>&1); then
        echo "$name: the build failed"
        failed=1
        return
    fi
    end=$(date +%s.%N)
    local seconds
    seconds=$(echo "$end - $start" | bc)
    if [ "$mode" = save ]; then
        cp "$out" "$refs/$name.kdf"
        echo "$name: saved (${seconds} s)"
    elif same_tree "$out" "$refs/$name.kdf"; then
        echo "$name: same (${seconds} s)"
    else
        echo "$name: DIFFERS (${seconds} s)"
        failed=1
    fi
}

build_tree room
build_tree room-quads --set quads
build_tree room-meta --set meta
build_tree room-quads-meta --set quads --set meta
if [ -n "$meshes" ]; then
    for mesh in "$meshes"/*.obj; do build_tree "$(basename "$mesh" .obj)" "$mesh"; done
fi
exit $failed
