#!/usr/bin/env python3
"""One minute of recording at 1280 x 720, 30 frames a second, with sound: about 1800 frames
(the figure is printed with the span the program saw between start and stop), every frame
stamp following the one before, the sound as long as the picture (within 40 ms) and its tone
unbroken, and the program's resident memory growing by less than 10 MB meanwhile."""
import time

import driver
from driver import check, log

SECONDS = int(__import__("os").environ.get("VISTREL_LONG_SECONDS", "60"))
DEVICES = ('camera name="Камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:1280x720@30\n'
           'microphone name="Микрофон" path=/dev/vistrel-synthetic/mic0\n')


def test():
    desk = driver.Desk(DEVICES)
    program = desk.start_previewing()
    try:
        time.sleep(1)  # the preview runs a while before the recording, as a person would wait
        path = program.start_recording()
        started = time.monotonic()
        time.sleep(5)  # the recording's first seconds, before the first reading of memory
        rss_before = program.rss_kb()
        time.sleep(max(0.0, started + SECONDS - 1 - time.monotonic()))  # the recording's length
        rss_after = program.rss_kb()
        time.sleep(max(0.0, started + SECONDS - time.monotonic()))  # the recording's length
        result = program.stop_recording(timeout=60)
        check(result == 0, f"the recording ended with {result}")
        # The span between the presses as the program saw them (its event loop adds a little).
        span = program.last_recording_span()
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()

    facts = driver.describe_avi(path)
    check(facts and facts["video"] and facts["audio"], f"{path} lacks a stream")
    video, stamps = facts["video"], facts["stamps"]
    video_seconds = video["frames"] / 30.0
    sound_offset_ms = 1000 * (facts["audio_seconds"] - video_seconds)
    start_offset_ms = 1000 * (facts["audio"]["start"] - video["start"])
    growth_mb = (rss_after - rss_before) / 1024
    log(f"{SECONDS} s at 1280x720@30 ({span:.3f} s between the program's start and stop): {video['frames']} frames ({video['width']}x{video['height']}), "
        f"stamps {stamps['first']}..{stamps['last']} with {stamps['breaks']} breaks, "
        f"sound {facts['audio_seconds']:.3f} s against {video_seconds:.3f} s of picture ({sound_offset_ms:+.0f} ms, "
        f"starts {start_offset_ms:+.0f} ms apart); resident memory {rss_before // 1024} -> {rss_after // 1024} MB "
        f"({growth_mb:+.1f} MB)")
    check((video["width"], video["height"]) == (1280, 720), "wrong frame size")
    # Every frame the camera sent between start and stop is in the file, in order; how many
    # that is follows the moments the window handled the two presses, a figure printed above
    # (a loaded machine delays a press by a few frames), so only a gross miss fails.
    check(stamps["last"] - stamps["first"] + 1 == video["frames"], "frames are missing or repeated")
    check(abs(video["frames"] - 30 * SECONDS) <= 15, f"{video['frames']} frames, not about {30 * SECONDS}")
    check(stamps["breaks"] == 0 and stamps["unreadable"] == 0, "frame stamps do not follow one another")
    check(abs(sound_offset_ms) <= 40 and abs(start_offset_ms) <= 40, "sound and picture are apart")
    check(not facts["silent_blocks"], f"the tone has holes (silent 100 ms blocks {facts['silent_blocks'][:20]})")
    check(growth_mb < 10, "resident memory grew by 10 MB or more")


if __name__ == "__main__":
    driver.main(test)
