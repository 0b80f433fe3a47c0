// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The run's figures for Prometheus, kept per host and rendered in the text exposition format
// (version 0.0.4), for /metrics and for node_exporter's textfile collector:
//   kavping_echoes_sent_total{host}          counter: echo requests sent
//   kavping_replies_total{host}              counter: echo replies received
//   kavping_failures_total{host,outcome}     counter: loops without a reply, by the outcome
//                                            the CSV names ("Request timed out", "TTL expired
//                                            in transit from 198.18.1.1", "unknown host")
//   kavping_round_trip_seconds{host}         histogram of the replies' round trips, buckets
//                                            from 0.1 ms to 10 s at 1, 2 and 5 times a power of 10
//   kavping_last_round_trip_seconds{host}    gauge: the latest reply's round trip
//   kavping_alert_state{host}                gauge: 0 up, 1 slow, 2 lossy, 3 down
// The host is the host text as typed. Counters only grow while the program runs (Prometheus
// takes a restart as a counter reset). Memory stays flat: at most kMaxHosts hosts (the least
// recently pinged go) and kMaxOutcomes outcomes a host (the rest count as "other").
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "alert_state.h"
#include "run_export.h"

namespace kav::metrics {

class MetricsRegistry {
 public:
  static constexpr std::size_t kMaxHosts = 32;
  static constexpr std::size_t kMaxOutcomes = 32;
  // Upper bounds of the round-trip buckets, in µs, below +Inf.
  static constexpr std::array<std::uint64_t, 16> kBucketsUs{
      100,   200,    500,    1000,   2000,    5000,    10000,   20000,
      50000, 100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000};

  // Counts one loop of the record's host. A loop that was neither sent nor failed (a cancelled
  // lookup, an outcome not known here) counts nowhere.
  void addLoop(const RunRecord& record);
  // The alert state of host, after a change.
  void setState(const QString& host, alerts::State state);

  QByteArray exposition() const;

 private:
  struct Series {
    std::uint64_t sent = 0;
    std::uint64_t replies = 0;
    std::vector<std::pair<QString, std::uint64_t>> failures;  // in the order first seen
    std::array<std::uint64_t, kBucketsUs.size()> buckets{};   // not cumulative
    std::uint64_t sumUs = 0;
    std::optional<std::uint32_t> lastUs;
    alerts::State state = alerts::State::Up;
  };
  Series& series(const QString& host);

  // Most recently used last.
  std::vector<std::pair<QString, Series>> hosts_;
};

// A label value as the text format wants it: backslash, double quote and line feed escaped.
QByteArray escapeLabelValue(const QString& value);

}  // namespace kav::metrics
