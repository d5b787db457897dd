#!/usr/bin/env bash
# own_display.sh COMMAND ARGS...
# Runs COMMAND on a virtual X server and a D-Bus session bus of its own, so GUI tests can run
# side by side without seeing each other's windows, pointer or focus. The X server picks a free
# display itself (-displayfd), so servers started at the same moment never race for one.
# VISTREL_XVFB_ARGS replaces the server's arguments (default: a 1920x1080 screen, no TCP).
# Listing a GoogleTest program's tests needs no display: that runs COMMAND as it is.
set -u
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done

read -ra server_args <<<"${VISTREL_XVFB_ARGS:--screen 0 1920x1080x24 -nolisten tcp}"
dir=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

mkfifo "$dir/display"
Xvfb -displayfd 3 "${server_args[@]}" 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
if ! read -r -t 30 number <"$dir/display"; then
  echo "own_display.sh: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
dbus-run-session -- "$@"
