"""Reads a recording of the flash-and-beep devices (a picture white for the first 100 ms of every
second, a 1 kHz beep over the same 100 ms and a quiet tone between; see
capture/testdevices/FlashAndBeep.h) and measures every flash against its beep, as a viewer
would see and hear them: frames and samples are placed by where they sit in the file, not by
any timestamp. Also finds the holes in a tone that should play throughout.

Only the standard library and ffmpeg.
"""

import array
import subprocess

RATE = 48000
FLASH = 0.1           # seconds a flash and a beep last
BEEP_LOUDNESS = 3000  # a sample louder than this is the beep (the tone peaks near 16000)


def _decode(args, timeout=300):
    result = subprocess.run(["ffmpeg", "-v", "error", *args, "-"], capture_output=True, timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"ffmpeg failed: {result.stderr.decode(errors='replace')}")
    return result.stdout


def silent_blocks(samples, skip=5):
    """The 100 ms blocks of `samples` (after the first `skip`) in which nothing is louder than a
    whisper: where a tone played throughout, each is sound that was lost."""
    block = RATE // 10
    return [i for i in range(skip, len(samples) // block)
            if max(abs(x) for x in samples[i * block:(i + 1) * block]) < 100]


def frame_brightness(path):
    """The mean brightness (0..255) of every picture in the file, in file order, below the band
    that carries the frame number."""
    raw = _decode(["-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                   "-vf", "crop=iw:ih*3/4:0:ih/4,scale=16:12", "-pix_fmt", "gray", "-f", "rawvideo"])
    size = 16 * 12
    return [sum(raw[i:i + size]) / size for i in range(0, len(raw) - size + 1, size)]


def sound_samples(path):
    """The first sound stream as 48 kHz mono samples."""
    samples = array.array("h")
    samples.frombytes(_decode(["-i", path, "-map", "0:a:0", "-ac", "1", "-ar", str(RATE), "-f", "s16le"]))
    return samples


def flash_onsets(brightness, fps):
    """Where each flash began, in seconds from the file's start: a run of white frames k..m
    began after frame k-1 and at or before frame k, and ended 100 ms later, after frame m and
    at or before frame m+1; the middle of what both allow."""
    onsets = []
    frame = 1.0 / fps
    k = 0
    while k < len(brightness):
        if brightness[k] < 128:
            k += 1
            continue
        m = k
        while m + 1 < len(brightness) and brightness[m + 1] >= 128:
            m += 1
        if k > 0 and m + 1 < len(brightness):   # a flash cut by the start or the end says less
            earliest = max((k - 1) * frame, m * frame - FLASH)
            latest = min(k * frame, (m + 1) * frame - FLASH)
            onsets.append((earliest + latest) / 2 if earliest <= latest else k * frame)
        k = m + 1
    return onsets


def beep_onsets(samples):
    """Where each beep began, in seconds from the file's start."""
    onsets = []
    i = 0
    gap = int(RATE * FLASH * 3)   # beeps are a second apart; a beep's own zero crossings are not gaps
    last_loud = -gap
    for i, value in enumerate(samples):
        if abs(value) > BEEP_LOUDNESS:
            if i - last_loud >= gap:
                onsets.append(i / RATE)
            last_loud = i
    return onsets


def measure(path, fps):
    """(offsets, flashes, beeps, silent): for every flash the offset in ms of the nearest beep
    within 0.4 s (positive: the sound comes late), the counts of flashes and beeps found, and the
    silent 100 ms blocks after the first half second."""
    flashes = flash_onsets(frame_brightness(path), fps)
    samples = sound_samples(path)
    beeps = beep_onsets(samples)
    offsets = []
    for flash in flashes:
        near = [b for b in beeps if abs(b - flash) < 0.4]
        if near:
            offsets.append(round(1000 * (min(near, key=lambda b: abs(b - flash)) - flash), 1))
    return offsets, len(flashes), len(beeps), silent_blocks(samples)


def check_lip_sync(path, fps, seconds, what, check, log):
    """Measures a flash-and-beep recording of `seconds`, prints the figures and checks them:
    every flash met by its beep within 40 ms, and the tone between unbroken."""
    offsets, flashes, beeps, silent = measure(path, fps)
    log(f"lip sync, {what}: {flashes} flashes, {beeps} beeps; sound against picture (ms): {offsets}; "
        f"silent 100 ms blocks: {silent}")
    check(flashes >= seconds - 2, f"only {flashes} flashes in {seconds} s of picture")
    check(len(offsets) == flashes, f"{flashes - len(offsets)} flashes without their beep")
    check(all(abs(o) <= 40 for o in offsets), "sound and picture more than 40 ms apart")
    check(not silent, "the sound has holes")
