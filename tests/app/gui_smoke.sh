#!/usr/bin/env bash
# Starts the program on the X server in DISPLAY, checks that its window appears at the
# start-up size and place, that the skin is on screen, and that Escape ends the process
# with status 0 within a second.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }

[ -n "${DISPLAY:-}" ] || fail "no X display"
read -r SW SH < <(xdpyinfo | awk '/dimensions:/{split($2,a,"x"); print a[1], a[2]; exit}')
import -window root "$work/before.png"

export QT_QPA_PLATFORM=xcb
# No devices: the window must come up all the same.
export GST_PLUGIN_FEATURE_RANK="v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE,pipewiredeviceprovider:NONE"
pid=""
. "$(dirname "$0")/../common/launch_window.sh"
status=0
launch_until_window "$work/stderr" -- "$bin" some --arguments that=are-ignored || status=$?
cat "$work/stderr" >&2
[ "$status" = 1 ] && fail "program exited before showing its window"
[ -n "$wid" ] || fail "window did not appear"

eval "$(xdotool getwindowgeometry --shell "$wid")"
expX=$(( (SW - 610) / 2 )); expY=$(( (SH - 450) / 2 ))
echo "screen ${SW}x${SH}; window at ($X,$Y) size ${WIDTH}x${HEIGHT}; expected ($expX,$expY) 670x510"
[ "$WIDTH" = 670 ] && [ "$HEIGHT" = 510 ] || fail "window size ${WIDTH}x${HEIGHT}"
[ "$X" = "$expX" ] && [ "$Y" = "$expY" ] || fail "window position ($X,$Y)"

# The fade-in has ended when the program says so.
wait_for_event faded-in 5 || fail "the window did not finish fading in"
import -window root "$work/after.png"
cp "$work/after.png" "${VISTREL_SCREENSHOT_DIR:-$work}/main-window.png" 2>/dev/null || true
# The skin frame covers the border band: the screen there is no longer the bare root window.
changed=0
for pt in "$((X + 7)) $((Y + HEIGHT / 2))" "$((X + WIDTH / 2)) $((Y + 7))" \
          "$((X + WIDTH - 8)) $((Y + HEIGHT / 2))" "$((X + WIDTH / 2)) $((Y + HEIGHT - 8))"; do
  set -- $pt
  [ "$(pixel "$work/before.png" "$1" "$2")" != "$(pixel "$work/after.png" "$1" "$2")" ] && changed=$((changed + 1))
done
[ "$changed" -ge 3 ] || fail "skin frame not visible on screen ($changed of 4 border points changed)"

start=$(date +%s%N)
close_with_escape || fail "still running after Escape"
ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "exit status $status after ${ms} ms"
[ "$status" = 0 ] || fail "exit status $status"
[ "$ms" -le 1000 ] || fail "took ${ms} ms to exit"
echo PASS
