#!/usr/bin/env bash
# Renders the built-in room with every registered tracer kind into small PNG files, one per
# kind, named after it, in the folder given (created when missing); docs/gallery holds the
# set that the README shows. The viewer's own kinds render nine frames in a window and keep
# the last; without a screen they run under a virtual one (xvfb-run). Their frames are whole
# 64 x 64 tiles, so both sides should be multiples of 64.
#   scripts/gallery.sh FOLDER [WIDTHxHEIGHT]     (default 256x192)
# Needs the release build (scripts/build.sh release). Scratch files, such as the trace log,
# stay in a temporary folder.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 FOLDER [WIDTHxHEIGHT]" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
render="$top/build/release/bin/kxrender"
if [ ! -x "$render" ]; then
    echo "$0: $render is missing; run scripts/build.sh release first" >&2
    exit 1
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
size=${2:-256x192}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# The kinds as the library registers them, name first on each line; the viewer's own kinds
# say so after the name.
mapfile -t kinds < <("$render" --list | awk '{ print $1 }')
mapfile -t viewers < <("$render" --list | awk '/interactive viewer/ { print $1 }')
screen=()
[ -n "${DISPLAY:-}" ] || screen=(xvfb-run -a)
failed=0
for kind in "${kinds[@]}"; do
    command=("$render" --tracer "$kind" --size "$size" --out "$out/$kind.png")
    if [[ " ${viewers[*]} " == *" $kind "* ]]; then command=("${screen[@]}" "${command[@]}" --set stop --set frame=8); fi
    if "${command[@]}" > "$kind.log" 2>&1; then
        echo "$kind: $(tail -n 1 "$kind.log")"
    else
        echo "$kind: failed" >&2
        tail -n 3 "$kind.log" >&2
        failed=1
    fi
done
echo "${#kinds[@]} kinds in $out"
exit $failed
