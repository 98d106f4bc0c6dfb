#!/usr/bin/env bash
# The viewer in a real window on a virtual screen, driven like a user would: a key turns the
# camera, "r" and the pointer's leaving and return give the starting camera back, a
# screenshot is written, Escape ends the run, the recording of that run replays to the same
# cameras, a run with Shift, Control and the space bar replays to the same cameras, lights
# and picture, a window destroyed by another program ends the run without an abort, and a
# light moved after typing "+" keeps its step (Shift is up again). Every wait
# is for an event (a window, a line, a file, an exit), bounded by a deadline.
#
#   window_test.sh KXRENDER [CAPTURE_FOLDER]
#
# Exits 77 (skipped) when Xvfb or xdotool is missing. With CAPTURE_FOLDER, a picture of the
# window of each kind is left there.
set -euo pipefail

kxrender=$(realpath "$1")
capture=${2:-}
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/deps.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=""
viewer_pid=""
cleanup() {
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
    echo "FAILED: $*"
    for f in "$work"/run*.log; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
    exit 1
}

# Waits until the command succeeds, for at most $1 seconds.
wait_for() {
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# A virtual screen on a free display number, which the server reports when it is ready.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >xvfb.log 2>&1 &
xvfb_pid=$!
read -r -t 30 display_number <&3 || fail "the virtual screen did not start"
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

report_count() { grep -c "pos =" "$1" 2>/dev/null || true; }
has_reports() { [ "$(report_count "$1")" -ge "$2" ]; }
window_of() { xdotool search --name '^fps:$' 2>/dev/null | head -1; }
window_shown() { [ -n "$(window_of)" ]; }
process_ended() { ! kill -0 "$1" 2>/dev/null; }
press() { xdotool key --delay 20 "$@"; }

# Each run in a folder of its own: the viewer's reports are appended to trace.log there as
# they happen (its standard output is buffered).
mkdir run1 run2
cd run1
"$kxrender" --tracer DEye --size 320x256 --set record=../input.rec --out run1.png >../run1.log 2>&1 &
viewer_pid=$!
wait_for 60 window_shown || fail "no window appeared"
window=$(window_of)
xdotool mousemove --sync --window "$window" 160 128
press s
wait_for 30 has_reports trace.log 1 || fail "the camera report did not come"
press Delete
press s
wait_for 30 has_reports trace.log 2 || fail "the second camera report did not come"
first=$(grep "pos =" trace.log | sed -n 1p)
second=$(grep "pos =" trace.log | sed -n 2p)
[ "$first" != "$second" ] || fail "the orbit key did not move the camera: $first"

# "r" goes back to the starting camera, and so does the pointer's leaving the window and
# coming back into it; the view is then rendered from there (a "s" report comes after a frame).
nth_report() { grep "pos =" trace.log | sed -n "$1p"; }
press r
press s
wait_for 30 has_reports trace.log 3 || fail "no camera report after r"
[ "$(nth_report 3)" = "$first" ] || fail "r gave '$(nth_report 3)', the start was '$first'"
press Delete
press s
wait_for 30 has_reports trace.log 4 || fail "no camera report after the orbit"
[ "$(nth_report 4)" != "$first" ] || fail "the orbit key did not move the camera again"
xdotool mousemove --sync 2 2
xdotool mousemove --sync --window "$window" 160 128
press s
wait_for 30 has_reports trace.log 5 || fail "no camera report after the pointer came back"
[ "$(nth_report 5)" = "$first" ] || fail "the pointer's return gave '$(nth_report 5)', the start was '$first'"

press p
wait_for 30 test -s dump/f00000.bmp || fail "no screenshot was written"
[ "$(head -c 2 dump/f00000.bmp)" = "BM" ] || fail "the screenshot is no BMP file"

if [ -n "$capture" ]; then
    mkdir -p "$capture"
    xwd -root -silent | convert xwd:- "$capture/DEye.png" || true
fi

press Escape
wait_for 60 process_ended "$viewer_pid" || fail "Escape did not end the run"
wait "$viewer_pid" || fail "the run ended with status $?"
viewer_pid=""
size=$(stat -c %s ../input.rec)
[ "$size" -gt 0 ] && [ $((size % 24)) -eq 0 ] || fail "the recording has $size bytes"
grep -q "the viewer ran" ../run1.log || fail "no closing line"

# Run 2: the recording plays back by itself and ends at the recorded camera.
cd ../run2
"$kxrender" --tracer DEye --size 320x256 --set play=../input.rec --out run2.png >../run2.log 2>&1 &
viewer_pid=$!
wait_for 120 process_ended "$viewer_pid" || fail "the playback did not end"
wait "$viewer_pid" || fail "the playback ended with status $?"
viewer_pid=""
replayed=$(grep "pos =" trace.log)
recorded=$(grep "pos =" ../run1/trace.log)
[ "$replayed" = "$recorded" ] || fail "the replay reports '$replayed', the run '$recorded'"

# A run of the shadow kind whose keys are qualified by Shift, Control and the space bar
# replays exactly: the same camera and light reports, and the same last picture. The turn
# started last goes on to the end, so a replay a frame short would show another view.
mkdir ../held && cd ../held
"$kxrender" --tracer DShadowOnly --size 320x256 --set record=../held.rec --out recorded.png >../run-held.log 2>&1 &
viewer_pid=$!
wait_for 60 window_shown || fail "no window for the held-keys run"
xdotool mousemove --sync --window "$(window_of)" 160 128
press shift+Down ctrl+Right Right space Right s
wait_for 30 has_reports trace.log 1 || fail "no camera report in the held-keys run"
press 1 shift+Left ctrl+Left 0 s
wait_for 30 has_reports trace.log 2 || fail "no second camera report in the held-keys run"
press Escape
wait_for 60 process_ended "$viewer_pid" || fail "Escape did not end the held-keys run"
wait "$viewer_pid" || fail "the held-keys run ended with status $?"
mkdir ../held-replay && cd ../held-replay
"$kxrender" --tracer DShadowOnly --size 320x256 --set play=../held.rec --out replayed.png >../run-held-replay.log 2>&1 &
viewer_pid=$!
wait_for 120 process_ended "$viewer_pid" || fail "the held-keys playback did not end"
wait "$viewer_pid" || fail "the held-keys playback ended with status $?"
viewer_pid=""
reports() { grep -E "pos =|dir =|up  =|p1 =" "$1"; }
[ "$(reports ../held/trace.log | grep -c "p1 =")" -ge 2 ] || fail "the light keys did not answer"
[ "$(reports trace.log)" = "$(reports ../held/trace.log)" ] ||
    fail "the held-keys replay reports '$(reports trace.log)', the run '$(reports ../held/trace.log)'"
cmp -s replayed.png ../held/recorded.png || fail "the held-keys replay ends on another picture than the run"

# Another program destroying the window ends the viewer as a closed window does, or as a
# lost display does (status 1 with its reason), never with an abort.
for kind in DEye DShadowOnly; do
    mkdir "../destroyed-$kind" && cd "../destroyed-$kind"
    "$kxrender" --tracer "$kind" --size 320x256 >"../run-destroyed-$kind.log" 2>&1 &
    viewer_pid=$!
    wait_for 60 window_shown || fail "no window for $kind to destroy"
    xdotool mousemove --sync --window "$(window_of)" 160 128
    press s
    wait_for 30 has_reports trace.log 1 || fail "$kind did not answer before its window was destroyed"
    xdotool windowclose "$(window_of)"
    wait_for 30 process_ended "$viewer_pid" || fail "destroying the window did not end $kind"
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
    [ "$status" -eq 0 ] || { [ "$status" -eq 1 ] && grep -q "^kxdisplay: " "../run-destroyed-$kind.log"; } ||
        fail "destroying the window of $kind ended the process with status $status"
done

# A request to close the window (the window system's quit, which a terminating signal also
# raises) ends the process at once with status 0.
mkdir ../closing && cd ../closing
"$kxrender" --tracer DEye --size 320x256 >../run-closing.log 2>&1 &
viewer_pid=$!
wait_for 60 window_shown || fail "no window to close"
kill -TERM "$viewer_pid"
wait_for 30 process_ended "$viewer_pid" || fail "closing did not end the process"
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
[ "$status" -eq 0 ] || fail "closing ended the process with status $status"
! grep -q "the viewer ran" ../run-closing.log || fail "closing ran the teardown"

# The other two kinds open their windows too; a picture of each for a person to look at.
if [ -n "$capture" ]; then
    for kind in DShadowOnly DShadowMatSpecInst; do
        mkdir "../$kind" && cd "../$kind"
        "$kxrender" --tracer "$kind" --size 320x256 --out "$kind.png" >"../run-$kind.log" 2>&1 &
        viewer_pid=$!
        wait_for 60 window_shown || fail "no window for $kind"
        press s
        wait_for 30 has_reports trace.log 1 || fail "$kind did not answer"
        xwd -root -silent | convert xwd:- "$capture/$kind.png" || true
        press Escape
        wait_for 60 process_ended "$viewer_pid" || fail "Escape did not end $kind"
        viewer_pid=""
    done
fi
# A light kind's light keys: "1" selects the first light and Left moves it by a step (once
# per frame while the key's message is the last one). Typing "+" presses and releases Shift;
# the next move must not take it for held, which would grow the step by 1.1.
mkdir "$work/lightkeys" && cd "$work/lightkeys"
"$kxrender" --tracer DShadowOnly --size 320x256 >../run-lightkeys.log 2>&1 &
viewer_pid=$!
wait_for 60 window_shown || fail "no window for the light keys"
xdotool mousemove --sync --window "$(window_of)" 160 128
# The x of the light at each report; other keys pressed with a light selected (Shift among
# them) report without moving it.
light_xs() { grep "p1 =" trace.log 2>/dev/null | awk '{ print $3 }' || true; }
reports_so_far() { light_xs | wc -l; }
# The first move after report $1, as a difference of x; empty while there is none.
move_after() { light_xs | awk -v n="$1" 'NR > n && NR > 1 && prev != $1 { print prev - $1; exit } { prev = $1 }'; }
has_move_after() { [ -n "$(move_after "$1")" ]; }
press 1 Left Left
wait_for 30 has_move_after 0 || fail "Left did not move the light"
before=$(reports_so_far)
press plus 1 Left
wait_for 30 has_move_after "$before" || fail "Left did not move the light after +"
press Escape
wait_for 60 process_ended "$viewer_pid" || fail "Escape did not end the light-keys run"
viewer_pid=""
step_before=$(light_xs | awk -v n="$before" 'NR > 1 && NR <= n && prev != $1 { d = prev - $1 } { prev = $1 } END { print d }')
step_after=$(move_after "$before")
awk -v a="$step_before" -v b="$step_after" 'BEGIN { exit !(a > 0 && (b - a) * (b - a) < 1e-8) }' ||
    fail "a released Shift grew the light's step: $step_before, then $step_after"

# A screen that goes away under the viewer ends the process with status 1 and a reason, at
# once: no abort from threads still running while the process winds down.
cd "$work"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >xvfb-lost.log 2>&1 &
xvfb_pid=$!
read -r -t 30 display_number <&3 || fail "the second virtual screen did not start"
export DISPLAY=":$display_number"
mkdir lost && cd lost
"$kxrender" --tracer DShadowOnly --size 320x256 >../run-lost.log 2>&1 &
viewer_pid=$!
wait_for 60 window_shown || fail "no window on the second screen"
kill "$xvfb_pid"
xvfb_pid=""
wait_for 60 process_ended "$viewer_pid" || fail "losing the screen did not end the process"
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
[ "$status" -eq 1 ] || fail "losing the screen ended the process with status $status"
grep -q "the connection to the display was lost" ../run-lost.log || fail "no reason was given"

echo "1 passed, 0 failed"
