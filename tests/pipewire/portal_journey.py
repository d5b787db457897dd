#!/usr/bin/env python3
"""The real program, sandboxed, gets its camera through the camera portal: with the portal
granting access it shows the PipeWire camera the portal's connection reaches and takes a photo
of it. The program reaches no PipeWire daemon by itself (its runtime folder is empty), and the
synthetic camera is installed all along: the photo's size, which only the PipeWire camera
offers, tells which camera the program shows.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))

import driver  # noqa: E402
from driver import check, log  # noqa: E402
import camera_portal  # noqa: E402
import pipewire_fixture  # noqa: E402

PORTAL_SIZE = (320, 240)  # the synthetic camera offers no such size
MICROPHONE = 'microphone name="Синтетический микрофон" path=/dev/vistrel-synthetic/mic0\n'


def test():
    missing = pipewire_fixture.missing_tools()
    if missing:
        log("SKIP: not installed: " + ", ".join(missing))
        sys.exit(driver.SKIP)

    def journey(pw):
        pw.add_camera(camera_portal.CAMERA, "YUY2:%dx%d@30" % PORTAL_SIZE)
        camera_portal.start_standin(pw, 0)
        with open(camera_portal.DEFAULT_DEVICES, encoding="utf-8") as f:
            devices = f.read()
        desk = driver.Desk(devices)
        marker = os.path.join(desk.home, "flatpak-info")
        open(marker, "w").close()
        runtime = os.path.join(desk.home, "runtime")
        os.mkdir(runtime, 0o700)
        desk.env.update({
            "VISTREL_TEST_SANDBOX_MARKER": marker,
            "XDG_RUNTIME_DIR": runtime,
            "DBUS_SESSION_BUS_ADDRESS": pw.env["DBUS_SESSION_BUS_ADDRESS"],
        })
        desk.env.pop("PIPEWIRE_RUNTIME_DIR", None)
        desk.env.pop("PIPEWIRE_REMOTE", None)
        program = desk.start_previewing()
        try:
            photo = program.take_photo()
            size = driver.image_size(photo)
            log(f"photo {photo}: {size}")
            check(size == PORTAL_SIZE, f"the photo is {size}, not of the portal's camera ({PORTAL_SIZE})")
            check(program.terminate() == 0, "the program did not end cleanly")
        finally:
            program.kill()

    # A bus of its own: the portal's name is ours.
    pipewire_fixture.run(driver.binary_dir(), journey, driver.Failure,
                         prepare=lambda pw: pw.env.pop("DBUS_SESSION_BUS_ADDRESS", None))


if __name__ == "__main__":
    driver.main(test)
