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
        time.sleep(1)  # a second of preview before the recording, as a person would wait
        video = program.start_recording()
        started = time.monotonic()
        time.sleep(1.5)  # the recording's length before the photo
        photo = program.take_photo()
        time.sleep(max(0.0, started + 2.5 - time.monotonic()))  # the screenshot half a second later
        shot = driver.screenshot(photo[: -len(".jpg")] + "-screen.png")
        time.sleep(max(0.0, started + 3 - time.monotonic()))  # the recording's length
        mark = program.mark()
        result = program.stop_recording()
        check(result == 0, f"the recording ended with {result}")
        check(program.wait_event("state", 10, mark, lambda e: e["capture"] == driver.PREVIEW),
              "the preview did not come back after the recording")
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
