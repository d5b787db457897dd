"""Drives the real Vistrel program on the X server in DISPLAY as a person would, with the
project's synthetic camera and microphone: starts it in a home folder of its own, finds its
window, presses its buttons with xdotool, answers its message boxes, pings its event loop,
follows the events it reports for tests (VISTREL_TEST_EVENTS: one JSON object a line, see
app/TestEvents.h) and checks the files it leaves behind. The log is kept for people only.

Only the standard library; the measuring is done by the build's reliability_probe and by
ffprobe. Used by the reliability tests and by scripts/run.
"""

import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE

# The window's capture states, as its events report them.
NO_SIGNAL, NO_CAMERA, IDLE, PREVIEW, RECORDING = -2, -1, 0, 1, 2

SYNTHETIC_ONLY = ("v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,"
                  "alsadeviceprovider:NONE,pipewiredeviceprovider:NONE")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(*parts):
    print(*parts, flush=True)


def run(args, timeout=60, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)


def wait_until(done, timeout, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(step)


def binary_dir():
    return os.environ.get("VISTREL_BINARY_DIR") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")


def program_path():
    return os.environ.get("VISTREL_PROGRAM") or os.path.join(binary_dir(), "app", "vistrel")


def probe_path():
    return os.environ.get("VISTREL_PROBE") or os.path.join(binary_dir(), "tests", "reliability",
                                                           "reliability_probe")


def probe(*args, timeout=300):
    return run([probe_path(), *map(str, args)], timeout=timeout)


# ---------------------------------------------------------------------------- files

def describe_avi(path):
    """Streams, decoded sound length and frame stamps of a recording, or None when ffprobe
    cannot read it."""
    result = probe("avi", path)
    if result.returncode != 0:
        return None
    facts = json.loads(result.stdout)
    facts["video"] = next((s for s in facts["streams"] if s["type"] == "video"), None)
    facts["audio"] = next((s for s in facts["streams"] if s["type"] == "audio"), None)
    return facts


def image_size(path):
    """(width, height) of a picture file, or None when it does not decode."""
    result = probe("image", path, timeout=30)
    if result.returncode != 0:
        return None
    width, height = result.stdout.split()
    return int(width), int(height)


def ffprobe_summary(path):
    """ffprobe's one-line summary of each stream."""
    result = run(["ffprobe", "-hide_banner", path], timeout=30)
    lines = [line.strip() for line in result.stderr.splitlines() if line.strip().startswith(("Duration", "Stream"))]
    return "; ".join(lines)


class FileWatch:
    """Remembers every file seen in some folders; a path that later names another file
    (another inode) or a finished file that changed means a file was overwritten."""

    def __init__(self, *folders):
        self.folders = folders
        self.seen = {}        # path -> inode
        self.finished = {}    # path -> (size, mtime_ns)

    def files(self, suffix=""):
        found = []
        for folder in self.folders:
            if os.path.isdir(folder):
                found += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(suffix)]
        return found

    def look(self, growing=()):
        """Checks every file; `growing` are paths still being written."""
        for path in self.files():
            st = os.lstat(path)
            known = self.seen.setdefault(path, st.st_ino)
            check(known == st.st_ino, f"{path} was replaced by another file")
            if path in self.finished:
                check(self.finished[path] == (st.st_size, st.st_mtime_ns), f"{path} changed after it was finished")
            elif path not in growing:
                self.finished[path] = (st.st_size, st.st_mtime_ns)


# ---------------------------------------------------------------------------- the program

class Desk:
    """A home folder of its own with a description of the synthetic devices, and the
    environment the program runs in there."""

    made = []  # removed after a passing test, kept for a look after a failing one

    def __init__(self, devices, root=None, videos=None, pictures=None):
        self.home = tempfile.mkdtemp(prefix="vistrel-desk-", dir=root)
        Desk.made.append(self)
        self.devices = os.path.join(self.home, "devices")
        with open(self.devices, "w", encoding="utf-8") as f:
            f.write(devices)
        self.videos = videos or os.path.join(self.home, "Videos")
        self.pictures = pictures or os.path.join(self.home, "Pictures")
        config = os.path.join(self.home, ".config")
        os.makedirs(config, exist_ok=True)
        # The folders the program asks QStandardPaths for.
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write(f'XDG_VIDEOS_DIR="{self.videos}"\nXDG_PICTURES_DIR="{self.pictures}"\n'
                    f'XDG_DESKTOP_DIR="{self.home}/Desktop"\n')
        self.env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_VIDEOS_DIR",
                     "XDG_PICTURES_DIR", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": config,
            "QT_QPA_PLATFORM": "xcb",
            "GST_PLUGIN_PATH": os.path.join(binary_dir(), "capture", "testdevices"),
            "GST_PLUGIN_FEATURE_RANK": SYNTHETIC_ONLY,
            "VISTREL_SYNTHETIC_DEVICES": self.devices,
            "QT_LOGGING_RULES": "vistrel.*=true",
            # No file manager is shown anything: the reveal goes nowhere.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.home, "no-bus"),
        })
        self.env.setdefault("GST_REGISTRY_1_0", os.path.join(binary_dir(), "gst-registry.bin"))
        self.runs = 0

    @classmethod
    def as_user(cls):
        """The user's own environment (home, folders, devices, session bus); only the log
        goes to a folder of its own."""
        desk = cls.__new__(cls)
        desk.home = tempfile.mkdtemp(prefix="vistrel-session-")
        Desk.made.append(desk)
        desk.env = dict(os.environ)
        desk.env.update({"QT_QPA_PLATFORM": "xcb", "QT_LOGGING_RULES": "vistrel.*=true"})
        desk.runs = 0
        return desk

    def start(self, file_size_limit=None):
        self.runs += 1
        return Program(self, f"run{self.runs}.log", file_size_limit)

    def start_previewing(self, **options):
        """Starts the program and waits for the first camera's picture."""
        program = self.start(**options)
        if not program.wait_event("preview", 15, where=lambda e: e["result"] == 0):
            program.kill()
            raise Failure("the camera did not start")
        return program

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


class Program:
    """One run of the program on the desk, with its log in a file."""

    last = None  # the latest run, whose log a failure shows

    def __init__(self, desk, log_name, file_size_limit=None):
        Program.last = self
        self.desk = desk
        self.log_path = os.path.join(desk.home, log_name)
        self.log_file = open(self.log_path, "wb")

        def limits():
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        self.events_path = os.path.join(desk.home, log_name[: -len(".log")] + ".events")
        self.window = None
        self.geometry = None
        self._buttons = {}
        self.pressed = []   # every point pressed, in order
        self.last_press = 0.0
        env = dict(desk.env, VISTREL_TEST_EVENTS=self.events_path)
        # A loaded virtual X server now and then refuses a connection, and the program then
        # ends before its window shows, no fault of the program: that start is tried once more.
        for attempt in range(2):
            self._events, self._unread, self._read = [], b"", 0
            if os.path.exists(self.events_path):
                os.remove(self.events_path)
            self.process = subprocess.Popen([program_path()], env=env, stdout=self.log_file,
                                            stderr=subprocess.STDOUT, preexec_fn=limits, cwd=desk.home)
            ready = wait_until(lambda: self.find_event("ready") or self.process.poll() is not None, 20, 0.02)
            if ready is True and attempt == 0:
                log(f"the program ended (status {self.process.returncode}) before its window showed; "
                    "starting once more")
                self.log_file.seek(0)
                self.log_file.truncate()
                continue
            break
        if not isinstance(ready, dict):
            status = self.process.poll()
            self.kill()
            raise Failure(f"the window did not appear (exit {status}):\n{self.log()[-2000:]}")
        self.window = ready["window"]
        self.update_geometry()

    # -- events
    def events(self):
        """Every event the program has reported so far, in order."""
        try:
            with open(self.events_path, "rb") as f:
                f.seek(self._read)
                data = f.read()
        except FileNotFoundError:
            data = b""
        self._read += len(data)
        *lines, self._unread = (self._unread + data).split(b"\n")
        self._events += [json.loads(line) for line in lines if line.strip()]
        return self._events

    def mark(self):
        """How many events there are: waits after it see only later ones."""
        return len(self.events())

    def find_event(self, name, after=0, where=None):
        """The first event `name` after the first `after` that `where` accepts, or None."""
        for event in self.events()[after:]:
            if event["event"] == name and (where is None or where(event)):
                return event
        return None

    def find_events(self, name, after=0):
        return [e for e in self.events()[after:] if e["event"] == name]

    def wait_event(self, name, timeout=10, after=0, where=None):
        """The first event `name` after the first `after` that `where` accepts, waiting for it."""
        return wait_until(lambda: self.find_event(name, after, where), timeout, 0.02)

    # -- window
    def _find_window(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended at start with {self.process.returncode}:\n{self.log()[-2000:]}")
        out = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^Vistrel$"]).stdout
        return out.split()[0] if out.split() else None

    def update_geometry(self):
        self.geometry = self._geometry_of(self.window)
        return self.geometry

    def buttons(self):
        """Centre of every button on screen for the window's present size."""
        x, y, w, h = self.geometry
        if (w, h) not in self._buttons:
            rects = {}
            for line in probe("buttons", w, h).stdout.splitlines():
                name, left, top, right, bottom = line.split()
                rects[name] = (int(left), int(top), int(right), int(bottom))
            self._buttons[(w, h)] = rects
        return {name: (x + (l + r) // 2, y + (t + b) // 2) for name, (l, t, r, b) in self._buttons[(w, h)].items()}

    def _other_windows(self, dialogs):
        """Visible windows of the program besides the main window: message boxes (dialogs)
        or the rest (open menus, the settings panel, the About window)."""
        out = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "."]).stdout
        found = []
        for wid in out.split():
            if wid == self.window:
                continue
            kind = run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"]).stdout
            if ("_NET_WM_WINDOW_TYPE_DIALOG" in kind) == dialogs:
                found.append(wid)
        return found

    def popups(self):
        """The open popups as (id, x, y, width, height)."""
        found = []
        return [(wid, *self._geometry_of(wid)) for wid in self._other_windows(dialogs=False)]

    @staticmethod
    def _geometry_of(wid):
        out = run(["xdotool", "getwindowgeometry", "--shell", wid]).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    # -- input
    def move(self, x, y):
        """Moves the pointer and returns once the X server has it there; the window sees the
        motion before any press that follows. (xdotool's own --sync waits for ever when the
        pointer is there already.)"""
        run(["xdotool", "mousemove", str(x), str(y)])
        check(wait_until(lambda: self.pointer() == (x, y), 5), f"the pointer did not get to ({x}, {y})")

    @staticmethod
    def pointer():
        """Where the X server has the pointer."""
        out = run(["xdotool", "getmouselocation", "--shell"]).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def click_at(self, x, y, settle=0.0, repeat=1):
        """Clicks at (x, y); `settle` lets time pass between the pointer's arrival and the
        press, for callers that pace their input."""
        self.move(x, y)
        if settle:
            time.sleep(settle)
        self.pressed.append((x, y))
        run(["xdotool", "click", "--repeat", str(repeat), "--delay", "80", "1"])
        self.last_press = time.monotonic()

    def drag(self, x, y, dx, dy):
        """Presses at (x, y), moves by (dx, dy) and lets go."""
        self.pressed.append((x, y))
        run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1",
             "mousemove_relative", "--", str(dx), str(dy), "mouseup", "1"])

    def pressed_close(self, since=0):
        """Whether a press since the `since`-th one landed on the close button."""
        x, y, w, h = self.geometry
        left, top, right, bottom = self._buttons[(w, h)]["close"]
        return any(x + left <= px <= x + right and y + top <= py <= y + bottom for px, py in self.pressed[since:])

    def click(self, button, settle=0.0, offset=0):
        """Presses a button `offset` pixels right of its middle: presses on one button
        further apart than a double click's distance never make a double click. The window's
        place and size are read first: a camera's resolution may have resized it."""
        self.update_geometry()
        x, y = self.buttons()[button]
        self.click_at(x + offset, y, settle=settle)

    def key(self, name):
        """A key pressed and released on the keyboard, to the window with the focus."""
        run(["xdotool", "key", name])

    def notices(self):
        """Ids of the message boxes on show."""
        return self._other_windows(dialogs=True)

    def dismiss_notices(self):
        """Presses OK on every message box; returns how many there were."""
        boxes = self.notices()
        for box in boxes:
            x, y, w, h = self._geometry_of(box)
            # OK is the box's default button; a click into the box gives it the focus first.
            self.click_at(x + w // 2, y + 10)
            run(["xdotool", "key", "Return"])
        if boxes:
            wait_until(lambda: not self.notices(), 3)
        return len(boxes)

    # -- state
    def ping(self, timeout_ms=1000):
        """Round trip of a _NET_WM_PING through the program's event loop, in ms (None: no answer)."""
        result = probe("ping", self.window, timeout_ms, timeout=timeout_ms / 1000 + 5)
        return int(result.stdout) if result.returncode == 0 else None

    def alive(self):
        return self.process.poll() is None

    def rss_kb(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def log(self):
        """What the program logged, for people reading a failure."""
        if not self.log_file.closed:
            self.log_file.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def notices_told(self, after=0):
        """The texts of the message boxes opened since the mark `after`."""
        return [e["text"] for e in self.find_events("notice", after)]

    # -- recording
    def _press_and_wait(self, button, name, timeout, what):
        mark = self.mark()
        self.click(button)
        event = self.wait_event(name, timeout, mark)
        check(event, f"{what}: {self.events()[mark:]}")
        return event

    def start_recording(self, timeout=10):
        """Presses record and waits until the file is being written; returns its path."""
        event = self._press_and_wait("record", "recording-started", timeout, "the recording did not start")
        check(event["result"] == 0, f"the recording did not start: {event}")
        return event["path"]

    def take_photo(self, timeout=5):
        """Presses photo and waits until the picture is saved; returns its path."""
        return self._press_and_wait("photo", "photo", timeout, "no photo was saved")["path"]

    def stop_recording(self, timeout=30):
        """Presses record again and waits until the file is finished; returns the result code."""
        return self._press_and_wait("record", "recording-finished", timeout, "the recording did not finish")["result"]

    def last_recording_span(self):
        """Seconds between the window's start and stop of its last recording, as the window saw
        them (within its event reporting's 20 ms)."""
        states = self.find_events("state")
        began = [i for i, e in enumerate(states) if e["capture"] == 2]
        check(began and began[-1] + 1 < len(states), "no recording started and stopped")
        return (states[began[-1] + 1]["ms"] - states[began[-1]]["ms"]) / 1000

    def finished_recordings(self):
        """The paths of the recordings this run has finished."""
        return {e["path"] for e in self.find_events("recording-finished")}

    # -- ending
    def wait_exit(self, timeout=10):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        self.log_file.close()

    def terminate(self, timeout=15):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            if self.wait_exit(timeout) is None:
                self.kill()
        self.log_file.close()
        return self.process.returncode


def menu_row(menu_x, menu_y, row):
    """The middle of a row of a list menu whose window is at (menu_x, menu_y)."""
    return menu_x + 120, menu_y + 6 + 40 * row + 20


def screenshot(path):
    run(["import", "-window", "root", path], timeout=30)
    return path


def require_display():
    if not os.environ.get("DISPLAY"):
        log("SKIP: no X display")
        sys.exit(SKIP)


def main(test):
    """Runs one test function; prints PASS or the failure, exits with ctest's codes."""
    require_display()
    started = time.monotonic()
    try:
        test()
    except Failure as failure:
        log(f"FAIL: {failure}")
        if Program.last:
            text = Program.last.log()
            # A leak report at exit is shown whole: its first stacks say whose memory it is.
            leaks = text.rfind("ERROR: LeakSanitizer")
            log("---- the program's log (end):\n" + (text[leaks:] if leaks >= 0 else text[-4000:]))
        log("files kept in: " + " ".join(d.home for d in Desk.made))
        sys.exit(1)
    for desk in Desk.made:
        desk.remove()
    log(f"PASS ({time.monotonic() - started:.1f} s)")
