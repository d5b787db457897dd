#!/usr/bin/env python3
"""Sound against picture over a long recording: the real program records the flash-and-beep
synthetic devices (a picture white for the first 100 ms of every second, a beep over the same
100 ms and a quiet tone between) through its window on a virtual screen, once with a
microphone whose clock is right and once each with one 0.1 % fast and 0.1 % slow. For each it
prints the offsets of sound against picture at the start, the middle and the end, the silent
100 ms blocks, and the samples in the file against the picture's length, and writes the table
to docs/sound-sync.md. A benchmark: it prints figures and fails nothing.

Usage: xvfb-run -a -s "-screen 0 1920x1080x24" bench/sound/long_sync.py [SECONDS] [PPM ...]
(default 600 s; clock errors 0, 1000 and -1000 millionths). Needs the build tree in build/.
"""
import os
import platform
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "reliability"))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "common"))

import driver  # noqa: E402
import lipsync  # noqa: E402

FPS = 30


def devices(ppm):
    return ('camera name="Вспышка" path=/dev/vistrel-synthetic/cam0 formats=MJPG:320x240@30 flash=1\n'
            f'microphone name="Щелчок" path=/dev/vistrel-synthetic/mic0 freq=1000 beep=1 clock-ppm={ppm}\n')


def span(offsets, where, count=5):
    """The offsets of `count` flashes at the start, the middle or the end."""
    if not offsets:
        return "-"
    if where == "start":
        part = offsets[:count]
    elif where == "end":
        part = offsets[-count:]
    else:
        middle = len(offsets) // 2
        part = offsets[max(0, middle - count // 2):middle + count - count // 2]
    return f"{min(part):+.1f}..{max(part):+.1f}"


def record(seconds, ppm):
    desk = driver.Desk(devices(ppm))
    program = desk.start_previewing()
    try:
        path = program.start_recording()
        started = time.monotonic()
        time.sleep(max(0.0, started + seconds - time.monotonic()))
        result = program.stop_recording(timeout=120)
        program.terminate()
    finally:
        program.kill()
    offsets, flashes, beeps, silent = lipsync.measure(path, FPS)
    samples = len(lipsync.sound_samples(path))
    # Every place of the picture, frames and marked ones alike, as the index holds them.
    frames = int(driver.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                             "stream=nb_read_packets", "-of", "csv=p=0", path], timeout=600).stdout.strip() or 0)
    picture = frames / FPS
    row = (f"| {ppm:+d} ppm | {seconds} s | {span(offsets, 'start')} | {span(offsets, 'middle')} | "
           f"{span(offsets, 'end')} | {max((abs(o) for o in offsets), default=0):.1f} | {len(offsets)} of {flashes} |"
           f" {len(silent)} | {samples} ({samples / lipsync.RATE:.3f} s) | {frames} ({picture:.3f} s) | "
           f"{(samples / lipsync.RATE - picture) * 1000:+.1f} ms | {result} |")
    print(row, flush=True)
    desk.remove()
    return row


HEADER = ["| microphone clock | length | offset at the start (ms) | middle | end | largest | flashes met |"
          " silent blocks | sound samples | picture frames | sound - picture | result |",
          "|---|---|---|---|---|---|---|---|---|---|---|---|"]

DOC = """# Sound against picture over a long recording

Measured by `bench/sound/long_sync.py` on {date} on {machine}, under Xvfb, through the real
window: the synthetic camera (MJPG 320x240@30) shows a dark picture that is white for the first
100 ms of every second of the system's clock, and the synthetic microphone plays a 1 kHz tone,
loud over the same 100 ms and 20 times quieter between. The microphone's clock is right, or
runs 0.1 % fast or slow (it then makes 48048 or 47952 samples a second and says 48000). In the
file every flash is measured against its beep as a viewer sees and hears them: frames by their
places, sound by its samples (positive: the sound comes late; a frame is 33 ms, so a flash's
start is known to some ±8 ms). "Silent blocks" are the 100 ms blocks without even the quiet
tone after the first half second: sound that was lost.

{table}
"""


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 600
    clocks = [int(p) for p in sys.argv[2:]] or [0, 1000, -1000]
    machine = f"a machine with {os.cpu_count()} cores ({platform.machine()}, {platform.platform()})"
    print(machine)
    print("\n".join(HEADER))
    rows = [record(seconds, ppm) for ppm in clocks]
    path = os.path.join(here, "..", "..", "docs", "sound-sync.md")
    with open(path, "w", encoding="utf-8") as f:
        f.write(DOC.format(date=time.strftime("%Y-%m-%d %H:%M"), machine=machine, table="\n".join(HEADER + rows)))
    print("written to " + os.path.normpath(path))


if __name__ == "__main__":
    driver.require_display()
    main()
