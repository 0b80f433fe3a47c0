# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

"""A real Prometheus server for tests: Debian's /usr/bin/prometheus on loopback, with a
configuration and a data folder of its own in a temporary folder, scraping the targets it is
given every second, asked through its HTTP API, and removed with everything it wrote when the
test ends (also on failure: use it as a context manager).

    with PrometheusServer(["127.0.0.1:9101"]) as prometheus:
        prometheus.wait_for_scrape("127.0.0.1:9101", after=time.time())
        prometheus.query('kavping_echoes_sent_total{host="peer.lab.test"}')  # -> [(labels, value)]

The service the package installs is never used: the test runs the binary itself.
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

PROMETHEUS = "/usr/bin/prometheus"


def free_port():
    """A port on 127.0.0.1 that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PrometheusServer:
    def __init__(self, targets, job="kavping", scrape_interval="1s", start_timeout=60):
        if not os.access(PROMETHEUS, os.X_OK):
            raise RuntimeError("%s is missing (tools/install-deps test)" % PROMETHEUS)
        self.job = job
        self.folder = tempfile.mkdtemp(prefix="kavping-prometheus-")
        self.port = free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        config = os.path.join(self.folder, "prometheus.yml")
        with open(config, "w") as out:
            out.write("global:\n  scrape_interval: %s\n  scrape_timeout: %s\n"
                      "scrape_configs:\n  - job_name: %s\n    static_configs:\n"
                      "      - targets: [%s]\n"
                      % (scrape_interval, scrape_interval, job,
                         ", ".join('"%s"' % target for target in targets)))
        self.log = open(os.path.join(self.folder, "prometheus.log"), "w+")
        try:
            self.process = subprocess.Popen(
                [PROMETHEUS, "--config.file=" + config,
                 "--storage.tsdb.path=" + os.path.join(self.folder, "data"),
                 "--web.listen-address=127.0.0.1:%d" % self.port, "--log.level=warn"],
                stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                cwd=self.folder)
            self._wait(lambda: self._get("/-/ready") is not None, start_timeout, "start")
        except Exception:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        process = getattr(self, "process", None)
        if process is not None and process.poll() is None:
            process.terminate()
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def logged(self):
        """What Prometheus wrote, for a failure's message."""
        with open(self.log.name) as log:
            return log.read()

    def _get(self, path, params=None):
        url = self.url + path + ("?" + urllib.parse.urlencode(params) if params else "")
        try:
            with urllib.request.urlopen(url, timeout=5) as reply:
                return reply.read()
        except OSError:
            return None

    def _api(self, path, params=None):
        body = self._get("/api/v1/" + path, params)
        if body is None:
            raise RuntimeError("Prometheus did not answer %s" % path)
        answer = json.loads(body)
        if answer.get("status") != "success":
            raise RuntimeError("Prometheus: %s" % answer)
        return answer["data"]

    def _wait(self, done, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("Prometheus ended: %s" % self.logged())
            result = done()
            if result:
                return result
            time.sleep(0.2)
        raise RuntimeError("Prometheus did not %s within %d s: %s" % (what, timeout,
                                                                        self.logged()))

    def target(self, address):
        """The target's state as the API tells it: health, lastScrape, lastError, ..."""
        for target in self._api("targets")["activeTargets"]:
            if target["labels"].get("instance") == address:
                return target
        return None

    def wait_for_scrape(self, address, after, timeout=30):
        """Waits for a successful scrape of address that began after the given time.time()."""
        def scraped():
            target = self.target(address)
            if not target or target["health"] != "up":
                return None
            started = target["lastScrape"]  # RFC 3339 with fractions and a zone
            return target if _seconds(started) > after else None
        return self._wait(scraped, timeout, "scrape %s" % address)

    def query(self, expression):
        """An instant query: [(labels, value as float)]."""
        data = self._api("query", {"query": expression})
        return [(sample["metric"], float(sample["value"][1])) for sample in data["result"]]


def _seconds(rfc3339):
    """Seconds since the epoch of a time as Go writes it: 2024-03-09T14:05:07.123456789Z."""
    import datetime
    text = rfc3339.replace("Z", "+00:00")
    date, _, rest = text.partition(".")
    if rest:
        digits = "".join(c for c in rest if c.isdigit())
        zone = rest[len(digits):]
        text = "%s.%s%s" % (date, digits[:6], zone)
    return datetime.datetime.fromisoformat(text).timestamp()
