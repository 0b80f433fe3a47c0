#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

"""The program on screens of ordinary and double density, as the desktop tells it (Xft.dpi, which
Qt on X11 takes for the screen's scale): the window's device size scales with the density, since
its written places are logical pixels, but never past the screen. On a private desktop
(desktop_session).

usage: screen_density_test.py PROGRAM
"""

import re
import subprocess
import sys

import desktop_session as ds

# Xft.dpi, the screen, and the window's size in device pixels that follows (510x509 logical, at
# most the screen: there is no window manager's frame here).
ROWS = [(96, "1280x1024", (510, 509)), (192, "1280x1024", (1020, 1018)),
        (192, "1280x960", (1020, 960))]


def main():
    ds.isolate()
    program = sys.argv[1]
    passed, failures = [], []
    for dpi, screen, expected in ROWS:
        desktop = ds.Desktop(screen)
        try:
            subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                            "RESOURCE_MANAGER", "Xft.dpi:\t%d\n" % dpi], env=desktop.env,
                           check=True)
            desktop.start_program(program)
            window = desktop.window(ds.TITLE)
            geometry = desktop.xdotool("getwindowgeometry", window)
            size = tuple(int(n) for n in re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
        except Exception as error:  # report and fail, never hang
            size = "error: %s" % error
        finally:
            desktop.close()
        ok = size == expected
        print("Xft.dpi %3d on %s: window %s device pixels, expected %s   %s" % (
            dpi, screen, size, expected, "ok" if ok else "FAIL"))
        (passed if ok else failures).append((dpi, screen))
    ds.finish(passed, failures)


if __name__ == "__main__":
    main()
