#!/usr/bin/env python3
"""A short session in the real window, for a first look on a machine without a display:
the preview, a 3-second recording with sound and one photo. Prints where the recording, the
photo and a screenshot went, with ffprobe's summary of the recording. Runs the program as it
is set up in this environment (its camera, its folders); scripts/run starts it on Xvfb."""
import os
import sys
import time

import driver
from driver import check, log


def session():
    desk = driver.Desk.as_user()
    program = desk.start_previewing()
    try:
        time.sleep(1)
        video = program.start_recording()
        started = time.monotonic()
        time.sleep(1.5)
        photo = program.take_photo()
        time.sleep(max(0.0, started + 2.5 - time.monotonic()))
        shot = driver.screenshot(photo[: -len(".jpg")] + "-screen.png")
        time.sleep(max(0.0, started + 3 - time.monotonic()))
        result = program.stop_recording()
        check(result == 0, f"the recording ended with {result}")
        time.sleep(0.5)
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()
    log(f"recording:  {video}")
    log(f"            {driver.ffprobe_summary(video)}")
    log(f"photo:      {photo}")
    log(f"screenshot: {shot}")


if __name__ == "__main__":
    driver.require_display()
    try:
        session()
    except driver.Failure as failure:
        log(f"the session failed: {failure}")
        sys.exit(1)
    for desk in driver.Desk.made:
        desk.remove()
