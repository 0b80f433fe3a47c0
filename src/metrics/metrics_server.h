// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Where the metrics go: served at /metrics over HTTP through Qt HTTP Server (GET and HEAD; any
// other path is 404), and the command-line options that say where:
//   --metrics-listen ADDRESS:PORT   serve there: 127.0.0.1:9101, [::1]:9101, 0.0.0.0:9101;
//                                   a port alone (9101 or :9101) listens on 127.0.0.1 only
//   --metrics-file PATH             write the text there after every loop, atomically (a
//                                   temporary file beside it, renamed over it: kav::saveFile),
//                                   for node_exporter's textfile collector (name it *.prom)
// Nothing listens unless the user asks, and only on loopback unless the user names another
// address.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QHttpServer;

namespace kav::metrics {

struct ListenAddress {
  QHostAddress address;
  quint16 port = 0;
};

// "ADDRESS:PORT" with an IPv4 address, an IPv6 one in brackets, or localhost; a port alone for
// 127.0.0.1. Without an address: why not, for the user ("--metrics-listen ...").
std::optional<ListenAddress> parseListenAddress(const QString& text, QString* error);

struct MetricsOptions {
  std::optional<ListenAddress> listen;
  QString file;  // empty: none
};

// The two options, with their help texts, for QCommandLineParser::addOptions().
QList<QCommandLineOption> metricsCommandLineOptions();
// The options the parser found (it must know metricsCommandLineOptions()). Without them: the
// error, which the caller prefixes with "kavping: " and ends with exit code 2. A file's folder
// must exist.
std::optional<MetricsOptions> readMetricsOptions(const QCommandLineParser& parser, QString* error);

// The text format's content type.
inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

class MetricsServer : public QObject {
  Q_OBJECT

 public:
  // exposition is asked for the text at every scrape (MetricsRegistry::exposition).
  explicit MetricsServer(std::function<QByteArray()> exposition, QObject* parent = nullptr);
  ~MetricsServer() override;

  // Starts serving; false with the reason for the user ("Cannot serve metrics on
  // 127.0.0.1:9101: The bound address is already in use"). Port 0 takes a free port.
  bool listen(const ListenAddress& where, QString* error);
  // The port served on, 0 before listen().
  quint16 port() const { return port_; }

 private:
  std::function<QByteArray()> exposition_;
  QHttpServer* server_;
  quint16 port_ = 0;
};

}  // namespace kav::metrics
