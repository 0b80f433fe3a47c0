#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

"""The main window read by the real Orca, walked by keyboard as a blind user walks it, on a
private desktop (desktop_session). Orca starts with a fresh home and its default settings, and
speaks through speech-dispatcher's dummy module to libao's null driver: nothing plays. What it
says is taken from its debug log, lines "SPEECH OUTPUT: '...'"; each step of the table below
must make it say the words (or patterns) given.

usage: orca_test.py PROGRAM
"""

import os
import re
import shutil
import subprocess
import sys
import threading
import time
import tty

import desktop_session as ds

ORCA_MODIFIER = "Insert"
# On the desktop's own link, whose other end is down: no echo is answered.
SILENT_ADDRESS = "198.18.0.99"


class SpeechLog:
    """Orca's debug log, read as Orca writes it. Orca opens the file for itself and Python
    buffers a file in blocks, which would hold back what was said until the buffer fills; a
    terminal is written line by line. So the log is the slave side of a pseudo-terminal."""

    def __init__(self):
        self._master, slave = os.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self._slave = slave
        self._lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *lines, pending = pending.split(b"\n")
            with self._lock:
                self._lines += [line.decode(errors="replace").rstrip("\r") for line in lines]

    def mark(self):
        with self._lock:
            return len(self._lines)

    def spoken(self, since=0):
        """What Orca said since the mark, utterance by utterance."""
        with self._lock:
            lines = self._lines[since:]
        said = []
        for line in lines:
            match = re.search(r"SPEECH OUTPUT: '(.*)'\s*\[?\{", line)
            if match:
                said.append(match.group(1))
        return said


def configure_speech(desktop):
    """speech-dispatcher with the dummy module only, speaking through libao's null driver, and
    nothing that could play a sound."""
    config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "speech-dispatcher")
    os.makedirs(config)
    with open(os.path.join(config, "speechd.conf"), "w") as conf:
        conf.write('AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n'
                   'AudioOutputMethod "libao"\n')
    with open(os.path.join(desktop.home, ".libao"), "w") as libao:
        libao.write("default_driver=null\n")
    # The dummy module plays a recorded message of its own with the first of these players
    # it finds, past libao: here they play nothing.
    silent = os.path.join(desktop.home, "silent-players")
    os.makedirs(silent)
    for player in ("paplay", "aplay", "play"):
        path = os.path.join(silent, player)
        with open(path, "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
    desktop.env["PATH"] = silent + os.pathsep + desktop.env["PATH"]


def running(name_pattern):
    """Command lines of the namespace's processes that match."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    command = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if re.search(name_pattern, command):
                found.append(command.strip())
    return found


def main():
    ds.isolate()
    program = sys.argv[1]
    if shutil.which("orca") is None or shutil.which("speech-dispatcher") is None:
        ds.skip_or_fail("orca or speech-dispatcher is missing (tools/install-deps test)")
    desktop = ds.Desktop()
    log = SpeechLog()
    passed, failures = [], []
    started = time.monotonic()
    try:
        configure_speech(desktop)
        desktop.start(["orca", "--debug-file", log.path], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
        if not ds.wait_until(lambda: any("Screen reader on" in s for s in log.spoken()), 60):
            raise RuntimeError("Orca did not start: %s" % log.spoken())
        # Orca speaks through speech-dispatcher, which it starts, with the dummy module alone.
        modules = ds.wait_until(lambda: running(r"speech-dispatcher-modules/sd_\w+"), 20) or []
        if not modules or [m for m in modules if "sd_dummy" not in m]:
            raise RuntimeError("speech-dispatcher's modules: %s" % modules)
        print("speech: %s" % "; ".join(running(r"speech-dispatcher") + modules))
        # No QT_LINUX_ACCESSIBILITY_ALWAYS_ON: the program's bridge starts because Orca runs.
        # Down after one failed loop: the runs to 127.0.0.1 never change state.
        desktop.start_program(program, arguments=["--alert-down", "1"])
        main_window = desktop.window(ds.TITLE)

        def focus_main():
            desktop.focus(main_window)

        def orca(key, times=1):
            def press():
                desktop.xdotool("keydown", ORCA_MODIFIER)
                desktop.xdotool("key", "--delay", "80", *([key] * times))
                desktop.xdotool("keyup", ORCA_MODIFIER)
            return press

        def keys(*names):
            return lambda: desktop.keys(*names)

        loop_value = r"Loop 1: \d+ ms, Loop 2: \d+ ms"
        summary_values = r"Max \d+ ms, Min \d+ ms, Average \d+ ms, Current \d+ ms"
        steps = [
            # what the user does, the action, what Orca must say (words or patterns)
            ("window gets focus", focus_main,
             ["Ping Internet  Tarvo", "frame", "Host", "combo box", "localhost"]),
            ("Tab: Ping", keys("Tab"), ["Ping", "push button"]),
            ("Tab: the loop arrows", keys("Tab"), ["Loops", "spin button", "1"]),
            ("Tab: the Loops edit", keys("Tab"), ["Loops", "text", "1"]),
            # Each new number is read whole (not "10" for 100), and is ready to be typed over.
            ("type 99 over it", lambda: desktop.type("99"), []),
            ("Up: 100", keys("Up"), ["100"]),
            ("Down: 99", keys("Down"), ["99"]),
            ("type 2 over it, Down: 1", lambda: (desktop.type("2"), desktop.keys("Down")), ["1"]),
            ("Tab: the log", keys("Tab"), ["Log", "text"]),
            ("Tab: the bar chart", keys("Tab"), ["Round-trip times", "chart", "No values"]),
            ("Tab: the summary chart", keys("Tab"), ["Round-trip summary", "chart", "No values"]),
            ("Tab: the host box", keys("Tab"), ["Host", "combo box", "localhost"]),
            ("where am I", keys("KP_Enter"), ["Host", "combo box", "localhost"]),
            ("read title", orca("KP_Enter"), ["Ping Internet  Tarvo"]),
            ("read status bar", orca("KP_Enter", 2), ["www.tarvo.example"]),
            ("flat review: top line", orca("KP_Home"), []),
            ("flat review: current line", keys("KP_Up"), ["Ping IP:"]),
            ("flat review: next line", keys("KP_Page_Up"), ["Host", "localhost", "Ping", "Loops"]),
            ("flat review: next line", keys("KP_Page_Up"),
             ["My local IP: " + ds.LOCAL_ADDRESSES[0]]),
            ("flat review: next line", keys("KP_Page_Up"),
             ["My Internet IP: " + ds.LOCAL_ADDRESSES[1]]),
            ("flat review off", keys("KP_Subtract"), []),
            ("host: 127.0.0.1 from the list", keys("Down"), ["127.0.0.1"]),
            ("Enter: a 2-loop run, then the question", keys("Return"), []),
            # The run's figures are spoken with the question.
            ("the question gets focus", lambda: ds.focus_question(desktop, 30),
             ["Bestätigung", "Programm beenden", r"2/2 received · 0\.0% loss · avg [\d.]+ ms",
              "Ja", "push button"]),
            ("Enter: Ja keeps the results", lambda: ds.keep_results(desktop, main_window),
             ["Ping Internet  Tarvo", "Host"]),
            ("read status bar: the run's statistics", orca("KP_Enter", 2),
             ["www.tarvo.example", r"2/2 received · 0\.0% loss · avg [\d.]+ ms"]),
            ("flat review: top line", orca("KP_Home"), []),
            ("flat review: current line", keys("KP_Up"), ["Ping IP: 127.0.0.1"]),
            ("flat review off", keys("KP_Subtract"), []),
            ("Shift+Tab: the summary chart", keys("shift+Tab"),
             ["Round-trip summary", "chart", summary_values]),
            ("Shift+Tab: the bar chart", keys("shift+Tab"),
             ["Round-trip times", "chart", loop_value]),
            ("where am I on the bar chart", keys("KP_Enter"), ["Round-trip times", loop_value]),
            ("Menu key: the chart's menu", keys("Menu"), ["Show Legend"]),
            ("Escape closes the menu", keys("Escape"), ["Round-trip times"]),
            # The log: each new line is there to read, without being announced.
            ("Shift+Tab: the log, on its last line", keys("shift+Tab"),
             ["Log", "text", "Received 32 bytes from 127.0.0.1"]),
            ("Up: the line before", keys("Up"), ["Sending 32 bytes to 127.0.0.1"]),
            # A change of state is announced wherever the focus is, and the focus stays.
            ("Tab x3: the host box", keys("Tab", "Tab", "Tab"), ["Host", "combo box"]),
            ("type an address nobody answers, Enter: the question",
             lambda: (desktop.keys("ctrl+a"), desktop.type(SILENT_ADDRESS),
                      desktop.keys("Return"), ds.focus_question(desktop, 30)),
             ["Programm beenden"]),
            ("Escape: Nein, a new run; its failed loop is spoken as an alert", keys("Escape"),
             [SILENT_ADDRESS + " is down: 1 loop failed"]),
        ]
        for what, action, expected in steps:
            mark = log.mark()
            action()

            def heard():
                said = " ".join(log.spoken(mark))
                return all(re.search(word if "\\" in word else re.escape(word), said)
                           for word in expected)
            ok = ds.wait_until(heard, 10) if expected else True
            time.sleep(0.6)  # what follows on the heels of the words belongs to this step
            said = log.spoken(mark)
            print("%-40s %s  %s" % (what, "ok  " if ok else "FAIL", " | ".join(said)))
            (passed if ok else failures).append(what)
        print("the Orca run took %.1f s" % (time.monotonic() - started))
    except Exception as error:  # report and fail, never hang
        ds.record_error(failures, error)
        print("Orca said: %s" % " | ".join(log.spoken()[-30:]))
    finally:
        desktop.close()
    ds.finish(passed, failures)


if __name__ == "__main__":
    main()
