#!/usr/bin/env python3
"""300 presses and key strokes in a seeded random order on record, photo, the menus and
their rows, the settings panel's sliders, the About window and the close button, with the
pointer moving in between. The program must never crash or hang (it answers a _NET_WM_PING
within a second after every step), a close ends it with status 0 and it is started again,
every recording and photo left behind is valid, and no file is ever overwritten.

VISTREL_RANDOM_SEED picks another order; VISTREL_RANDOM_STEPS another length."""
import os
import random
import time

import driver
from driver import check, log

DEVICES = ('camera name="Камера один" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30,YUY2:320x240@30\n'
           'camera name="Камера два" path=/dev/vistrel-synthetic/cam1 formats=YUY2:320x240@30\n'
           'microphone name="Микрофон один" path=/dev/vistrel-synthetic/mic0\n'
           'microphone name="Микрофон два" path=/dev/vistrel-synthetic/mic1 freq=880\n')

# What a step does, and how often.
ACTIONS = {
    "record": 12, "photo": 12, "camera": 6, "resolution": 6, "sound": 6, "settings": 8, "about": 2,
    "popup": 20, "drag": 6, "double": 5, "key": 8, "close": 1,
}
KEYS = ["space", "Tab", "Left", "Right", "Up", "Down", "a", "F1", "BackSpace", "Delete", "Home"] * 8 + ["Escape", "Return"]
CLOSING = ("Escape", "Return")


def test():
    seed = int(os.environ.get("VISTREL_RANDOM_SEED", "1212"))
    steps = int(os.environ.get("VISTREL_RANDOM_STEPS", "300"))
    rng = random.Random(seed)
    desk = driver.Desk(DEVICES)
    watch = driver.FileWatch(desk.videos, desk.pictures)
    program = desk.start()
    counts = {name: 0 for name in ACTIONS}
    starts = 1
    notices = 0
    told_by_this_run = 0
    slowest = 0
    history = []
    try:
        for step in range(steps):
            x, y, w, h = program.update_geometry()
            for _ in range(rng.randint(1, 2)):
                program.move(rng.randint(x - 40, x + w + 40), rng.randint(y - 40, y + h + 40))
            action = rng.choices(list(ACTIONS), weights=list(ACTIONS.values()))[0]
            counts[action] += 1
            detail = action
            buttons = program.buttons()
            presses = len(program.pressed)
            if action in buttons:
                program.click(action, settle=0.05)
            elif action == "popup":
                popups = program.popups()
                if popups:
                    _, px, py, pw, ph = rng.choice(popups)
                    start = (px + rng.randint(2, pw - 3), py + rng.randint(2, ph - 3))
                    if rng.random() < 0.5:
                        program.click_at(*start, settle=0.05)
                    else:   # a slider pulled sideways
                        program.drag(*start, rng.randint(-150, 150), 0)
                else:
                    program.click_at(x + rng.randint(20, w - 20), y + rng.randint(20, h - 20), settle=0.05)
            elif action == "drag":
                program.drag(x + rng.randint(40, w - 40), y + rng.randint(60, h - 80),
                             rng.randint(-60, 60), rng.randint(-60, 60))
            elif action == "double":
                name = rng.choice(list(buttons))
                detail = f"double {name}"
                program.click_at(*buttons[name], settle=0.05, repeat=2)
            elif action == "key":
                detail = rng.choice(KEYS)
                program.key(detail)
            closing = detail in CLOSING or program.pressed_close(presses)
            history.append(detail)

            time.sleep(rng.choice([0.02, 0.05, 0.2]))  # the random pace between a person's inputs
            if not program.alive() or (closing and program.wait_exit(2) is not None):
                status = program.wait_exit(10)
                check(status == 0, f"step {step} ({detail}): the program ended with status {status}")
                check(closing, f"step {step} ({detail}): the program ended by itself; "
                               f"the steps before: {history[-8:]}")
                watch.look()
                program = desk.start()
                starts += 1
                told_by_this_run = 0
                continue
            answer = program.ping(1000)
            check(answer is not None, f"step {step} ({detail}): no answer to a ping within 1 s")
            slowest = max(slowest, answer)
            told = len(program.notices_told())
            if told > told_by_this_run:
                notices += told - told_by_this_run
                told_by_this_run = told
                program.dismiss_notices()
            # A recording's file is made at the press, before its start is reported: every
            # recording this run has not finished yet may still grow.
            finished = program.finished_recordings()
            growing = [path for path in watch.files(".avi") if path not in finished]
            watch.look(growing=growing)
        check(program.terminate() == 0, "the program did not end cleanly at the end")
        watch.look()
    finally:
        program.kill()

    log(f"seed {seed}: {steps} steps {counts}; {starts} starts, {notices} messages, slowest ping {slowest} ms")
    videos = watch.files(".avi")
    photos = watch.files(".jpg")
    log(f"{len(videos)} recordings, {len(photos)} photos left behind")
    problems = []
    for path in videos:
        facts = driver.describe_avi(path)
        if not facts or not facts["video"] or facts["video"]["frames"] < 1:
            problems.append(f"{path}: not a readable recording")
        elif facts["stamps"]["breaks"] or facts["stamps"]["unreadable"]:
            problems.append(f"{path}: frames missing or damaged {facts['stamps']}")
    for path in photos:
        if not driver.image_size(path):
            problems.append(f"{path}: not a readable picture")
    check(not problems, "\n".join(problems))


if __name__ == "__main__":
    driver.main(test)
