#!/usr/bin/env python3
"""desktop_sound_server.py BINARY_DIR COMMAND ARGS...

Runs COMMAND as in a desktop login: a sound server (PipeWire with WirePlumber and
pipewire-pulse) runs in the session's D-Bus and XDG_RUNTIME_DIR, with a microphone of the
machine's own (a graph-driven virtual source, as desktops have them). Every GStreamer device
provider then finds sources of its own next to the project's synthetic devices, and the tests
must still see only the devices they describe. The tests that use the sound server on purpose
(`pipewire`) start daemons of their own in folders of their own.

Exits with COMMAND's status; the server is ended whatever happens.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pipewire"))
import pipewire_fixture  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    binary_dir, command = sys.argv[1], sys.argv[2:]
    missing = pipewire_fixture.missing_tools(pulse=True)
    if missing:
        sys.exit(f"desktop_sound_server.py: missing {', '.join(missing)} (scripts/setup installs them)")
    server = pipewire_fixture.PipeWire(binary_dir)
    try:
        server.start(pulse=True)
        server.add_loopback_microphone("Desktop microphone")
        env = dict(os.environ)
        env["XDG_RUNTIME_DIR"] = server.runtime
        env["DBUS_SESSION_BUS_ADDRESS"] = server.env["DBUS_SESSION_BUS_ADDRESS"]
        for name in ("PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER", "PULSE_RUNTIME_PATH"):
            env.pop(name, None)
        print(f"desktop_sound_server.py: a sound server runs in {server.runtime}", flush=True)
        return subprocess.run(command, env=env).returncode
    except pipewire_fixture.FixtureError as error:
        print(f"desktop_sound_server.py: the sound server did not start: {error}\n{server.logs()}",
              file=sys.stderr)
        return 1
    finally:
        server.stop()
        server.remove_folder()


if __name__ == "__main__":
    sys.exit(main())
