// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "metrics_registry.h"

#include <QLocale>

#include <algorithm>

namespace kav::metrics {

namespace {

using Outcome = stats::LoopResult::Outcome;

// Takes the place of the outcome text once a host already has kMaxOutcomes different ones. It is
// added as an entry of its own, so a host's list can reach 33 entries.
constexpr char kOther[] = "other";
// The buckets' "le" labels, as Prometheus's own clients write them.
constexpr std::array<const char*, MetricsRegistry::kBucketsUs.size()> kBucketLabels{
    "0.0001", "0.0002", "0.0005", "0.001", "0.002", "0.005", "0.01", "0.02",
    "0.05",   "0.1",    "0.2",    "0.5",   "1",     "2",     "5",    "10"};

// Writes the fewest digits that read back as the same double, with a point whatever the locale:
// 1234 µs, passed as 0.001234, comes out as "0.001234".
QByteArray seconds(double value) {
  return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray hostLabel(const QString& host) { return "host=\"" + escapeLabelValue(host) + '"'; }

// The text format wants a metric's samples together under one HELP and TYPE header, so
// exposition() calls this once per metric and then goes through all hosts, instead of writing host
// by host.
void family(QByteArray& text, const char* name, const char* type, const char* help) {
  text += QByteArray("# HELP ") + name + ' ' + help + '\n';
  text += QByteArray("# TYPE ") + name + ' ' + type + '\n';
}

}  // namespace

// Works on UTF-8 bytes: those of a multi-byte character are all 0x80 or above, so none can be
// mistaken for a character to escape.
QByteArray escapeLabelValue(const QString& value) {
  QByteArray escaped;
  for (const char c : value.toUtf8()) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

// Finds or creates the host's figures and moves them to the end of hosts_. The reference holds
// only until the next call, which may erase, rotate or reallocate the vector.
MetricsRegistry::Series& MetricsRegistry::series(const QString& host) {
  auto found = std::ranges::find(hosts_, host, &std::pair<QString, Series>::first);
  if (found == hosts_.end()) {
    // Each access moves its host to the end, so the front one is the least recently used. Its
    // counts are lost; if it comes back, it starts from zero.
    if (hosts_.size() == kMaxHosts) hosts_.erase(hosts_.begin());
    hosts_.emplace_back(host, Series{});
    return hosts_.back().second;
  }
  // Most recently used to the end: the oldest goes first.
  std::rotate(found, found + 1, hosts_.end());
  return hosts_.back().second;
}

// Outcomes that don't count are turned away before series() is called, so they neither create a
// host nor push another one out. A reply of 1500 µs adds one to sent, replies and the 2000 µs
// bucket, and 1500 to the sum.
void MetricsRegistry::addLoop(const RunRecord& record) {
  const Outcome outcome = record.result.outcome;
  // No switch: an outcome added later counts nowhere instead of breaking the build.
  if (outcome != Outcome::Reply && outcome != Outcome::Failure && outcome != Outcome::UnknownHost)
    return;
  Series& host = series(record.host);
  if (outcome == Outcome::Reply) {
    const std::uint32_t us = record.result.roundTripUs;
    ++host.sent;
    ++host.replies;
    host.sumUs += us;
    host.lastUs = us;
    // Bounds are inclusive, as "le" means: 1000 µs falls in the 1000 bucket, 1001 µs in the 2000
    // one. A reply above 10 s finds no bucket and shows only in the +Inf line, which is written
    // from replies.
    const auto bucket = std::ranges::lower_bound(kBucketsUs, std::uint64_t{us});
    if (bucket != kBucketsUs.end()) ++host.buckets[bucket - kBucketsUs.begin()];
    return;
  }
  // For an unknown host no echo request went out, so it counts as a failure but not as sent.
  if (outcome == Outcome::Failure) ++host.sent;
  QString text = outcomeText(record.result);
  auto seen = std::ranges::find(host.failures, text, &std::pair<QString, std::uint64_t>::first);
  if (seen == host.failures.end() && host.failures.size() >= kMaxOutcomes) {
    text = kOther;
    // Searches again under the new text, so that later surplus outcomes add to the one "other"
    // entry instead of appending duplicates.
    seen = std::ranges::find(host.failures, text, &std::pair<QString, std::uint64_t>::first);
  }
  if (seen != host.failures.end())
    ++seen->second;
  else
    host.failures.emplace_back(text, 1);
}

// Also counts as a use of the host: a new one is created with zero counters, and the oldest may go
// to make room.
void MetricsRegistry::setState(const QString& host, alerts::State state) {
  series(host).state = state;
}

// Reads hosts_ directly rather than through series(), so a scrape doesn't change which host goes
// next.
QByteArray MetricsRegistry::exposition() const {
  QByteArray text;
  family(text, "kavping_echoes_sent_total", "counter", "Echo requests sent.");
  for (const auto& [host, series] : hosts_)
    text += "kavping_echoes_sent_total{" + hostLabel(host) + "} " +
            QByteArray::number(series.sent) + '\n';
  family(text, "kavping_replies_total", "counter", "Echo replies received.");
  for (const auto& [host, series] : hosts_)
    text += "kavping_replies_total{" + hostLabel(host) + "} " + QByteArray::number(series.replies) +
            '\n';
  family(text, "kavping_failures_total", "counter",
         "Loops without a reply, by outcome: time-outs, routers' errors, unknown hosts.");
  for (const auto& [host, series] : hosts_)
    for (const auto& [outcome, count] : series.failures)
      text += "kavping_failures_total{" + hostLabel(host) + ",outcome=\"" +
              escapeLabelValue(outcome) + "\"} " + QByteArray::number(count) + '\n';
  family(text, "kavping_round_trip_seconds", "histogram", "Round trips of the echo replies.");
  for (const auto& [host, series] : hosts_) {
    const QByteArray label = hostLabel(host);
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kBucketsUs.size(); ++i) {
      // The format's buckets are cumulative, the stored ones are not: with 2 replies stored at 100
      // µs and 3 at 200 µs, the lines read 2, then 5.
      cumulative += series.buckets[i];
      text += "kavping_round_trip_seconds_bucket{" + label + ",le=\"" + kBucketLabels[i] + "\"} " +
              QByteArray::number(cumulative) + '\n';
    }
    text += "kavping_round_trip_seconds_bucket{" + label + ",le=\"+Inf\"} " +
            QByteArray::number(series.replies) + '\n';
    text += "kavping_round_trip_seconds_sum{" + label + "} " + seconds(series.sumUs / 1e6) + '\n';
    text += "kavping_round_trip_seconds_count{" + label + "} " +
            QByteArray::number(series.replies) + '\n';
  }
  family(text, "kavping_last_round_trip_seconds", "gauge", "Round trip of the latest reply.");
  // A host that has not replied yet gets no line here, since 0 would read as a measured round
  // trip.
  for (const auto& [host, series] : hosts_)
    if (series.lastUs)
      text += "kavping_last_round_trip_seconds{" + hostLabel(host) + "} " +
              seconds(*series.lastUs / 1e6) + '\n';
  family(text, "kavping_alert_state", "gauge", "Alert state: 0 up, 1 slow, 2 lossy, 3 down.");
  // The enumerators' numeric values are published, so reordering alerts::State would change what
  // the help text above promises.
  for (const auto& [host, series] : hosts_)
    text += "kavping_alert_state{" + hostLabel(host) + "} " +
            QByteArray::number(static_cast<int>(series.state)) + '\n';
  return text;
}

}  // namespace kav::metrics
