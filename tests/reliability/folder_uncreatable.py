#!/usr/bin/env python3
"""The video and picture folders cannot be made (their parent is a regular file): record and
photo each say so once, clearly, leave no file, and the window goes back to its preview, so
the next press tries again."""
import os

import driver
from driver import check, log

DEVICES = ('camera name="Камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30\n'
           'microphone name="Микрофон" path=/dev/vistrel-synthetic/mic0\n')


def test():
    probe_desk = driver.Desk(DEVICES)
    blocker = os.path.join(probe_desk.home, "not-a-folder")
    desk = driver.Desk(DEVICES, videos=os.path.join(blocker, "Videos"), pictures=os.path.join(blocker, "Pictures"))
    with open(blocker, "w") as f:
        f.write("a file where the folders should go\n")
    program = desk.start_previewing()
    try:
        for attempt in range(2):
            for button, what in (("record", "recording"), ("photo", "photo")):
                mark = program.mark()
                program.click(button)
                notice = program.wait_event("notice", 5, mark)
                check(notice, f"no message for a {what} whose folder cannot be made")
                log(f"{what}: {notice['text']}")
                check("Не удалось создать файл в папке" in notice["text"] and blocker in notice["text"],
                      "the message does not name the folder")
                check(len(program.notices()) == 1, "expected exactly one message box")
                program.dismiss_notices()
                check(program.ping() is not None, "the window stopped answering")
                # Back to the preview: the next press of record starts again instead of stopping.
                check(not program.wait_event("recording-started", 0.3, mark, lambda e: e["result"] == 0),
                      "a recording was started")
        check(open(blocker).read().startswith("a file where"), "the blocking file was changed")
        leftovers = [os.path.join(r, n) for r, _, names in os.walk(desk.home) for n in names
                     if n.endswith((".avi", ".jpg"))]
        check(not leftovers, f"files were left: {leftovers}")
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()


if __name__ == "__main__":
    driver.main(test)
