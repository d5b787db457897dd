#!/usr/bin/env python3
"""Lip sync through the real window with the synthetic devices: a camera whose picture flashes
white and a microphone that beeps at the same instants (the first 100 ms of every second of the
clock both share). Ten seconds are recorded; in the file every flash must meet its beep within
40 ms, and the quiet tone between them is unbroken. The offsets are printed."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

import driver  # noqa: E402
import lipsync  # noqa: E402
from driver import check, log  # noqa: E402

SECONDS = 10
DEVICES = ('camera name="Вспышка" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30 flash=1\n'
           'microphone name="Щелчок" path=/dev/vistrel-synthetic/mic0 freq=1000 beep=1\n')


def test():
    desk = driver.Desk(DEVICES)
    program = desk.start_previewing()
    try:
        path = program.start_recording()
        started = time.monotonic()
        time.sleep(max(0.0, started + SECONDS - time.monotonic()))  # the recording's length
        check(program.stop_recording() == 0, "the recording did not end cleanly")
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()
    lipsync.check_lip_sync(path, 30, SECONDS, "synthetic devices", check, log)


if __name__ == "__main__":
    driver.main(test)
