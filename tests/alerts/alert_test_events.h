// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A change of alert state for the tests of what a change sets off.
#pragma once

#include <chrono>
#include <string>

#include "alert_state.h"

namespace alert_test {

// peer.lab.test going from up to down at loop 7 after three time-outs, 2024-03-09 14:05:07 UTC.
inline kav::alerts::AlertEvent downEvent(std::string host = "peer.lab.test", int loop = 7) {
  using namespace std::chrono;
  kav::alerts::AlertEvent event;
  event.from = kav::alerts::State::Up;
  event.to = kav::alerts::State::Down;
  event.loop.loop = loop;
  event.loop.time = sys_days(year_month_day(year(2024), month(3), day(9))) + hours(14) +
                    minutes(5) + seconds(7) + milliseconds(89);
  event.loop.host = std::move(host);
  event.loop.address = "198.18.1.2";
  event.figures.failedInRow = 3;
  event.figures.windowLoops = 7;
  event.figures.windowLost = 3;
  event.figures.lossPercent = 300.0 / 7;
  event.figures.lastRoundTripMs = 1.13;
  event.figures.lastFailure = "Request timed out";
  event.reason = "3 loops in a row failed (last: Request timed out)";
  event.text = event.loop.host + " is down: " + event.reason;
  event.logLine = "14:05:07 Alert: " + event.text;
  return event;
}

}  // namespace alert_test
