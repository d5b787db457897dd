#!/usr/bin/env python3
"""Fifty recordings started and stopped, then fifty photos: every file is there and the
program's resident memory grows by less than 5 MB over the lot."""
import os
import statistics
import time

import driver
from driver import check, log

CYCLES = int(os.environ.get("VISTREL_REPEATS", "50"))
DEVICES = ('camera name="Камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30\n'
           'microphone name="Микрофон" path=/dev/vistrel-synthetic/mic0\n')


def pause_for_single_click(program):
    """Two presses on one button closer than a double click act once: keep them apart."""
    # Lets the double-click interval pass: nothing tells its end.
    time.sleep(max(0.0, program.last_press + 0.45 - time.monotonic()))


def side(n):
    """Presses in turn left and right of a button's middle, too far apart for a double click."""
    return -8 if n % 2 else 8


def median_mb(samples):
    return statistics.median(samples) / 1024


def test():
    desk = driver.Desk(DEVICES)
    watch = driver.FileWatch(desk.videos, desk.pictures)
    program = desk.start_previewing()
    # Resident memory after every recording and photo: the allocator's own ups and downs make
    # single readings wander by megabytes, a leak shows as the middle of the readings rising.
    samples = []
    try:
        began = time.monotonic()
        for cycle in range(CYCLES):
            mark = program.mark()
            program.start_recording()
            pause_for_single_click(program)
            check(program.stop_recording() == 0, f"recording {cycle + 1} did not finish cleanly")
            check(program.wait_event("state", 10, mark, lambda e: e["capture"] == driver.PREVIEW),
                  "the preview did not come back")
            pause_for_single_click(program)
            if cycle == 1:
                # The first recordings and the first photo load what stays loaded.
                program.click("photo")
                check(driver.wait_until(lambda: watch.files(".jpg"), 5), "the first photo was not saved")
                pause_for_single_click(program)
            if cycle >= 1:
                samples.append(program.rss_kb())
        recorded = time.monotonic()
        for shot in range(CYCLES):
            program.click("photo", offset=side(shot))
            check(driver.wait_until(lambda: len(watch.files(".jpg")) > shot + 1, 5), f"photo {shot + 2} not saved")
            samples.append(program.rss_kb())
        log(f"{CYCLES} recordings in {recorded - began:.1f} s, {CYCLES} photos in {time.monotonic() - recorded:.1f} s")
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()

    watch.look()
    videos, photos = watch.files(".avi"), watch.files(".jpg")
    # A first few recordings may still grow the heap once (seen under a loaded X server):
    # the comparison starts after them.
    window = min(5, len(samples) // 4)
    warm = min(8, len(samples) // 4)
    before, after = median_mb(samples[warm:warm + window]), median_mb(samples[-window:])
    log(f"resident memory (middle of {window} readings): {before:.1f} MB after {warm + 2} recordings and a photo, "
        f"{median_mb(samples[CYCLES - 1 - window:CYCLES - 1]):.1f} MB after {CYCLES} recordings, {after:.1f} MB after "
        f"{CYCLES} photos ({after - before:+.1f} MB); all readings {min(samples) // 1024}..{max(samples) // 1024} MB")
    log("readings (MB): " + " ".join(str(kb // 1024) for kb in samples))
    check(len(videos) == CYCLES and len(photos) == CYCLES + 1, f"{len(videos)} recordings and {len(photos)} photos")
    for path in videos[:: max(1, CYCLES // 5)]:
        facts = driver.describe_avi(path)
        check(facts and facts["video"] and facts["video"]["frames"] > 0, f"{path} is not a readable recording")
    check(driver.image_size(photos[-1]) == (640, 480), "the last photo is not a 640 x 480 picture")
    check(after - before < 5, "resident memory grew by 5 MB or more")


if __name__ == "__main__":
    driver.main(test)
