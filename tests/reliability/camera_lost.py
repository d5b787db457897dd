#!/usr/bin/env python3
"""The camera fails in the middle of a recording: the file holds every frame up to that
moment, the window says "НЕТ СИГНАЛА" and tells why the recording ended, and the program
goes on answering and reacting to the pointer."""
import os
import time

import driver
from driver import check, log

FAIL_AFTER = 240  # frames from the camera's start: eight seconds

DEVICES = (f'camera name="Уходящая камера" path=/dev/vistrel-synthetic/cam0 '
           f'formats=YUY2:640x480@30 fail-after={FAIL_AFTER}\n'
           'camera name="Вторая камера" path=/dev/vistrel-synthetic/cam1 formats=YUY2:640x480@30\n'
           'microphone name="Микрофон" path=/dev/vistrel-synthetic/mic0\n')


def test():
    desk = driver.Desk(DEVICES)
    program = desk.start_previewing()
    try:
        path = program.start_recording()
        started = time.monotonic()
        ended = program.wait_event("recording-finished", FAIL_AFTER / 30 + 10)
        check(ended, "the recording did not end when the camera went away")
        log(f"recording ended by itself after {time.monotonic() - started:.1f} s: {ended}")
        check(ended["result"] < 0, "a recording cut short was reported as complete")
        check(program.wait_event("state", 5, where=lambda e: e["capture"] == driver.NO_SIGNAL),
              "the window does not say there is no signal")
        check(program.wait_event("notice", 5, where=lambda e: "Запись остановлена: камера «Уходящая камера» "
                                                               "перестала работать" in e["text"]),
              "the user was not told why the recording ended, naming the camera")
        driver.screenshot(os.path.join(desk.home, "no-signal.png"))
        check(program.dismiss_notices() == 1, "expected exactly one message box")

        # Still answering, and still reacting to the pointer: the second camera is chosen in
        # the camera menu and its picture comes.
        pings = [program.ping() for _ in range(5)]
        log(f"ping after the loss: {pings} ms")
        check(all(p is not None for p in pings), "the window stopped answering")
        mark = program.mark()
        program.click("camera")
        menus = driver.wait_until(lambda: program.popups(), 3)
        check(menus, "the camera menu did not open")
        _, x, y, _, _ = menus[0]
        program.click_at(*driver.menu_row(x, y, 1))
        check(program.wait_event("preview", 10, mark, lambda e: e["camera"] == 1 and e["result"] == 0),
              "the second camera did not start")
        check(program.alive(), "the program ended")

        facts = driver.describe_avi(path)
        check(facts and facts["video"], f"ffprobe cannot read {path}")
        stamps = facts["stamps"]
        log(f"{path}: {facts['video']['frames']} frames, stamps {stamps['first']}..{stamps['last']}, "
            f"{stamps['breaks']} breaks, sound {facts.get('audio_seconds', 0):.2f} s")
        check(stamps["breaks"] == 0 and stamps["unreadable"] == 0, "frames are missing or unreadable")
        # The last frame the camera sent before it failed is in the file.
        check(stamps["last"] >= FAIL_AFTER - 3, f"the file ends at frame {stamps['last']}, "
              f"the camera failed after frame {FAIL_AFTER - 1}")
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()


if __name__ == "__main__":
    driver.main(test)
