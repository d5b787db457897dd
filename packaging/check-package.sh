#!/usr/bin/env bash
# check-package.sh BUILD_DIR APP_ID ICON_SIZES   (sizes separated by spaces or semicolons)
# Builds the Debian package from BUILD_DIR, checks that its dependencies are Debian packages
# this machine can satisfy, unpacks it into an empty root, checks the installed files and
# validates the launcher and the AppStream metadata, then starts the installed program on the
# X server in DISPLAY (a virtual one when there is none) and waits for its window.
# The program gets the synthetic devices of VISTREL_SYNTHETIC_PLUGINS/_DEVICES when set.
set -euo pipefail
build=$1
app=$2
read -r -a sizes <<<"${3//;/ }"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The package.
start=$(date +%s%N)
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not build the package"
fi
debs=("$work"/out/*.deb)
[ -f "${debs[0]}" ] || fail "no .deb in $work/out"
deb=${debs[0]}
echo "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) in $(( ($(date +%s%N) - start) / 1000000 )) ms"

# Every dependency names a Debian package, and this machine (which runs the program) has a
# version that satisfies it.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libgstreamer1.0-0 \
              libgstreamer-plugins-base1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
  grep -Eq "(^|, |\| )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
grep -Eq "(^|, )gstreamer1.0-pipewire( |,|$)" <<<"$recommends" || fail "Recommends lacks gstreamer1.0-pipewire"
satisfied() {  # one alternative: "name" or "name (op version)"
  local name op version installed
  read -r name op version <<<"$(sed -E 's/^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))? *$/\1 \3 \4/' <<<"$1")"
  name=${name%%:*}
  installed=$(dpkg-query -W -f='${Status} ${Version}\n' "$name" 2>/dev/null | awk '/install ok installed/{print $4; exit}')
  [ -n "$installed" ] || return 1
  [ -z "$op" ] && return 0
  case $op in
    '>=') op=ge ;; '<=') op=le ;; '>>') op=gt ;; '<<') op=lt ;; '=') op=eq ;;
  esac
  dpkg --compare-versions "$installed" "$op" "$version"
}
IFS=',' read -r -a clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  ok=0
  IFS='|' read -r -a alternatives <<<"$clause"
  for alternative in "${alternatives[@]}"; do
    if satisfied "$alternative"; then ok=1; break; fi
  done
  [ "$ok" = 1 ] || fail "dependency not satisfiable here: $clause"
done

# Unpacked into an empty root: the program, its launcher, its metadata, its icons, nothing else.
root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin/vistrel"
desktop="$root/usr/share/applications/$app.desktop"
metainfo="$root/usr/share/metainfo/$app.metainfo.xml"
[ -x "$bin" ] || fail "no executable usr/bin/vistrel"
[ -f "$desktop" ] || fail "no launcher $desktop"
[ -f "$metainfo" ] || fail "no metadata $metainfo"
expected=("./usr/bin/vistrel" "./usr/share/applications/$app.desktop" "./usr/share/metainfo/$app.metainfo.xml")
for size in "${sizes[@]}"; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png"
  [ -f "$icon" ] || fail "no icon at ${size}x${size}"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon ${size}x${size} has another size"
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
unexpected=$(cd "$root" && find . -type f | sort | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$unexpected" ] || fail "files the package should not install: $unexpected"
grep -qx "Icon=$app" "$desktop" || fail "launcher names another icon"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the launcher"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metadata"

# The installed program starts and shows its window, with the class the launcher names.
if [ -n "${VISTREL_SYNTHETIC_PLUGINS:-}" ]; then
  export GST_PLUGIN_PATH="$VISTREL_SYNTHETIC_PLUGINS${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
fi
export HOME="$work/home"
mkdir -p "$HOME"
unset QT_QPA_PLATFORM
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
. "$(dirname "$0")/../tests/common/launch_window.sh"
status=0
launch_until_window "$work/stderr" -- "$bin" || status=$?
cat "$work/stderr" >&2
[ "$status" = 1 ] && fail "installed program exited before showing its window"
[ -n "$wid" ] || fail "no window of class $wmclass appeared"
echo "window $wid: $(xprop -id "$wid" WM_CLASS)"
xprop -id "$wid" WM_CLASS | grep -q "\"vistrel\", \"$wmclass\"" || fail "window class is not vistrel/$wmclass"
[ "$(xdotool getwindowname "$wid")" = "Vistrel" ] || fail "window title is not Vistrel"

close_with_escape || fail "installed program still running after Escape"
pid=""
[ "$status" = 0 ] || fail "installed program ended with status $status"
echo PASS
