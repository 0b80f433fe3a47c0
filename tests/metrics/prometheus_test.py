#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

"""A run in the lab (tests/lab/lab) read as other programs read it: a real Prometheus server
scraping the program's /metrics every second, and the run's JSON Lines on the program's standard
output, parsed with Python's json as they come. Between loops the test turns the router's route
to the host, so that one run has replies, time-outs (a blackhole route) and a router's error
(an unreachable route), then replies again. The program serves on until a scrape that began after
its last loop; then Prometheus's HTTP API is asked for the counters and the histogram, which must
match the run's CSV, and so must every JSON line. Last, a reader of the JSON Lines that goes away
does not end the program or its run.

usage: prometheus_test.py PROGRAM   (inside tests/lab/lab, with --dns peer.lab.test=198.18.1.2)
"""

import csv
import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import prometheus_server  # noqa: E402

HOST = "peer.lab.test"
# What the router does with the host's address for each stretch of loops, in order: its own
# route (replies), a blackhole (time-outs), an unreachable route (its "host unreachable").
PHASES = [(None, 3), ("blackhole", 2), ("unreachable", 2), (None, 3)]
LOOPS = sum(count for _, count in PHASES)


def skip_or_fail(reason):
    print("skipped: " + reason)
    sys.exit(1 if os.environ.get("CI") == "true" else 77)


def route(kind):
    """The router's route to the host: kind (blackhole, unreachable) or its own link's."""
    address = os.environ["LAB_HOST"] + "/32"
    command = ["ip", "netns", "exec", os.environ["LAB_ROUTER_NS"], "ip", "route"]
    if kind is None:
        subprocess.run(command + ["del", address], stderr=subprocess.DEVNULL)
    else:
        subprocess.run(command + ["replace", kind, address], check=True)


class Program:
    """kavping with its standard output read line by line on a thread of its own."""

    def __init__(self, program, arguments, folder, follow=True):
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                           XDG_CONFIG_HOME=os.path.join(folder, "config"),
                           XDG_DATA_HOME=os.path.join(folder, "data"),
                           XDG_RUNTIME_DIR=folder,
                           DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-bus"))
        self.errors = open(os.path.join(folder, "program.log"), "w+")
        self.process = subprocess.Popen([program] + arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=self.errors,
                                        env=environment)
        self.lines = queue.Queue()
        if follow:
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def next_line(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError("no line from the program within %d s: %s" % (timeout, self.log()))

    def log(self):
        self.errors.seek(0)
        return self.errors.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.errors.close()


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as data:
        return list(csv.DictReader(data))


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise RuntimeError("%s: not within %d s" % (what, seconds))


def check(failures, what, seen, expected):
    ok = seen == expected
    shown = ("%r" % (seen,))[:100] if ok else "%r, expected %r" % (seen, expected)
    print("%-60s %s  %s" % (what, "ok  " if ok else "FAIL", shown))
    if not ok:
        failures.append(what)


def float_or_none(text):
    return float(text) if text != "" else None


def int_or_none(text):
    return int(text) if text != "" else None


def down_and_up(outcomes, down_after, up_after):
    """The changes of state the down rule gives the loops: (state, previous, loop)."""
    changes, state, in_row = [], "up", 0
    for loop, outcome in enumerate(outcomes, 1):
        breaks_row = (outcome == "reply") == (state == "up")
        in_row = 0 if breaks_row else in_row + 1
        if in_row == (down_after if state == "up" else up_after):
            changes.append(("down" if state == "up" else "up", state, loop))
            state, in_row = changes[-1][0], 0
    return changes


def prometheus_run(program, folder, failures):
    port = prometheus_server.free_port()
    target = "127.0.0.1:%d" % port
    run_csv = os.path.join(folder, "run.csv")
    with prometheus_server.PrometheusServer([target]) as prometheus:
        kavping = Program(program, [HOST, "--loops", str(LOOPS - 1), "--start",
                                    "--export-csv", run_csv, "--jsonl", "-",
                                    "--metrics-listen", target,
                                    "--alert-down", "2", "--alert-up", "2"], folder)
        try:
            objects = []
            loops_seen = 0
            phase, left = 0, PHASES[0][1]
            while loops_seen < LOOPS:
                line = kavping.next_line(60)
                if line is None:
                    raise RuntimeError("the program ended: %s" % kavping.log())
                objects.append(json.loads(line))
                if objects[-1]["type"] != "loop":
                    continue
                loops_seen += 1
                left -= 1
                # The next loop starts a second after this one's line: the router turns now.
                if left == 0 and phase + 1 < len(PHASES):
                    phase += 1
                    left = PHASES[phase][1]
                    route(PHASES[phase][0])
            # Its last loop's state, if it changed, follows the loop's line.
            wait_for(lambda: os.path.exists(run_csv), 30, "the run's CSV")
            while True:
                try:
                    line = kavping.lines.get(timeout=1)
                except queue.Empty:
                    break
                if line:
                    objects.append(json.loads(line))
            last_loop_ended = time.time()
            prometheus.wait_for_scrape(target, after=last_loop_ended)
            check(failures, "the program still serves after its last loop",
                  kavping.process.poll(), None)

            rows = read_csv(run_csv)
            check(failures, "the CSV has every loop", len(rows), LOOPS)
            outcomes = [row["outcome"] for row in rows]
            router_error = "Destination host unreachable from " + os.environ["LAB_ROUTER"]
            check(failures, "the run has replies, time-outs and a router's error",
                  {"reply", "Request timed out", router_error} <= set(outcomes), True)

            # JSON Lines: every loop as the CSV has it, typed.
            loops = [o for o in objects if o["type"] == "loop"]
            expected = [{
                "type": "loop", "loop": int(row["loop"]), "time": row["time"],
                "host": row["host"], "address": row["address"] or None,
                "outcome": row["outcome"], "rtt_ms": int_or_none(row["rtt_ms"]),
                "rtt_precise_ms": float_or_none(row["rtt_precise_ms"]),
                "ttl": int_or_none(row["ttl"]), "bytes": int_or_none(row["bytes"]),
            } for row in rows]
            for seen in loops:  # three decimals in the CSV
                if seen["rtt_precise_ms"] is not None:
                    seen["rtt_precise_ms"] = round(seen["rtt_precise_ms"], 3)
            check(failures, "JSON Lines: each loop as the CSV has it", loops, expected)
            states = [(o["state"], o["previous"], o["loop"]) for o in objects
                      if o["type"] == "state"]
            check(failures, "JSON Lines: down at 2 failures in a row, up at 2 replies",
                  states, down_and_up(outcomes, 2, 2))
            check(failures, "the run went down and up again", len(states), 2)

            # Prometheus: the counters and the histogram as the CSV counts them.
            def value(expression):
                found = prometheus.query(expression)
                return found[0][1] if len(found) == 1 else found

            label = '{host="%s"}' % HOST
            replies = [float(row["rtt_precise_ms"]) / 1000 for row in rows
                       if row["outcome"] == "reply"]
            failed = {}
            for outcome in outcomes:
                if outcome != "reply":
                    failed[outcome] = failed.get(outcome, 0) + 1
            check(failures, "echoes sent", value("kavping_echoes_sent_total" + label), LOOPS)
            check(failures, "replies", value("kavping_replies_total" + label), len(replies))
            check(failures, "failures by outcome",
                  {sample[0]["outcome"]: sample[1] for sample in
                   prometheus.query("kavping_failures_total" + label)}, failed)
            check(failures, "the histogram's count",
                  value("kavping_round_trip_seconds_count" + label), len(replies))
            check(failures, "the histogram's sum, to the microsecond",
                  round(value("kavping_round_trip_seconds_sum" + label), 6),
                  round(sum(replies), 6))
            for bound in ("0.0005", "0.002", "+Inf"):
                limit = float("inf") if bound == "+Inf" else float(bound)
                check(failures, "the bucket le=%s" % bound,
                      value('kavping_round_trip_seconds_bucket{host="%s",le="%s"}'
                            % (HOST, bound)),
                      len([r for r in replies if r <= limit]))
            check(failures, "the state at the end: up",
                  value("kavping_alert_state" + label), 0)
            check(failures, "the state went down while it was scraped",
                  value("max_over_time(kavping_alert_state%s[10m])" % label), 3)
        finally:
            kavping.stop()
            route(None)
            print("Prometheus said: %s" % prometheus.logged()[-2000:])


def reader_goes_away(program, folder, failures):
    """jq ended, a closed pipe: the program writes no more JSON, and pings on."""
    run_csv = os.path.join(folder, "gone.csv")
    kavping = Program(program, [HOST, "--loops", "2", "--start", "--export-csv", run_csv,
                                "--jsonl", "-"], folder, follow=False)
    try:
        first = json.loads(kavping.process.stdout.readline())
        check(failures, "the first line before the reader goes", first["loop"], 1)
        kavping.process.stdout.close()
        wait_for(lambda: os.path.exists(run_csv), 30, "the run's CSV after the reader went")
        check(failures, "the run went on to its end", len(read_csv(run_csv)), 3)
        check(failures, "the program still runs", kavping.process.poll(), None)
    finally:
        if kavping.process.poll() is None:
            kavping.process.send_signal(signal.SIGTERM)
            kavping.process.wait(10)
        kavping.errors.close()


def main():
    if "LAB_ROUTER_NS" not in os.environ:
        skip_or_fail("run this inside tests/lab/lab")
    if not os.access(prometheus_server.PROMETHEUS, os.X_OK):
        skip_or_fail("prometheus is missing (tools/install-deps test)")
    failures = []
    folder = tempfile.mkdtemp(prefix="kavping-prometheus-test-")
    started = time.monotonic()
    try:
        prometheus_run(sys.argv[1], folder, failures)
        reader_goes_away(sys.argv[1], folder, failures)
    except Exception as error:  # report and fail, never hang
        failures.append("error: %s" % error)
        print("error: %s" % error)
    finally:
        subprocess.run(["rm", "-rf", folder])
    print("took %.1f s" % (time.monotonic() - started))
    print("%d failed" % len(failures) if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
