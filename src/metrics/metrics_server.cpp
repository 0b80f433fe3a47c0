// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "metrics_server.h"

#include <QDir>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRegularExpression>
#include <QTcpServer>

namespace kav::metrics {

namespace {

// Without the leading dashes, as QCommandLineOption takes names; the same constants define the
// options and query the parser.
constexpr char kListen[] = "metrics-listen";
constexpr char kFile[] = "metrics-file";

QString listenError(const QString& text) {
  return QString(
             "--metrics-listen takes ADDRESS:PORT with an IP address, such as 127.0.0.1:9101 or "
             "[::1]:9101, not '%1'")
      .arg(text);
}

// An IPv6 address gets its brackets back, so its own colons stay apart from the port's:
// "[::1]:9101".
QString addressText(const ListenAddress& where) {
  const QString address = where.address.toString();
  return (where.address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address + "]"
                                                                    : address) +
         ':' + QString::number(where.port);
}

}  // namespace

// Splits the text by pattern, checks the port, then the address. Each failing path sets *error, so
// error must not be null.
std::optional<ListenAddress> parseListenAddress(const QString& text, QString* error) {
  // [IPv6]:PORT, ADDRESS:PORT, :PORT or PORT.
  static const QRegularExpression form(R"(^(?:\[([^\]]+)\]:|([^:\[\]]*):)?([^:\[\]]+)$)");
  const QRegularExpressionMatch match = form.match(text.trimmed());
  if (!match.hasMatch()) {
    *error = listenError(text);
    // More than one colon and no bracket suggests a bare IPv6 address, so the message gains a
    // hint.
    if (text.count(':') > 1 && !text.contains('['))
      *error += ": put an IPv6 address in brackets, as [::1]:9101";
    return std::nullopt;
  }
  ListenAddress where;
  bool number = false;
  const uint port = match.captured(3).toUInt(&number);
  // The range must be checked before the cast to 16 bits, which would turn 65537 into 1. Port 0 is
  // refused here, though listen() accepts it.
  if (!number || port < 1 || port > 65535) {
    *error = QString("--metrics-listen: the port must be a number from 1 to 65535, not '%1'")
                 .arg(match.captured(3));
    return std::nullopt;
  }
  where.port = static_cast<quint16>(port);
  const QString v6 = match.captured(1);
  const QString other = match.captured(2);
  if (!v6.isEmpty()) {
    if (!where.address.setAddress(v6) ||
        where.address.protocol() != QAbstractSocket::IPv6Protocol) {
      *error = listenError(text);
      return std::nullopt;
    }
  } else if (other.isEmpty() || other == "localhost") {
    where.address = QHostAddress::LocalHost;
  } else if (!where.address.setAddress(other) ||
             where.address.protocol() != QAbstractSocket::IPv4Protocol) {
    // Names other than localhost are not looked up: the user names the address.
    *error = listenError(text);
    return std::nullopt;
  }
  return where;
}

QList<QCommandLineOption> metricsCommandLineOptions() {
  return {
      {kListen,
       "Serve Prometheus metrics at /metrics on ADDRESS:PORT (a port alone: on 127.0.0.1).",
       "ADDRESS:PORT"},
      {kFile,
       "Write Prometheus metrics to PATH after every loop (node_exporter's textfile "
       "collector).",
       "PATH"},
  };
}

// No value means an error, with *error set. When neither option is given, the result is a
// MetricsOptions with no address and an empty file name.
std::optional<MetricsOptions> readMetricsOptions(const QCommandLineParser& parser, QString* error) {
  MetricsOptions options;
  if (parser.isSet(kListen)) {
    options.listen = parseListenAddress(parser.value(kListen), error);
    if (!options.listen) return std::nullopt;
  }
  if (parser.isSet(kFile)) {
    options.file = parser.value(kFile);
    if (options.file.isEmpty()) {
      *error = "--metrics-file needs a file name";
      return std::nullopt;
    }
    // A bare file name resolves against the current directory. Only the folder has to exist; the
    // file itself may be missing.
    const QFileInfo file(options.file);
    if (!file.absoluteDir().exists()) {
      *error = "--metrics-file: the folder " + QDir::toNativeSeparators(file.absolutePath()) +
               " does not exist";
      return std::nullopt;
    }
  }
  return options;
}

// The route is set up here, before listen() can bring in a request. The handler calls exposition_
// for each request, so every scrape gets the figures of that moment.
MetricsServer::MetricsServer(std::function<QByteArray()> exposition, QObject* parent)
    : QObject(parent), exposition_(std::move(exposition)), server_(new QHttpServer(this)) {
  server_->route("/metrics",
                 QHttpServerRequest::Methods(QHttpServerRequest::Method::Get) |
                     QHttpServerRequest::Method::Head,
                 [this](const QHttpServerRequest&) {
                   return QHttpServerResponse(kExpositionContentType, exposition_());
                 });
}

MetricsServer::~MetricsServer() = default;

// The socket must be listening before it is bound to the HTTP server, so a port in use is found
// out first. On failure port_ keeps its value.
bool MetricsServer::listen(const ListenAddress& where, QString* error) {
  auto* tcp = new QTcpServer(server_);
  if (!tcp->listen(where.address, where.port)) {
    *error = "Cannot serve metrics on " + addressText(where) + ": " + tcp->errorString();
    // Only after the message is built, which reads the reason from the socket.
    delete tcp;
    return false;
  }
  server_->bind(tcp);
  // Asked of the socket rather than copied from where, since for port 0 the system picks the
  // number.
  port_ = tcp->serverPort();
  return true;
}

}  // namespace kav::metrics
