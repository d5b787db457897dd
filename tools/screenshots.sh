#!/usr/bin/env bash
# Takes the screenshots shown in the README and the AppStream metadata: the real program on a
# virtual screen without a compositing manager, with the synthetic camera and microphone.
#   tools/screenshots.sh [BUILD_DIR [OUT_DIR]]     (defaults: build, docs/screenshots)
# Run it under an X server of its own: xvfb-run -a -s "-screen 0 1920x1080x24" tools/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs/screenshots}")
mkdir -p "$out"

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME/Videos" "$HOME/Pictures"
export GST_PLUGIN_PATH="$build/capture/testdevices"
export GST_REGISTRY_1_0="$work/registry.bin"
export GST_PLUGIN_FEATURE_RANK="v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE,pipewiredeviceprovider:NONE"
export VISTREL_SYNTHETIC_DEVICES="$work/devices"
cat > "$VISTREL_SYNTHETIC_DEVICES" <<'EOF'
camera name="Синтетическая камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:1280x720@30,YUY2:640x480@30,YUY2:320x240@30
camera name="Вторая камера" path=/dev/vistrel-synthetic/cam1 formats=YUY2:640x480@30
microphone name="Синтетический микрофон" path=/dev/vistrel-synthetic/mic0
EOF
xsetroot -solid '#5a6b7d' 2>/dev/null || true

"$build/app/vistrel" &
pid=$!
win=$(xdotool search --sync --onlyvisible --class vistrel | head -n1)
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"   # X, Y, WIDTH, HEIGHT

# The window with a margin of the desktop around it (and room for the popups above the band).
shot() {
  sleep 0.8
  import -window root -crop "$((WIDTH + 40))x$((HEIGHT + 40))+$((X - 20))+$((Y - 20))" +repage "$out/$1"
  echo "$out/$1"
}
click() { xdotool mousemove "$1" "$2" click 1; }
rest() { xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3)); }

rest
shot main-window.png
# The resolution button sits 250 px left of the right edge, 54 px above the bottom.
click $((X + WIDTH - 250 + 16)) $((Y + HEIGHT - 54 + 16))
shot resolution-menu.png
click $((X + WIDTH / 2)) $((Y + HEIGHT / 2))   # closes the menu
# The settings button is at (29, 23).
click $((X + 29 + 16)) $((Y + 23 + 16))
shot settings-panel.png
xdotool key --clearmodifiers Escape
