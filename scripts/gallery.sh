#!/usr/bin/env bash
# Renders the built-in room with every registered tracer kind into small PNG files, one per
# kind, named after it, in the folder given (created when missing). The folder should lie
# outside the checkout: the pictures are made, not kept.
#   scripts/gallery.sh FOLDER [WIDTHxHEIGHT]     (default 320x240)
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
size=${2:-320x240}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# The kinds as the library registers them, name first on each line.
mapfile -t kinds < <("$render" --list | awk '{ print $1 }')
failed=0
for kind in "${kinds[@]}"; do
    if "$render" --tracer "$kind" --size "$size" --out "$out/$kind.png" > "$kind.log" 2>&1; then
        echo "$kind: $(tail -n 1 "$kind.log")"
    else
        echo "$kind: failed" >&2
        tail -n 3 "$kind.log" >&2
        failed=1
    fi
done
echo "${#kinds[@]} kinds in $out"
exit $failed
