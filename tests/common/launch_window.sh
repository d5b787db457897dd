# Sourced by the scripts that drive a program's window on the X server in DISPLAY.
#
# launch_until_window LOG -- COMMAND ARGS...
# Starts COMMAND in the background (its stderr into LOG, the events it reports for tests into
# LOG.events, see app/TestEvents.h) and waits up to 20 s for its "ready" event: its window is on
# screen. Sets pid and wid. Returns 0 with the window, 1 when the program ended first, 2 when
# no window came. A loaded virtual X server now and then refuses a connection, and the program
# then ends before its window shows, no fault of the program: that start is tried once more.
launch_until_window() {
  local log=$1 attempt status ready
  shift 2
  export VISTREL_TEST_EVENTS="$log.events"
  for attempt in 1 2; do
    rm -f "$VISTREL_TEST_EVENTS"
    "$@" 2>"$log" &
    pid=$!
    wid=""
    status=2
    for _ in $(seq 400); do
      ready=$(grep -m1 '"event":"ready"' "$VISTREL_TEST_EVENTS" 2>/dev/null || true)
      if [ -n "$ready" ]; then
        wid=$(sed 's/.*"window":"\([0-9]*\)".*/\1/' <<<"$ready")
        return 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then status=1; break; fi
      sleep 0.05
    done
    if [ "$status" = 1 ] && [ "$attempt" = 1 ]; then
      echo "the program ended before its window showed; starting it once more"
      continue
    fi
    return "$status"
  done
}

# wait_for_event NAME [SECONDS]
# Waits up to SECONDS (default 10) for the program started by launch_until_window to report
# the event NAME in its events file. Returns 1 when it did not come.
wait_for_event() {
  local name=$1 seconds=${2:-10} tries
  tries=$((seconds * 20))
  for _ in $(seq "$tries"); do
    grep -q "\"event\":\"$name\"" "$VISTREL_TEST_EVENTS" 2>/dev/null && return 0
    sleep 0.05
  done
  grep -q "\"event\":\"$name\"" "$VISTREL_TEST_EVENTS" 2>/dev/null
}

# close_with_escape
# Focuses the window wid, presses Escape and waits up to 2 s for pid to end. Sets status to
# its exit status; returns 1 when it is still running.
close_with_escape() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  xdotool key --clearmodifiers Escape
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  kill -0 "$pid" 2>/dev/null && return 1
  status=0
  wait "$pid" || status=$?
  return 0
}
