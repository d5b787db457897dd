# Sourced by the scripts that drive a program's window on the X server in DISPLAY.
#
# launch_until_window LOG SEARCH... -- COMMAND ARGS...
# Starts COMMAND in the background (its stderr into LOG) and waits up to 15 s for a visible
# window that `xdotool search --onlyvisible SEARCH...` finds. Sets pid and wid. Returns 0 with
# the window, 1 when the program ended first, 2 when no window came. A loaded virtual X server
# now and then refuses a connection, which is no fault of the program: that start is tried
# once more.
launch_until_window() {
  local log=$1 search=() attempt status
  shift
  while [ "$1" != "--" ]; do search+=("$1"); shift; done
  shift
  for attempt in 1 2; do
    "$@" 2>"$log" &
    pid=$!
    wid=""
    status=2
    for _ in $(seq 150); do
      wid=$(xdotool search --onlyvisible "${search[@]}" 2>/dev/null | head -n1 || true)
      [ -n "$wid" ] && return 0
      if ! kill -0 "$pid" 2>/dev/null; then status=1; break; fi
      sleep 0.1
    done
    if [ "$status" = 1 ] && [ "$attempt" = 1 ] && grep -q "could not connect to display" "$log"; then
      echo "the X server refused the connection; starting once more"
      continue
    fi
    return "$status"
  done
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
