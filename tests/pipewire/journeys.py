#!/usr/bin/env python3
"""The real program with PipeWire devices only, on a private PipeWire daemon: the preview, a
photo, a 3-second recording with sound whose picture and sound are equally long and complete,
then a recording during which the microphone's node goes away (the recording goes on with the
picture) and one during which the camera's node goes away: both leave a playable file, and the
lost camera shows as no signal.

Usage: journeys.py CASE, CASE one of the cameras below.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))

import driver  # noqa: E402
from driver import check, log  # noqa: E402
import pipewire_fixture  # noqa: E402

# What the PipeWire camera offers: raw frames the file takes as they are, compressed ones, or
# raw frames the file cannot hold as they are (converted on the way). (GStreamer's pipewiresink
# of PipeWire 0.3 announces only the one format it negotiated, so a node offering two formats
# at once cannot be made this way.)
CAMERAS = {
    "yuy2": "YUY2:640x480@30",
    "mjpg": "MJPG:640x480@30",
    "nv12": "NV12:640x480@30",
    # A document camera: one size, outside the presets.
    "document": "MJPG:1280x1024@30",
}

RECORD_SECONDS = 3.0
SOUND_TOLERANCE = 0.040  # seconds between the picture's and the sound's length


def finished(program, after):
    """The outcome of the next recording that finished after the mark `after`."""
    event = program.wait_event("recording-finished", 30, after)
    check(event, f"the recording did not finish: {program.events()[after:]}")
    return event


def playable(path):
    facts = driver.describe_avi(path)
    check(facts and facts["video"], f"ffprobe cannot read {path}")
    return facts


def size_of(formats):
    """(width, height) of a FORMAT:WxH@RATE camera."""
    width, height = formats.split(":")[1].split("@")[0].split("x")
    return int(width), int(height)


def record_with_sound(program, size):
    path = program.start_recording()
    time.sleep(RECORD_SECONDS)
    mark = program.mark()
    program.click("record")
    outcome = finished(program, mark)
    result, written, dropped = outcome["result"], outcome["written"], outcome["dropped"]
    facts = playable(path)
    video = facts["video"]["duration"]
    sound = facts.get("audio_seconds", 0.0)
    stamps = facts["stamps"]
    log(f"recording: result {result}, {written} frames written, {dropped} dropped; picture {video:.3f} s, "
        f"sound {sound:.3f} s (difference {abs(video - sound) * 1000:.0f} ms); stamps {stamps}")
    check(result == 0, f"the recording ended with {result}")
    check(facts["audio"], "the file has no sound stream")
    picture = (facts["video"]["width"], facts["video"]["height"])
    check(picture == size, f"the picture is {picture[0]}x{picture[1]}, the camera's is {size[0]}x{size[1]}")
    check(abs(video - RECORD_SECONDS) < 0.8, f"the picture lasts {video:.2f} s of {RECORD_SECONDS} s recorded")
    check(abs(video - sound) <= SOUND_TOLERANCE, f"picture {video:.3f} s and sound {sound:.3f} s differ")
    check(not facts["silent_blocks"], f"the tone has holes (silent 100 ms blocks {facts['silent_blocks'][:20]})")
    check(dropped == 0, f"{dropped} frames were dropped on an idle disk")
    # Every frame the camera delivered is in the file; a frame the camera never sent (PipeWire
    # skips one now and then on a busy machine) keeps its place as a marked empty slot.
    missing = stamps["last"] - stamps["first"] + 1 - stamps["count"]
    check(stamps["unreadable"] == 0, f"frames are unreadable: {stamps}")
    check(missing <= outcome["not_delivered"], f"{missing} frames are missing from their places: {stamps}")


def record_while_node_goes(pw, program, device):
    """Records, takes `device`'s node away after a second, stops if the program has not; the
    file must play."""
    path = program.start_recording()
    time.sleep(1.5)
    mark = program.mark()
    pw.remove(device)
    log(f"{device.kind} node removed")
    told = 0
    if not program.wait_event("recording-finished", 4, mark):
        # The recording goes on (a lost microphone leaves the picture running): the message
        # about it is answered first, as the user would, then the recording is stopped.
        told = program.dismiss_notices()
        time.sleep(1.0)
        program.click("record")
    outcome = finished(program, mark)
    result, written, dropped = outcome["result"], outcome["written"], outcome["dropped"]
    facts = playable(path)
    log(f"after the {device.kind} went: result {result}, {written} frames written, {dropped} dropped; "
        f"picture {facts['video']['duration']:.3f} s, sound {facts.get('audio_seconds', 0.0):.3f} s")
    check(written > 0 and facts["video"]["frames"] > 0, "the file holds no picture")
    return result, told


def test(case):
    missing = pipewire_fixture.missing_tools()
    if missing:
        log("SKIP: not installed: " + ", ".join(missing))
        sys.exit(driver.SKIP)

    def journey(pw):
        camera = pw.add_camera("Камера PipeWire", CAMERAS[case])
        microphone = pw.add_microphone("Микрофон PipeWire")
        desk = driver.Desk("")
        desk.env = pw.program_environment(desk.env)
        program = desk.start_previewing()
        check(program.wait_event("first-frame-painted", 10), "no camera picture was painted")
        try:
            photo = program.take_photo()
            check(driver.image_size(photo), f"the photo {photo} does not decode")
            record_with_sound(program, size_of(CAMERAS[case]))

            # The microphone goes: the recording goes on with the picture until it is
            # stopped, the user is told, and the file plays.
            result, told = record_while_node_goes(pw, program, microphone)
            check(result == 0, f"the recording without its microphone ended with {result}")
            check(program.alive(), "the program ended")
            check(told + program.dismiss_notices() >= 1, "the user was not told that the sound ended")
            check(program.terminate() == 0, "the program did not end cleanly")

            # The camera goes: the file plays and the window says there is no signal. (The
            # program starts afresh: its sound list no longer holds the microphone.)
            program = desk.start_previewing()
            check(program.wait_event("first-frame-painted", 10), "no camera picture was painted")
            mark = program.mark()
            result, _ = record_while_node_goes(pw, program, camera)
            check(result < 0, "a recording cut short by the camera was reported as complete")
            check(program.wait_event("state", 5, mark, lambda e: e["capture"] == driver.NO_SIGNAL),
                  "the window does not say there is no signal")
            check(program.dismiss_notices() >= 1, "the user was not told why the recording ended")
            check(program.ping() is not None, "the window stopped answering")
            check(program.terminate() == 0, "the program did not end cleanly")
        finally:
            program.kill()

    pipewire_fixture.run(driver.binary_dir(), journey, driver.Failure)


if __name__ == "__main__":
    chosen = sys.argv[1] if len(sys.argv) > 1 else "yuy2"
    if chosen not in CAMERAS:
        sys.exit(f"unknown case {chosen}; one of {', '.join(CAMERAS)}")
    driver.main(lambda: test(chosen))
