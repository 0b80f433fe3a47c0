#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

"""Start-up time and peak memory of a desktop program's main window, under a private Xvfb.

Start-up is the time from starting the program to the X server mapping its first top-level
window, taken from the server's own MapNotify event rather than by polling. Peak memory is the
process's VmHWM once the window has been up for a moment, and for KavPing again after a run of
loops against 127.0.0.1, driven with xdotool as a user would. Each figure is the median of a
number of runs, after one warm-up run per program that fills the system's caches.
"""

import argparse
import ctypes
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The tests' desktop session starts Xvfb the same way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "accessibility"))
from desktop_session import start_xvfb  # noqa: E402

TITLE = "Ping Internet  Tarvo"
QUESTION = "Bestätigung"
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAP_NOTIFY = 19

# Places inside the main window's client area (the window is laid out in fixed pixels).
HOST_EDIT = (110, 24)
LOOPS_EDIT = (276, 53)


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class Display:
    """A private Xvfb and a connection to it that watches top-level windows being mapped."""

    def __init__(self):
        self.server, self.name = start_xvfb()

        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(ctypes.c_char_p)]
        self.connection = self.x.XOpenDisplay(self.name.encode())
        if not self.connection:
            raise RuntimeError("cannot open display " + self.name)
        root = self.x.XDefaultRootWindow(self.connection)
        self.x.XSelectInput(self.connection, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.connection, 0)
        self.fd = self.x.XConnectionNumber(self.connection)

    def window_name(self, window):
        name = ctypes.c_char_p()
        if self.x.XFetchName(self.connection, window, ctypes.byref(name)) and name.value:
            return name.value.decode("latin-1")
        return ""

    def drain(self):
        self.x.XSync(self.connection, 0)
        while self.x.XPending(self.connection):
            self.x.XNextEvent(self.connection, ctypes.byref(XEvent()))

    def wait_for_map(self, process, timeout, title=None):
        """Waits for a managed top-level window (named title, when given) to be mapped.
        Returns (monotonic time of the event, window id)."""
        deadline = time.monotonic() + timeout
        event = XEvent()
        while True:
            while self.x.XPending(self.connection):
                self.x.XNextEvent(self.connection, ctypes.byref(event))
                if event.type != MAP_NOTIFY:
                    continue
                mapped = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XMapEvent)).contents
                if mapped.override_redirect:
                    continue
                now = time.monotonic()
                if title is None or self.window_name(mapped.window) == title:
                    return now, mapped.window
            if process.poll() is not None:
                raise RuntimeError(f"the program ended ({process.returncode}) before a window showed")
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no window {title or ''} was mapped within {timeout} s")
            select.select([self.fd], [], [], min(left, 0.5))

    def close(self):
        self.server.terminate()
        self.server.wait()


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def uses_gl_driver(pid):
    """Whether a GL context was made: only then does Mesa load its driver into the process."""
    with open(f"/proc/{pid}/maps") as maps:
        return any("_dri.so" in line or "libgallium" in line or "libGLX_mesa" in line
                   for line in maps)


class Session:
    def __init__(self, display, environment):
        self.display = display
        self.environment = environment

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *map(str, arguments)], env=self.environment, check=True)

    def start(self, command, title=None):
        self.display.drain()
        started = time.monotonic()
        process = subprocess.Popen(command, env=self.environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            mapped, window = self.display.wait_for_map(process, 60, title)
        except Exception:
            process.kill()
            process.wait()
            raise
        return process, window, mapped - started

    @staticmethod
    def stop(process):
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def measure_start(self, command, title=None, settle=1.0):
        process, window, seconds = self.start(command, title)
        time.sleep(settle)  # the first paint and whatever the program does right after showing
        memory = peak_memory_kib(process.pid)
        gl = uses_gl_driver(process.pid)
        return process, window, seconds, memory, gl

    def run_loops(self, process, window, host, loops):
        """Types the host, sets the loops with the Up key, presses Enter, and answers the
        question at the end of the run with Enter ("Ja": stop, keep the results)."""
        # Without a window manager focus follows only XSetInputFocus, which windowfocus does.
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("mousemove", "--window", window, *HOST_EDIT, "click", "1")
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", 120, host)
        self.xdotool("mousemove", "--window", window, *LOOPS_EDIT, "click", "1")
        self.xdotool("key", "--delay", 40, *["Up"] * (loops - 1))
        self.xdotool("key", "Return")
        # loops + 1 loops, a second apart, then the question
        _, box = self.display.wait_for_map(process, loops * 5 + 30, QUESTION)
        self.xdotool("windowfocus", "--sync", box)
        self.xdotool("key", "Return")
        time.sleep(0.5)
        return peak_memory_kib(process.pid), uses_gl_driver(process.pid)


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="the kavping binary")
    parser.add_argument("--reference", default="gnome-nettool")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--loops", type=int, default=20)
    parser.add_argument("--host", default="127.0.0.1")
    options = parser.parse_args()

    home = tempfile.mkdtemp(prefix="kavping-bench-gui.")
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    display = Display()
    environment = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home, "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8",
        "DISPLAY": display.name, "QT_QPA_PLATFORM": "xcb",
        # Neither program gets an accessibility bus or settings daemon here.
        "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory",
    }
    session = Session(display, environment)
    program = [os.path.abspath(options.program)]
    reference = [shutil.which(options.reference) or options.reference]

    figures = {"start": [], "memory": [], "run memory": [], "ref start": [], "ref memory": []}
    gl = False
    try:
        for run in range(options.runs + 1):
            process, window, seconds, memory, gl_now = session.measure_start(program, TITLE)
            began = time.monotonic()
            try:
                run_memory, gl_after = session.run_loops(process, window, options.host,
                                                         options.loops)
            finally:
                session.stop(process)
            run_seconds = time.monotonic() - began
            gl = gl or gl_now or gl_after
            ref, _, ref_seconds, ref_memory, _ = session.measure_start(reference)
            session.stop(ref)
            if run == 0:
                continue  # warm-up
            figures["start"].append(seconds)
            figures["memory"].append(memory)
            figures["run memory"].append(run_memory)
            figures["ref start"].append(ref_seconds)
            figures["ref memory"].append(ref_memory)
            print(f"run {run}: kavping {seconds * 1000:.0f} ms, {memory / 1024:.1f} MiB, "
                  f"after {options.loops} loops ({run_seconds:.0f} s) {run_memory / 1024:.1f} MiB; "
                  f"{options.reference} {ref_seconds * 1000:.0f} ms, {ref_memory / 1024:.1f} MiB",
                  flush=True)
    finally:
        display.close()
        shutil.rmtree(home, ignore_errors=True)

    start, memory, run_memory = (median(figures[k]) for k in ("start", "memory", "run memory"))
    ref_start, ref_memory = median(figures["ref start"]), median(figures["ref memory"])
    width = max(len(options.reference), 7)
    print(f"\nmedian of {options.runs} runs under Xvfb       {'kavping':>{width}}  "
          f"{options.reference:>{width}}  ratio  target")
    print(f"start-up to window mapped (ms)     {start * 1000:>{width}.0f}  "
          f"{ref_start * 1000:>{width}.0f}  {start / ref_start:5.2f}  <= 0.60")
    print(f"peak memory after start (MiB)      {memory / 1024:>{width}.1f}  "
          f"{ref_memory / 1024:>{width}.1f}  {memory / ref_memory:5.2f}  <= 0.85")
    print(f"peak memory after {options.loops} loops (MiB)  {run_memory / 1024:>{width}.1f}  "
          f"{ref_memory / 1024:>{width}.1f}  {run_memory / ref_memory:5.2f}  <= 0.85")
    print(f"GL driver loaded into kavping: {'yes' if gl else 'no'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
