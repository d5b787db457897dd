#!/usr/bin/env python3
"""The window fits small screens at any scale factor: on X servers of 1024x600 and 1366x768 with
QT_SCALE_FACTOR=2 (a 1024x600 screen is then 512x300 for the window), the window opens all on
the screen, with a camera and without one, and stays there once the camera's picture has fixed
its size."""
import os
import subprocess
import tempfile

import driver
from driver import check, log

CAMERA = 'camera name="Камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:1280x720@30\n'
SCREENS = [(1024, 600), (1366, 768)]


class Screen:
    """An X server of its own with one screen of `size`; DISPLAY points at it while it lives."""

    def __init__(self, size):
        self.size = size
        self.previous = os.environ.get("DISPLAY")
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        check(number, f"no X server of {size[0]}x{size[1]} started")
        os.environ["DISPLAY"] = ":" + number

    def close(self):
        self.server.terminate()
        self.server.wait(10)
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous


def check_on_screen(program, screen, what):
    x, y, w, h = program.update_geometry()
    width, height = screen.size
    log(f"{width}x{height} at scale 2, {what}: the window is {w}x{h} at {x},{y}")
    check(x >= 0 and y >= 0 and x + w <= width and y + h <= height,
          f"{what}: the window ({w}x{h} at {x},{y}) runs off the {width}x{height} screen")


def test():
    for size in SCREENS:
        screen = Screen(size)
        program = None
        try:
            for devices, what in (("", "no camera"), (CAMERA, "a 1280x720 camera")):
                desk = driver.Desk(devices)
                desk.env["QT_SCALE_FACTOR"] = "2"
                program = desk.start_previewing() if devices else desk.start()
                if devices:
                    check(program.wait_event("first-frame-painted", 10), "no camera picture was painted")
                check_on_screen(program, screen, what)
                check(program.terminate() == 0, "the program did not end cleanly")
                program = None
        finally:
            if program:
                program.kill()
            screen.close()


if __name__ == "__main__":
    driver.main(test)
