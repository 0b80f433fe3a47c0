#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

"""The main window as a screen reader reads it: through the AT-SPI tree of the running program,
after a run of 3 loops to 127.0.0.1 driven by keyboard, on a private desktop (desktop_session).

usage: atspi_test.py PROGRAM
"""

import re
import sys
import time

import desktop_session as ds


def describe(accessible):
    """What AT-SPI tells of an object: role, name, description, text, value and label."""
    from gi.repository import Atspi
    entry = {"role": accessible.get_role_name(), "name": accessible.get_name() or "",
             "description": accessible.get_description() or "", "text": None, "value": None,
             "labelled by": None, "object": accessible}
    interfaces = accessible.get_interfaces()
    if "Text" in interfaces:
        entry["text"] = Atspi.Text.get_text(accessible, 0, -1)
    if "Value" in interfaces:
        entry["value"] = Atspi.Value.get_current_value(accessible)
    for relation in accessible.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            entry["labelled by"] = relation.get_target(0).get_name()
    return entry


def tree(accessible, depth=0):
    entries = [dict(describe(accessible), depth=depth)]
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            entries += tree(child, depth + 1)
    return entries


def application(name):
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == name:
            return app
    return None


class Events:
    """Name and description changes, as a screen reader is told of them."""

    def __init__(self):
        from gi.repository import Atspi
        self.seen = []
        self.listener = Atspi.EventListener.new(self._take)
        for kind in ("object:property-change:accessible-name",
                     "object:property-change:accessible-description",
                     "object:property-change:accessible-value"):
            self.listener.register(kind)

    def _take(self, event):
        try:
            self.seen.append((event.type, event.source.get_role_name(),
                              event.source.get_name() or "", event.source.get_description() or ""))
        except Exception:  # the object may be gone already
            pass

    @staticmethod
    def pump(seconds):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            time.sleep(0.02)


def main():
    ds.isolate()
    program = sys.argv[1]
    desktop = ds.Desktop()
    failures = []
    passed = []
    app = None
    try:
        started = time.monotonic()
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401  (after the bus is up)
        # Without a screen reader running, Qt's bridge waits to be asked for; this says so.
        desktop.start_program(program, env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        desktop.window(ds.TITLE)
        app = ds.wait_until(lambda: application("kavping"), 20)
        if app is None:
            raise RuntimeError("the program is not on the accessibility bus")
        events = Events()
        Events.pump(0.5)
        at_start = tree(app)
        question = []
        ds.run_loops(desktop, 1,  # Loops 2: three loops
                     at_question=lambda: question.extend(
                         e for e in tree(app) if e["role"] in ("alert", "dialog")))
        Events.pump(1.5)
        after_run = tree(app)

        def find(entries, role, name=None, labelled_by=None):
            for entry in entries:
                if entry["role"] == role and (name is None or entry["name"] == name) and (
                        labelled_by is None or entry["labelled by"] == labelled_by):
                    return entry
            return None

        def check(what, condition, seen):
            print("%-34s %s   %s" % (what, "ok  " if condition else "FAIL", seen))
            (passed if condition else failures).append(what)

        # The window: a frame named by its title, and the only frame in the program.
        frames = [e for e in after_run if e["role"] == "frame"]
        check("window role and name", [e["name"] for e in frames] == ["Ping Internet  Tarvo"],
              [(e["role"], e["name"]) for e in frames])

        # Each value label reads as its value, labelled by its caption; at start too.
        local, internet = ds.LOCAL_ADDRESSES
        for caption, before, after in (("Ping IP:", "", "127.0.0.1"),
                                       ("My local IP:", local, local),
                                       ("My Internet IP:", internet, internet)):
            for moment, entries, value in (("at start", at_start, before),
                                           ("after the run", after_run, after)):
                label = find(entries, "label", labelled_by=caption)
                seen = label and (label["name"], label["labelled by"])
                shown = label and (label["name"] == value or (value == "" and label["name"] in (
                    "", caption)))
                check("%s %s" % (caption, moment), bool(shown), seen)
        # The resolved name of an address is the address.
        resolved = [e for e in after_run if e["role"] == "label" and e["description"]]
        check("resolved name", [(e["name"], e["description"]) for e in resolved] == [
            ("127.0.0.1", "Resolved host name")],
              [(e["name"], e["description"]) for e in resolved])

        # The maker's address, then the run's statistics: named so, the figures as its text
        # and the whole table as its description.
        status = find(after_run, "status bar")
        status_items = status and [(e["role"], e["name"], e["text"], e["description"])
                                   for e in tree(status["object"])[1:]
                                   if e["role"] in ("label", "paragraph")]
        check("status bar", bool(status_items) and len(status_items) == 2 and
              status_items[0][:2] == ("label", "www.tarvo.example") and
              status_items[1][:2] == ("paragraph", "Statistics") and
              re.match(r"3/3 received · 0\.0% loss · avg [\d.]+ ms · mdev [\d.]+ ms$",
                       status_items[1][2] or "") and
              re.match(r"Loops: 3\nSent: 3\nReceived: 3\nLost: 0 \(0\.0%\)\nMin: ",
                       status_items[1][3]),
              status and (status["name"], status_items))

        # The question reads as written, and describes the run by its figures.
        check("question", len(question) == 1 and question[0]["name"] == "Bestätigung" and
              re.match(r"3/3 received · 0\.0% loss · avg [\d.]+ ms · mdev [\d.]+ ms$",
                       question[0]["description"]),
              [(e["role"], e["name"], e["description"]) for e in question])

        edit = find(after_run, "text", name="Loops")
        check("loops edit", edit is not None and edit["text"] == "2",
              edit and (edit["role"], edit["name"], edit["text"]))
        arrows = find(after_run, "spin button", name="Loops")
        check("loops arrows", arrows is not None and arrows["value"] == 2,
              arrows and (arrows["role"], arrows["name"], arrows["value"]))

        # One bar a loop, as the log counts them: "Loop: N".
        log = find(after_run, "text", name="Log")
        loops = len(re.findall(r"^Loop: \d+$", (log and log["text"]) or "", re.M))
        bars = find(after_run, "chart", name="Round-trip times")
        bar_text = bars and bars["description"]
        times = [int(t) for t in re.findall(r"Loop \d+: (\d+) ms", bar_text or "")]
        check("bar chart values", loops == 3 and bar_text == ", ".join(
            "Loop %d: %d ms" % (n + 1, t) for n, t in enumerate(times)) and len(times) == loops,
              (loops, bar_text))
        summary = find(after_run, "chart", name="Round-trip summary")
        summary_text = summary and summary["description"]
        expected = None
        if times:
            expected = "Max %d ms, Min %d ms, Average %d ms, Current %d ms" % (
                max(times), min(times), round(sum(times) / len(times)), times[-1])
        check("summary chart values", summary_text == expected, summary_text)

        # What a screen reader is told as the values change.
        told = [(kind.rsplit(":", 1)[1], role, name, description)
                for kind, role, name, description in events.seen]
        check("Ping IP: change announced",
              any(t[1] == "label" and t[2] == "127.0.0.1" and t[0] == "accessible-name"
                  for t in told), [t for t in told if t[1] == "label"])
        check("bar chart change announced",
              any(t[1] == "chart" and t[2] == "Round-trip times" and t[3] == bar_text
                  for t in told), [t for t in told if t[2] == "Round-trip times"][-1:])
        # The summary is rebuilt point by point after each reply; a reader hears the result
        # once, not four steps of it.
        summary_told = [t for t in told if t[2] == "Round-trip summary"]
        check("summary announced once a reply",
              0 < len(summary_told) <= loops and summary_told[-1][3] == summary_text,
              summary_told)
        check("loops change announced",
              any(t[1] == "spin button" and t[0] == "accessible-value" for t in told),
              [t for t in told if t[1] == "spin button"][-1:])
        print("the AT-SPI run took %.1f s" % (time.monotonic() - started))
    except Exception as error:  # report and fail, never hang
        ds.record_error(failures, error)
        if app is not None:
            for entry in tree(app):
                if entry["role"] in ("text", "combo box"):
                    print("%s %r: %r" % (entry["role"], entry["name"], entry["text"]))
        try:
            print(desktop.program_log())
        except OSError:
            pass
    finally:
        desktop.close()
    ds.finish(passed, failures)


if __name__ == "__main__":
    main()
