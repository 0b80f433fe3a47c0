// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The alert state machine over the run's records (Qt Core): a record in, and a change of state as
// a JSON Lines object beside the loops' (run_jsonl.h):
//   {"type":"state","state":"down","previous":"up","loop":7,"time":"...","host":"...",
//    "address":"198.18.1.2","text":"peer.lab.test is down: ...","failed_in_row":3,
//    "replies_in_row":0,"window_loops":7,"window_lost":3,"loss_percent":42.857142857142854,
//    "median_ms":null,"last_rtt_ms":1.13,"last_failure":"Request timed out"}
// Figures a run does not have yet are null; the address is null where the name did not resolve.
#pragma once

#include <QDateTime>
#include <QJsonObject>

#include "alert_state.h"
#include "run_export.h"

namespace kav::alerts {

LoopInfo loopInfo(const RunRecord& record);
// monitor.add() for a record: the window's one call a loop.
std::optional<AlertEvent> addRecord(AlertMonitor& monitor, const RunRecord& record);

QJsonObject alertJson(const AlertEvent& event);

// The loop's time as a local QDateTime, for the log, JSON and the user's program.
QDateTime eventTime(const AlertEvent& event);

}  // namespace kav::alerts
