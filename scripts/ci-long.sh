#!/usr/bin/env bash
# The longer runs of CI, after ./test.sh: every test under the address and undefined-behaviour
# sanitizers, the tests that work on several threads under the thread sanitizer, the whole
# tree built and tested with clang (every warning an error there too), and one pass of the
# fuzz targets over their seed files. Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

step() {
    local name=$1
    shift
    local start=$SECONDS
    echo "== $name"
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

step "address and undefined-behaviour sanitizers" bash -c 'scripts/build.sh sanitize && ctest --preset sanitize'
# The thread sanitizer maps its shadow memory at fixed addresses, which a kernel with wide
# address-space randomisation may already have handed out: its tests run without that. The
# real-window test is left out there: the virtual screen's software GL driver is not
# instrumented and races inside itself; the viewer's own threads are tested on a window in
# memory.
step "thread sanitizer" bash -c 'scripts/build.sh tsan && setarch "$(uname -m)" -R ctest --preset tsan -E Viewer.WindowUnderVirtualScreen'
step "fuzz seeds" scripts/fuzz.sh --replay
# Last, so that the run closes on the test runner's own summary.
step "clang" bash -c 'scripts/build.sh clang && ctest --preset clang'
