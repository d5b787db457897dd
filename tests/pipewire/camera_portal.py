#!/usr/bin/env python3
"""Cameras in a sandbox come through the camera portal, and only through it.

For each case a private PipeWire daemon with one camera node, a private session bus and (where
the case has one) a portal stand-in that answers as the case says; then the program's camera
listing (camera_portal_probe) runs as if sandboxed. The probe reaches no PipeWire daemon by
itself (its runtime folder is empty): a camera it lists came through the portal's connection.
The synthetic camera is installed all along, so a sandboxed listing that fell back to the
device monitor would show it.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import pipewire_fixture

SKIP = 77
CAMERA = "Камера портала"
SYNTHETIC = "Синтетическая камера"
PORTAL_TIMEOUT_MS = 3000
DEFAULT_DEVICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "capture", "testdevices",
                               "default.devices")

# name, sandboxed, the stand-in's response (None: no portal on the bus; "silent": a request it
# never answers), what the listing gives
CASES = [
    ("granted", True, 0, dict(access="granted", cameras=[(CAMERA, "pipewiresrc")], previews=True)),
    ("refused", True, 2, dict(access="refused", cameras=[], previews=False)),
    ("cancelled", True, 1, dict(access="refused", cameras=[], previews=False)),
    ("no portal", True, None, dict(access="no-portal", cameras=[], previews=False)),
    ("no answer", True, "silent", dict(access="failed", cameras=[], previews=False)),
    ("not sandboxed", False, 0, dict(access="not-sandboxed", cameras=[(SYNTHETIC, "vistreltestcamsrc")], previews=True)),
]


def log(*parts):
    print(*parts, flush=True)


def start_standin(pw, response):
    """The portal stand-in on the fixture's bus, once it owns the portal's name."""
    standin = subprocess.Popen([os.environ["VISTREL_PORTAL_STANDIN"], str(response),
                                os.path.join(pw.runtime, "pipewire-0")],
                               env=pw.env, stdout=subprocess.PIPE, text=True,
                               preexec_fn=pipewire_fixture._die_with_parent)
    pw.processes.append(("portal", standin, None))
    line = standin.stdout.readline().strip()
    if line != "ready":
        raise pipewire_fixture.FixtureError(f"the portal stand-in did not start ({line!r})")
    return standin


def probe(pw, folder, sandboxed):
    marker = os.path.join(folder, "flatpak-info")
    if sandboxed:
        open(marker, "w").close()
    elif os.path.exists(marker):
        os.remove(marker)
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ)
    for name in ("PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"):
        env.pop(name, None)
    env.update({
        "XDG_RUNTIME_DIR": runtime,  # no PipeWire socket here: only the portal's connection reaches it
        "DBUS_SESSION_BUS_ADDRESS": pw.env["DBUS_SESSION_BUS_ADDRESS"],
        "GST_PLUGIN_PATH": pw.env["GST_PLUGIN_PATH"],
        "GST_REGISTRY_1_0": pw.env["GST_REGISTRY_1_0"],
        "GST_PLUGIN_FEATURE_RANK": "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE",
        "QT_LOGGING_RULES": "vistrel.*=true",
        "VISTREL_SYNTHETIC_DEVICES": DEFAULT_DEVICES,
    })
    started = time.monotonic()
    done = subprocess.run([os.environ["VISTREL_PORTAL_PROBE"], marker, str(PORTAL_TIMEOUT_MS)], env=env,
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0 or not done.stdout.strip():
        raise AssertionError(f"the probe failed ({done.returncode}):\n{done.stderr[-3000:]}")
    found = json.loads(done.stdout.strip().splitlines()[-1])
    found["seconds"] = time.monotonic() - started
    found["log"] = done.stderr
    if os.environ.get("VISTREL_PORTAL_DEBUG"):
        log(done.stderr[-20000:])
    return found


def run_case(name, sandboxed, response, expected):
    pw = pipewire_fixture.PipeWire(os.environ["VISTREL_BINARY_DIR"])
    pw.env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # a bus of its own: the portal's name is ours
    failures = []
    try:
        with pw, tempfile.TemporaryDirectory(prefix="vistrel-portal-") as folder:
            pw.add_camera(CAMERA, "YUY2:640x480@30")
            if response is not None:
                start_standin(pw, response)
            found = probe(pw, folder, sandboxed)
            cameras = [(c["name"], c["kind"]) for c in found["cameras"]]
            log(f"{name}: access {found['access']} ({found['reason'] or 'no reason'}), cameras {cameras}, "
                f"{found['frames']} frames, first listing {found['listing_ms']} ms")
            if found["sandboxed"] != sandboxed:
                failures.append(f"sandboxed is {found['sandboxed']}")
            if found["access"] != expected["access"]:
                failures.append(f"access {found['access']}, expected {expected['access']}")
            if sandboxed and found["access"] != "granted" and not found["reason"]:
                failures.append("no reason for the missing camera")
            if cameras != expected["cameras"]:
                failures.append(f"cameras {cameras}, expected {expected['cameras']}")
            if expected["previews"] and found["frames"] < 10:
                failures.append(f"only {found['frames']} frames came from the camera")
            # The listing waits for the portal only so long, whatever the portal does.
            if found["listing_ms"] > PORTAL_TIMEOUT_MS + 2000:
                failures.append(f"the listing waited {found['listing_ms']} ms for the portal")
            if failures:
                log(found["log"][-3000:])
    except pipewire_fixture.FixtureError as error:
        failures.append(f"PipeWire fixture: {error}\n{pw.logs()}")
    finally:
        pw.stop()
        pw.remove_folder()
    return [f"{name}: {failure}" for failure in failures]


def main():
    missing = pipewire_fixture.missing_tools()
    if missing:
        log("SKIP: not installed: " + ", ".join(missing))
        return SKIP
    failures = []
    for case in CASES:
        failures += run_case(*case)
    for failure in failures:
        log("FAIL: " + failure)
    if not failures:
        log("PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
