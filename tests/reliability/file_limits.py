#!/usr/bin/env python3
"""A recording runs into a limit of the system: the process's file size limit (ulimit -f),
then a small file system that fills up. Each time the recording ends with one clear message,
the program lives on, and the file is one a player can trust, with the frames written so far."""
import os
import shutil
import subprocess
import tempfile

import driver
from driver import check, log

DEVICES = ('camera name="Камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30\n'
           'microphone name="Микрофон" path=/dev/vistrel-synthetic/mic0\n')
SIZE_LIMIT = 12 * 1024 * 1024   # about 0.6 s of 640 x 480 YUY2


def check_cut_file(path, ended, limit=None):
    """A file cut short by a failed write is one a player can trust: its header and index
    name exactly the frames in it, the reported count is theirs, and its sound lasts as long as
    its picture."""
    size = os.path.getsize(path)
    facts = driver.describe_avi(path)
    check(facts and facts["video"], f"ffprobe cannot read {path}")
    stamps = facts["stamps"]
    video = facts["video"]["duration"]
    sound = facts.get("audio_seconds", 0.0)
    log(f"{os.path.basename(path)}: {size} bytes, {facts['video']['frames']} frames "
        f"({video:.2f} s, sound {sound:.2f} s), stamps {stamps['first']}..{stamps['last']}, {stamps['breaks']} breaks; "
        f"header {facts['header_frames']} frames, index {facts['index_places']} places with {facts['index_frames']} "
        f"frames; reported {ended['written']} written")
    check(facts["video"]["frames"] > 0, "the file holds no frame")
    check(stamps["breaks"] == 0 and stamps["unreadable"] == 0, "frames in the file are damaged")
    check(facts["index_places"] > 0, "the file has no index")
    check(facts["header_frames"] == facts["index_places"], "the header counts other frames than the index names")
    check(facts["index_frames"] == stamps["count"], "the index names other frames than the file holds")
    check(ended["written"] == stamps["count"], "the reported count is not the frames in the file")
    check(facts["audio"] and abs(video - sound) <= 1 / 30 + 0.001, "picture and sound are not equally long")
    if limit:
        check(size <= limit, "the file is larger than the limit")


def ended_with_message(program, mark, reasons):
    notice = program.wait_event("notice", 15, mark)
    check(notice, "the user was not told the recording ended")
    log(f"message: {notice['text']}")
    check(any(r in notice["text"] for r in reasons), "the message does not say why")
    program.dismiss_notices()
    check(program.alive(), "the program ended")
    check(program.ping() is not None, "the window stopped answering")


def size_limit():
    desk = driver.Desk(DEVICES)
    program = desk.start_previewing(file_size_limit=SIZE_LIMIT)
    try:
        mark = program.mark()
        path = program.start_recording()
        ended = program.wait_event("recording-finished", 15, mark)
        check(ended, "the recording did not end at the size limit")
        check(ended["result"] < 0, "a recording cut by the size limit was reported complete")
        ended_with_message(program, mark, ["файл не удалось записать"])
        check_cut_file(path, ended, SIZE_LIMIT)
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        program.kill()


def full_disk():
    mount_point = tempfile.mkdtemp(prefix="vistrel-small-disk-")
    # Room for the 100 MiB the program wants free before it records, and little more.
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=112m", "tmpfs", mount_point],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        os.rmdir(mount_point)
        log(f"SKIP the full disk: cannot mount a small tmpfs here ({mounted.stderr.strip()})")
        return False
    program = None
    try:
        desk = driver.Desk(DEVICES.replace("640x480", "1280x720"), videos=os.path.join(mount_point, "Videos"))
        program = desk.start_previewing()
        mark = program.mark()
        path = program.start_recording()
        check(driver.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10),
              "no frame of the recording reached the disk")
        # Something else takes the disk's room away: only a few frames still fit.
        stat = os.statvfs(mount_point)
        with open(os.path.join(mount_point, "filler"), "wb") as filler:
            filler.truncate(0)
            try:
                filler.write(b"\0" * max(0, stat.f_bavail * stat.f_frsize - 4 * 1024 * 1024))
            except OSError:
                pass
        ended = program.wait_event("recording-finished", 15, mark)
        check(ended, "the recording did not end on the full disk")
        # Either the writer meets the full disk or the free-space watch stops it first.
        ended_with_message(program, mark, ["на диске закончилось место", "Недостаточно свободного пространства"])
        os.remove(os.path.join(mount_point, "filler"))
        check_cut_file(path, ended)
        check(program.terminate() == 0, "the program did not end cleanly")
    finally:
        if program:
            program.kill()
        subprocess.run(["umount", "-l", mount_point])
        shutil.rmtree(mount_point, ignore_errors=True)
    return True


def test():
    size_limit()
    full_disk()


if __name__ == "__main__":
    driver.main(test)
