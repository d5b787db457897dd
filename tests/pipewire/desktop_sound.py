#!/usr/bin/env python3
"""Sound as desktops deliver it: a private PipeWire daemon with WirePlumber and pipewire-pulse,
a PipeWire camera node and a microphone that is a graph-driven virtual source (pw-loopback), the
way noise filters and virtual devices are. The program records through the real window.

Usage: desktop_sound.py CASE
- lip-sync: the camera flashes and the microphone beeps at the same instants (one feeding
  pipeline, one clock); ten seconds recorded; every flash meets its beep within 40 ms.
- steady-tone: a steady tone for a minute (VISTREL_TONE_SECONDS); no 100 ms of it silent after
  the first half second, and sound and picture equally long within one frame.
"""
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "reliability"))
sys.path.insert(0, os.path.join(here, "..", "common"))

import driver  # noqa: E402
import lipsync  # noqa: E402
from driver import check, log  # noqa: E402
import pipewire_fixture  # noqa: E402

LIP_SYNC_SECONDS = 10
TONE_SECONDS = int(os.environ.get("VISTREL_TONE_SECONDS", "60"))


def record(pw, seconds):
    """Starts the program on the fixture's devices, records `seconds` and returns the file."""
    desk = driver.Desk("")
    desk.env = pw.program_environment(desk.env)
    program = desk.start_previewing()
    try:
        check(program.wait_event("first-frame-painted", 10), "no camera picture was painted")
        path = program.start_recording()
        started = time.monotonic()
        time.sleep(max(0.0, started + seconds - time.monotonic()))
        check(program.stop_recording() == 0, "the recording did not end cleanly")
        check(not program.notices(), f"the user was told of a problem: {program.notices()}")
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()
    return path


def lip_sync(pw):
    pw.add_flash_and_beep("Камера PipeWire", "Микрофон PipeWire")
    path = record(pw, LIP_SYNC_SECONDS)
    lipsync.check_lip_sync(path, 30, LIP_SYNC_SECONDS, "PipeWire camera and pipewire-pulse microphone", check, log)


def steady_tone(pw):
    pw.add_camera("Камера PipeWire", "YUY2:640x480@30")
    pw.add_loopback_microphone("Микрофон PipeWire", freq=660)
    path = record(pw, TONE_SECONDS)
    samples = lipsync.sound_samples(path)
    block = lipsync.RATE // 10
    silent = lipsync.silent_blocks(samples)
    facts = driver.describe_avi(path)
    check(facts and facts["video"], f"ffprobe cannot read {path}")
    picture = facts["video"]["duration"]   # every place, marked ones too
    sound = len(samples) / lipsync.RATE
    log(f"steady tone for {TONE_SECONDS} s: {len(silent)} of {len(samples) // block - 5} blocks of 100 ms silent "
        f"after the first 0.5 s {silent[:20]}; sound {sound:.3f} s, picture {picture:.3f} s")
    check(not silent, "the tone has holes")
    check(abs(sound - picture) <= 1 / 30, "sound and picture are not equally long")


CASES = {"lip-sync": lip_sync, "steady-tone": steady_tone}


def test(case):
    missing = pipewire_fixture.missing_tools(pulse=True)
    if missing:
        log("SKIP: not installed: " + ", ".join(missing))
        sys.exit(driver.SKIP)
    pipewire_fixture.run(driver.binary_dir(), CASES[case], driver.Failure, pulse=True)


if __name__ == "__main__":
    chosen = sys.argv[1] if len(sys.argv) > 1 else "lip-sync"
    if chosen not in CASES:
        sys.exit(f"unknown case {chosen}; one of {', '.join(CASES)}")
    driver.main(lambda: test(chosen))
