// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The Prometheus metrics: the text a run gives, checked line by line and by Prometheus's own
// promtool; label escaping; bounded memory; the listen address; and /metrics served on
// 127.0.0.1 and fetched with a real HTTP client.
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "metrics_registry.h"
#include "metrics_server.h"

using kav::RunRecord;
using kav::metrics::MetricsRegistry;
using kav::stats::LoopResult;

namespace {

// A reply of so many µs, "t" a time-out, "x" a router's error, "u" an unknown host, "c" an
// outcome the metrics do not know (as a cancelled lookup).
RunRecord loop(const QString& host, const QString& token) {
  RunRecord record;
  record.host = host;
  // toUInt sets number to false unless the whole token is an unsigned decimal, so the letters fall
  // through to the branches below.
  bool number = false;
  const uint us = token.toUInt(&number);
  if (number) {
    // The outcome keeps its default here, and the expected counters below rely on that default
    // meaning a reply.
    record.result.roundTripUs = us;
  } else if (token == "t") {
    record.result.outcome = LoopResult::Outcome::Failure;
    record.result.failure = "Request timed out";
  } else if (token == "x") {
    record.result.outcome = LoopResult::Outcome::Failure;
    // The registry uses this text unchanged as the outcome label, so each router address makes a
    // series of its own.
    record.result.failure = "TTL expired in transit from 198.18.1.1";
  } else if (token == "u") {
    record.result.outcome = LoopResult::Outcome::UnknownHost;
  } else {
    record.result.outcome = static_cast<LoopResult::Outcome>(99);
  }
  return record;
}

// The samples of a text, "name{labels} value", without comments.
QStringList samples(const QByteArray& text) {
  // Order is kept, so comparing whole lists also checks the order of the samples. The piece after
  // the last line feed is empty and is dropped, as are the HELP and TYPE lines, which start with
  // '#'.
  QStringList lines;
  for (const QByteArray& line : text.split('\n'))
    if (!line.isEmpty() && !line.startsWith('#')) lines << QString::fromUtf8(line);
  return lines;
}

// promtool's lint of a text: empty when it passes, else what it says.
QString promtoolSays(const QByteArray& text) {
  QProcess promtool;
  promtool.start("promtool", {"check", "metrics"});
  // Text is returned here, not an empty string, so a promtool that cannot start fails the test
  // instead of passing for a good lint.
  if (!promtool.waitForStarted()) return "promtool did not start";
  promtool.write(text);
  // promtool reads standard input to its end; without this close it would go on waiting for more
  // text and give no verdict.
  promtool.closeWriteChannel();
  promtool.waitForFinished();
  if (promtool.exitCode() == 0) return {};
  return QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError());
}

// A status of 0 stands for no HTTP answer at all, such as a refused connection or a time-out. The
// checks below ask for 200, 404 or at least 400, so 0 passes none of them.
struct Fetched {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
};

// Sends one request and waits in a local event loop, not by blocking: the client needs events to
// make progress, and so does a server living in the same thread.
Fetched fetch(QNetworkAccessManager& client, const QString& url, const QByteArray& verb = "GET") {
  QNetworkRequest request{QUrl(url)};
  // The caller owns the reply, so the unique_ptr frees it on return, before the client that made
  // it is destroyed.
  std::unique_ptr<QNetworkReply> reply(client.sendCustomRequest(request, verb));
  QEventLoop wait;
  QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
  // Bounds the wait at 10 s. The loop is the timer's receiver, so a timer still pending when the
  // reply came first is dropped together with the loop.
  QTimer::singleShot(10000, &wait, &QEventLoop::quit);
  wait.exec();
  return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
          reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without that ending runs once for each row. The
// slots share no members: each builds its own registry or parser, so one can be changed without
// upsetting another.
class MetricsTest : public QObject {
  Q_OBJECT

 private slots:
  void runGivesItsCounters() {
    MetricsRegistry registry;
    // Ten loops: five replies, two time-outs, one router error, one unknown host and one outcome
    // the metrics do not know. The last two count as no echo sent, hence 8 sent, which is 5
    // replies and 3 failures.
    for (const char* token :
         {"150", "1130", "t", "x", "u", "c", "2500000", "t", "10000000", "10000001"})
      registry.addLoop(loop("peer.lab.test", token));
    // The alert state is handed to the registry separately from the loops; Lossy appears as the
    // value 2.
    registry.setState("peer.lab.test", kav::alerts::State::Lossy);
    const QByteArray text = registry.exposition();
    // The brace is left open so that each expected line can close it or first add a label of its
    // own.
    const QString h = "{host=\"peer.lab.test\"";
    // Buckets are cumulative and their bounds are in seconds: 150 µs first counts at 0.0002, 1130
    // µs at 0.002 and 2.5 s at 5. The reply of 10000001 µs is past the last bound and shows only
    // in +Inf. The sum is 150 + 1130 + 2500000 + 10000000 + 10000001 = 22501281 µs.
    const QStringList expected{
        "kavping_echoes_sent_total" + h + "} 8",
        "kavping_replies_total" + h + "} 5",
        "kavping_failures_total" + h + ",outcome=\"Request timed out\"} 2",
        "kavping_failures_total" + h + ",outcome=\"TTL expired in transit from 198.18.1.1\"} 1",
        "kavping_failures_total" + h + ",outcome=\"unknown host\"} 1",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.0001\"} 0",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.0002\"} 1",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.0005\"} 1",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.001\"} 1",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.002\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.005\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.01\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.02\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.05\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.1\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.2\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"0.5\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"1\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"2\"} 2",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"5\"} 3",
        "kavping_round_trip_seconds_bucket" + h + ",le=\"10\"} 4",  // 10 s is within 10
        "kavping_round_trip_seconds_bucket" + h + ",le=\"+Inf\"} 5",
        "kavping_round_trip_seconds_sum" + h + "} 22.501281",
        "kavping_round_trip_seconds_count" + h + "} 5",
        "kavping_last_round_trip_seconds" + h + "} 10.000001",
        "kavping_alert_state" + h + "} 2",
    };
    // The whole list is compared, so an extra, missing or moved sample fails too.
    QCOMPARE(samples(text), expected);
    const QString lint = promtoolSays(text);
    QVERIFY2(lint.isEmpty(), qPrintable(lint));
  }

  // Nothing yet: each family is announced, with no samples; promtool takes it.
  void emptyRegistryIsValid() {
    const QByteArray text = MetricsRegistry().exposition();
    QVERIFY(samples(text).isEmpty());
    QVERIFY(text.contains("# TYPE kavping_round_trip_seconds histogram\n"));
    const QString lint = promtoolSays(text);
    QVERIFY2(lint.isEmpty(), qPrintable(lint));
  }

  void hostLabelsAreEscaped_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("label");
    QTest::newRow("plain") << "198.18.1.2"
                           << "host=\"198.18.1.2\"";
    QTest::newRow("quote") << "a\"b"
                           << "host=\"a\\\"b\"";
    QTest::newRow("backslash") << "a\\b"
                               << "host=\"a\\\\b\"";
    // An unescaped line feed would cut the sample in two, so it must become a backslash and the
    // letter n.
    QTest::newRow("line feed") << "a\nb"
                               << "host=\"a\\nb\"";
    // Inside the quotes these characters have no special meaning and stay as they are.
    QTest::newRow("braces and comma") << "a},b{="
                                      << "host=\"a},b{=\"";
    QTest::newRow("UTF-8") << "bücher.example"
                           << "host=\"bücher.example\"";
  }

  void hostLabelsAreEscaped() {
    QFETCH(QString, host);
    QFETCH(QString, label);
    MetricsRegistry registry;
    // A time-out still counts as an echo sent, which gives the one sample looked for below.
    registry.addLoop(loop(host, "t"));
    const QByteArray text = registry.exposition();
    QVERIFY2(samples(text).contains("kavping_echoes_sent_total{" + label + "} 1"), text);
    const QString lint = promtoolSays(text);
    QVERIFY2(lint.isEmpty(), qPrintable(lint));
  }

  // Memory stays flat: the least recently pinged host goes, and outcomes past the bound
  // count as "other".
  void boundedHostsAndOutcomes() {
    MetricsRegistry registry;
    // The bound is inclusive, so one host more than the limit is added. host0 is counted twice in
    // the first round and once in each later one: with a limit of 32 that is 2 + 32 = 34. When the
    // last host arrives, host1 is the one unused for longest and is dropped.
    for (std::size_t i = 0; i <= MetricsRegistry::kMaxHosts; ++i) {
      registry.addLoop(loop(QString("host%1").arg(i), "100"));
      registry.addLoop(loop("host0", "100"));  // used again and again: kept
    }
    QStringList sent = samples(registry.exposition()).filter("kavping_echoes_sent_total");
    QCOMPARE(sent.size(), MetricsRegistry::kMaxHosts);
    QVERIFY(sent.contains("kavping_echoes_sent_total{host=\"host0\"} 34"));
    // The closing quote in the filter keeps host10 and its like from matching.
    QVERIFY(sent.filter("host=\"host1\"").isEmpty());

    MetricsRegistry outcomes;
    // Each text is distinct. The first kMaxOutcomes get a series each and the remaining 5 share
    // "other", hence kMaxOutcomes + 1 lines.
    for (std::size_t i = 0; i < MetricsRegistry::kMaxOutcomes + 5; ++i) {
      RunRecord record = loop("h", "t");
      record.result.failure = "TTL expired in transit from 198.18.1." + std::to_string(i);
      outcomes.addLoop(record);
    }
    const QStringList failures = samples(outcomes.exposition()).filter("kavping_failures_total");
    QCOMPARE(failures.size(), MetricsRegistry::kMaxOutcomes + 1);
    QVERIFY(failures.contains("kavping_failures_total{host=\"h\",outcome=\"other\"} 5"));
  }

  void listenAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");  // empty where refused
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");
    // This message quotes the whole argument, while the port message further down quotes only the
    // part after the last colon.
    const QString form =
        "--metrics-listen takes ADDRESS:PORT with an IP address, such as 127.0.0.1:9101 or "
        "[::1]:9101, not '%1'";
    QTest::newRow("IPv4") << "127.0.0.1:9101"
                          << "127.0.0.1" << 9101 << "";
    QTest::newRow("all IPv4") << "0.0.0.0:9101"
                              << "0.0.0.0" << 9101 << "";
    QTest::newRow("IPv6 in brackets") << "[::1]:9101"
                                      << "::1" << 9101 << "";
    QTest::newRow("all IPv6") << "[::]:80"
                              << "::" << 80 << "";
    QTest::newRow("a port alone is loopback") << "9101"
                                              << "127.0.0.1" << 9101 << "";
    QTest::newRow("a colon and port is loopback") << ":9101"
                                                  << "127.0.0.1" << 9101 << "";
    QTest::newRow("localhost") << "localhost:9101"
                               << "127.0.0.1" << 9101 << "";
    // This is the one refused form whose message adds a hint on how to write the address.
    QTest::newRow("IPv6 without brackets")
        << "::1:9101"
        << "" << 0 << form.arg("::1:9101") + ": put an IPv6 address in brackets, as [::1]:9101";
    QTest::newRow("a name") << "metrics.example:9101"
                            << "" << 0 << form.arg("metrics.example:9101");
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:9101"
                                      << "" << 0 << form.arg("[127.0.0.1]:9101");
    // An empty port is reported as a wrong form, not as a bad number.
    QTest::newRow("no port") << "127.0.0.1:"
                             << "" << 0 << form.arg("127.0.0.1:");
    QTest::newRow("empty") << ""
                           << "" << 0 << form.arg("");
    const QString port = "--metrics-listen: the port must be a number from 1 to 65535, not '%1'";
    // Port 0 is refused on the command line, though the server itself accepts it, as
    // servedOverHttp shows.
    QTest::newRow("port 0") << "127.0.0.1:0"
                            << "" << 0 << port.arg("0");
    QTest::newRow("port 65536") << "127.0.0.1:65536"
                                << "" << 0 << port.arg("65536");
    QTest::newRow("port a word") << "[::1]:http"
                                 << "" << 0 << port.arg("http");
    QTest::newRow("port negative") << "127.0.0.1:-1"
                                   << "" << 0 << port.arg("-1");
  }

  void listenAddresses() {
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, error);
    QString seen;
    const auto where = kav::metrics::parseListenAddress(text, &seen);
    // A refused text gives no value. The null QString used then compares equal to the table's
    // empty one, so the same three checks serve both kinds of row.
    QCOMPARE(where ? where->address.toString() : QString(), address);
    QCOMPARE(where ? int(where->port) : 0, port);
    QCOMPARE(seen, error);
  }

  void metricsFileNeedsItsFolder() {
    QCommandLineParser parser;
    parser.addOptions(kav::metrics::metricsCommandLineOptions());
    // The listen address is valid here, so the missing folder is the only reason to refuse.
    QVERIFY(parser.parse(
        {"kavping", "--metrics-file", "/nonexistent/kavping.prom", "--metrics-listen", "9101"}));
    QString error;
    QVERIFY(!kav::metrics::readMetricsOptions(parser, &error));
    QCOMPARE(error, "--metrics-file: the folder /nonexistent does not exist");

    QTemporaryDir dir;
    // Parsing again replaces the earlier values. Only the folder exists, not the file, and that is
    // enough.
    QVERIFY(parser.parse({"kavping", "--metrics-file", dir.filePath("kavping.prom"),
                          "--metrics-listen", "[::1]:9101"}));
    const auto options = kav::metrics::readMetricsOptions(parser, &error);
    QVERIFY(options);
    QCOMPARE(options->file, dir.filePath("kavping.prom"));
    QCOMPARE(options->listen->address, QHostAddress::LocalHostIPv6);
  }

  // Served on loopback and read as Prometheus reads it: the registry's text at each scrape.
  void servedOverHttp() {
    MetricsRegistry registry;
    // The server calls this function for its text, so the registry is declared first and outlives
    // it.
    kav::metrics::MetricsServer server([&registry] { return registry.exposition(); });
    QString error;
    // Port 0 lets the system pick a free port, so the test cannot clash with a running service;
    // port() then tells which one.
    QVERIFY2(server.listen({QHostAddress::LocalHost, 0}, &error), qPrintable(error));
    QVERIFY(server.port() != 0);
    const QString base = QString("http://127.0.0.1:%1").arg(server.port());
    QNetworkAccessManager client;

    registry.addLoop(loop("peer.lab.test", "1130"));
    Fetched first = fetch(client, base + "/metrics");
    QCOMPARE(first.status, 200);
    QCOMPARE(first.contentType, kav::metrics::kExpositionContentType);
    // Nothing changes the registry between the fetch and this call, so both texts must be
    // identical.
    QCOMPARE(first.body, registry.exposition());

    registry.addLoop(loop("peer.lab.test", "t"));
    Fetched second = fetch(client, base + "/metrics");
    QVERIFY(samples(second.body).contains("kavping_echoes_sent_total{host=\"peer.lab.test\"} 2"));

    QCOMPARE(fetch(client, base + "/metrics", "HEAD").status, 200);
    QCOMPARE(fetch(client, base + "/").status, 404);
    QCOMPARE(fetch(client, base + "/metrics/../secret").status, 404);
    // Any error status will do, but some answer must come: a time-out would give 0 and fail.
    QVERIFY(fetch(client, base + "/metrics", "POST").status >= 400);

    // The port taken: the user is told why.
    kav::metrics::MetricsServer again([] { return QByteArray(); });
    // The first server still holds the port. Only the start of the message is compared, as the
    // reason after it may vary.
    QVERIFY(!again.listen({QHostAddress::LocalHost, server.port()}, &error));
    QVERIFY2(error.startsWith(QString("Cannot serve metrics on 127.0.0.1:%1: ").arg(server.port())),
             qPrintable(error));
  }
};

// The application object must exist before the tests use event loops, processes and the network.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (QStandardPaths::findExecutable("promtool").isEmpty()) {
    // Debian's prometheus brings it (tools/install-deps test).
    qWarning("promtool is missing");
    // A missing promtool fails the run at once instead of skipping the lint checks unnoticed.
    return 1;
  }
  MetricsTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "metrics_test.moc"
