"""A private PipeWire daemon with WirePlumber for a test, with cameras and microphones that are
PipeWire nodes fed by the project's synthetic devices.

Everything runs in a folder of its own (its own XDG_RUNTIME_DIR, so no desktop's sound server
or camera is ever seen, and none sees ours) inside the test's D-Bus session (a private one when
the test has none). Every process the fixture starts is ended by stop(), also after a failure.

- A camera is `vistreltestcamsrc ! pipewiresink mode=provide`: a Video/Source node.
- A microphone is a pipe source of PipeWire's (module-pipe-tunnel, loaded by a `pw-cli` of its
  own, so ending that process removes the node) fed with `vistreltestmicsrc` through a FIFO.
  GStreamer's pipewiresink of PipeWire 0.3 provides no usable sound node.
- A desktop's microphone (start(pulse=True) adds pipewire-pulse, as desktops run it) is a
  graph-driven virtual source: `pw-loopback` whose sink side is fed by `vistreltestmicsrc !
  pipewiresink`, as noise filters and virtual devices are.
- The flash-and-beep pair is one such camera and one such microphone fed from one pipeline, so
  the flashes and beeps come from one clock.

Only the standard library; the PipeWire tools come with the pipewire-bin package.
"""

import ctypes
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

# The device providers the program may use next to PipeWire's are hidden: the lists then hold
# the PipeWire nodes only, as on a desktop where PipeWire's provider hides the others.
PIPEWIRE_ONLY = ("vistreltestdeviceprovider:NONE,v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,"
                 "alsadeviceprovider:NONE")

TOOLS = ("pipewire", "wireplumber", "pw-cli", "pw-dump", "gst-launch-1.0")

# The same with the sound server's provider as well, as on a desktop with pipewire-pulse.
PIPEWIRE_AND_PULSE = "vistreltestdeviceprovider:NONE,v4l2deviceprovider:NONE,alsadeviceprovider:NONE"


class FixtureError(Exception):
    pass


def missing_tools(pulse=False):
    """The programs the fixture needs that are not installed, and whether GStreamer's PipeWire
    plugin (and with `pulse` its PulseAudio plugin) is there."""
    tools = TOOLS + (("pipewire-pulse", "pw-loopback") if pulse else ())
    missing = [tool for tool in tools if not shutil.which(tool)]
    for element, package in (("pipewiresrc", "gstreamer1.0-pipewire"),) + (
            (("pulsesrc", "gstreamer1.0-pulseaudio"),) if pulse else ()):
        inspect = subprocess.run(["gst-inspect-1.0", element], capture_output=True, timeout=60)
        if inspect.returncode != 0:
            missing.append(package)
    return missing


def run(binary_dir, body, failure, pulse=False, prepare=None):
    """Runs body(pw) on a fresh daemon (with pipewire-pulse when `pulse`), after prepare(pw)
    when given; a fixture error is raised as `failure` with the daemon's logs. Every process
    the fixture started is ended; its folder goes once the body passed."""
    pw = PipeWire(binary_dir)
    if prepare:
        prepare(pw)
    try:
        pw.start(pulse)
        body(pw)
    except FixtureError as error:
        raise failure(f"PipeWire fixture: {error}\n{pw.logs()}")
    finally:
        pw.stop()
    pw.remove_folder()


def _die_with_parent():
    """In a child before exec: ended when the test ends, however it ends (a test killed at its
    time limit leaves no daemon behind)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _wait(done, timeout, what, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > end:
            raise FixtureError(f"timed out: {what}")
        time.sleep(step)


class Device:
    """A node the fixture provides: its node name and the processes that keep it alive."""

    def __init__(self, kind, node_name, description, processes):
        self.kind = kind
        self.node_name = node_name
        self.description = description
        self.processes = processes


class PipeWire:
    def __init__(self, binary_dir, root=None):
        self.binary_dir = binary_dir
        self.folder = tempfile.mkdtemp(prefix="vistrel-pipewire-", dir=root)
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ)
        for name in ("PIPEWIRE_REMOTE", "PIPEWIRE_CORE", "PULSE_SERVER", "WIREPLUMBER_CONFIG_DIR"):
            self.env.pop(name, None)
        self.env.update({
            "XDG_RUNTIME_DIR": self.runtime,
            "PIPEWIRE_RUNTIME_DIR": self.runtime,
            # WirePlumber keeps the chosen default devices under the state folder: a fresh one
            # per daemon, so no earlier run decides for this one.
            "XDG_CONFIG_HOME": os.path.join(self.folder, "config"),
            "XDG_STATE_HOME": os.path.join(self.folder, "state"),
            "XDG_DATA_HOME": os.path.join(self.folder, "data"),
            "GST_PLUGIN_PATH": os.path.join(binary_dir, "capture", "testdevices"),
            "GST_REGISTRY_1_0": os.path.join(self.folder, "gst-registry.bin"),
            # The synthetic devices' description: none; every device gets its formats here.
            "VISTREL_SYNTHETIC_DEVICES": os.path.join(self.folder, "no-devices"),
        })
        self.processes = []   # (name, Popen, log file), in start order
        self.devices = []
        self.serial = 0
        self.pulse = False

    # ------------------------------------------------------------------ lifetime

    def start(self, pulse=False):
        """The daemon and WirePlumber; with `pulse` also pipewire-pulse, as desktops run it."""
        self.pulse = pulse
        if not self.env.get("DBUS_SESSION_BUS_ADDRESS"):
            bus = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address=1"], capture=True)
            address = bus.stdout.readline().decode().strip()
            if not address:
                raise FixtureError("the private D-Bus daemon did not start")
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self._spawn("pipewire", ["pipewire"])
        _wait(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 10, "PipeWire's socket")
        _wait(lambda: self._tool(["pw-cli", "info", "0"]).returncode == 0, 10, "PipeWire answering")
        self._spawn("wireplumber", ["wireplumber"])
        # WirePlumber is ready once its second connection, the one it exports its objects
        # through, is there.
        _wait(lambda: any(o["props"].get("application.name") == "WirePlumber [export]" for o in self.objects()),
              20, "WirePlumber")
        if pulse:
            self._spawn("pipewire-pulse", ["pipewire-pulse"])
            _wait(lambda: os.path.exists(os.path.join(self.runtime, "pulse", "native")), 10, "pipewire-pulse")
        return self

    def stop(self):
        """Ends every process the fixture started, newest first."""
        for name, process, log in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if log:
                log.close()
        self.processes.clear()

    def remove_folder(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start(self.pulse)
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()
        return False

    # ------------------------------------------------------------------ devices

    def add_camera(self, description, formats):
        """A camera node offering `formats` (the synthetic camera's FORMAT:WxH@RATES list)."""
        node = self._node_name("camera")
        process = self._spawn(node, ["gst-launch-1.0", "-q", *self._camera_feed(node, description, formats)])
        return self._added(Device("camera", node, description, [process]))

    def add_microphone(self, description, rate=48000, channels=1, freq=440):
        node = self._node_name("microphone")
        fifo = os.path.join(self.folder, node + ".fifo")
        os.mkfifo(fifo)
        args = ('{ tunnel.mode = source pipe.filename = "%s" audio.format = S16LE audio.rate = %d '
                'audio.channels = %d stream.props = { node.name = %s node.description = "%s" '
                'media.class = Audio/Source } }' % (fifo, rate, channels, node, description))
        tunnel = self._spawn(node, ["pw-cli", "-m", "load-module", "libpipewire-module-pipe-tunnel", args])
        feeder = self._spawn(node + "-feed", [
            "gst-launch-1.0", "-q", "vistreltestmicsrc", f"freq={freq}", f"rate={rate}", f"channels={channels}",
            "!", f"audio/x-raw,format=S16LE,rate={rate},channels={channels}",
            "!", "filesink", f"location={fifo}", "sync=false"])
        return self._added(Device("microphone", node, description, [tunnel, feeder]))

    def add_loopback_microphone(self, description, freq=440, beep=False):
        """A microphone as desktops have them: a graph-driven virtual source (pw-loopback)
        whose other side is fed a tone (with `beep`: 100 ms at every second) through
        pipewiresink."""
        node = self._node_name("microphone")
        loopback = self._spawn_loopback(node, description)
        feeder = self._spawn(node + "-feed", [
            "gst-launch-1.0", "-q", *self._microphone_feed(node, freq, beep)])
        return self._added(Device("microphone", node, description, [feeder, loopback]))

    def add_flash_and_beep(self, camera_description, microphone_description, formats="YUY2:640x480@30"):
        """A camera node whose picture flashes white and a loopback microphone that beeps at the
        same instants, both fed from one pipeline (one clock). Returns (camera, microphone)."""
        camera = self._node_name("camera")
        microphone = self._node_name("microphone")
        loopback = self._spawn_loopback(microphone, microphone_description)
        feeder = self._spawn(camera + "-feed", [
            "gst-launch-1.0", "-q", *self._camera_feed(camera, camera_description, formats, flash=True),
            *self._microphone_feed(microphone, 1000, True)])
        both = [feeder, loopback]
        return (self._added(Device("camera", camera, camera_description, both)),
                self._added(Device("microphone", microphone, microphone_description, both)))

    def _spawn_loopback(self, node, description):
        self._spawn(node, [
            "pw-loopback", "-c", "1", "-m", "[ MONO ]",
            f"--capture-props=media.class=Audio/Sink node.name={node}_in",
            f"--playback-props=media.class=Audio/Source node.name={node} node.description=\"{description}\""])
        _wait(lambda: node + "_in" in self.node_names(), 20, f"node {node}_in")
        return self.processes[-1][1]

    @staticmethod
    def _microphone_feed(node, freq, beep):
        # Sound goes out as it is made, in small pieces, as a microphone's would: a sink that
        # waited for the clock and a large quantum would add some 70 ms the microphone does not
        # have.
        return ["vistreltestmicsrc", f"freq={freq}", f"beep={int(beep)}", "!", "audio/x-raw,rate=48000,channels=1",
                "!", "pipewiresink", f"target-object={node}_in", "sync=false",
                "stream-properties=props,node.latency=256/48000"]

    @staticmethod
    def _camera_feed(node, description, formats, flash=False):
        properties = (f'props,node.name={node},node.description=\\"{description}\\",'
                      'media.class=Video/Source,media.role=Camera')
        # pipewiresink copies into its own buffers only when upstream does not allocate from
        # its pool; the copy is what works with every format.
        # Frames go out as they are made, as a camera's do.
        return ["vistreltestcamsrc", f"formats={formats}", f"flash={int(flash)}",
                "!", "identity", "drop-allocation=true",
                "!", "pipewiresink", "mode=provide", "sync=false", f"client-name={node}",
                f'stream-properties="{properties}"']

    def remove(self, device):
        """Takes the device's node away, as an unplugged device or one another program seized."""
        for process in device.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in device.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        _wait(lambda: device.node_name not in self.node_names(), 10, f"node {device.node_name} to go")
        self.devices.remove(device)

    def _added(self, device):
        def up():
            for process in device.processes:
                if process.poll() is not None:
                    raise FixtureError(f"{device.node_name} ended at start:\n{self.log_of(device.node_name)}")
            return device.node_name in self.node_names()

        _wait(up, 20, f"node {device.node_name}")
        self.devices.append(device)
        return device

    def _node_name(self, kind):
        self.serial += 1
        return f"vistrel-test-{kind}-{self.serial}"

    # ------------------------------------------------------------------ looking

    def objects(self):
        result = self._tool(["pw-dump"])
        if result.returncode != 0:
            return []
        try:
            found = json.loads(result.stdout or "[]")
        except json.JSONDecodeError:
            return []
        for o in found:
            o["props"] = (o.get("info") or {}).get("props") or o.get("props") or {}
        return found

    def node_names(self):
        return [o["props"].get("node.name") for o in self.objects()
                if o.get("type", "").endswith(":Node")]

    def program_environment(self, env):
        """`env` (a program's environment) pointed at this daemon, with its devices only: the
        PipeWire nodes, and with pipewire-pulse running the sound server's sources too."""
        env = dict(env)
        for name in ("XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
            env[name] = self.env[name]
        for name in ("PIPEWIRE_REMOTE", "PULSE_SERVER", "PULSE_RUNTIME_PATH"):
            env.pop(name, None)
        env["GST_PLUGIN_FEATURE_RANK"] = PIPEWIRE_AND_PULSE if self.pulse else PIPEWIRE_ONLY
        return env

    def log_of(self, name):
        for process_name, _, log in self.processes:
            if process_name == name and log:
                log.flush()
                with open(log.name, encoding="utf-8", errors="replace") as f:
                    return f.read()[-3000:]
        return ""

    def logs(self):
        return "\n".join(f"---- {name}:\n{self.log_of(name)}" for name, _, log in self.processes if log)

    # ------------------------------------------------------------------ processes

    def _spawn(self, name, args, capture=False):
        log = None
        if capture:
            process = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       cwd=self.folder, preexec_fn=_die_with_parent)
        else:
            log = open(os.path.join(self.folder, name + ".log"), "wb")
            process = subprocess.Popen(args, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                       cwd=self.folder, preexec_fn=_die_with_parent)
        self.processes.append((name, process, log))
        return process

    def _tool(self, args):
        try:
            return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(args, 1, "", "timed out")

