// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The user's program, run on each change of alert state: started directly (no shell, so nothing
// in a host text is ever read as a command), with the new state as its one argument and the
// figures in its environment, its input and output on /dev/null, and never waited for by the
// run. At most one runs at a time; of the changes that come while it runs only the newest waits,
// and starts when it ends. One that runs past the time limit (60 s) is ended (SIGTERM, SIGKILL
// 5 s later), so that a program that hangs cannot hold back later changes; one still running
// when this object goes (the program ends) is ended the same way.
//
// Its environment is KavPing's, with:
//   KAVPING_STATE           up, slow, lossy or down (also its argument)
//   KAVPING_PREVIOUS_STATE  the state before
//   KAVPING_HOST            the host as typed
//   KAVPING_ADDRESS         the address it resolved to; empty where it did not
//   KAVPING_TIME            when, in ISO 8601 with the local offset: 2024-03-09T14:05:07.089+01:00
//   KAVPING_LOOP            the loop's number in the run
//   KAVPING_MESSAGE         the change in words, as the log has it after the time
//   KAVPING_FAILED_IN_ROW   failed loops in a row
//   KAVPING_REPLIES_IN_ROW  replies in a row
//   KAVPING_WINDOW_LOOPS    loops in the window (at most K)
//   KAVPING_WINDOW_LOST     failed loops among them
//   KAVPING_LOSS_PERCENT    their loss, one decimal: 30.0
//   KAVPING_MEDIAN_MS       the median of the last K replies, 3 decimals; empty until K came
//   KAVPING_LAST_RTT_MS     the latest reply's round trip, 3 decimals; empty before a reply
//   KAVPING_LAST_FAILURE    the latest failure's outcome: "Request timed out"; empty before one
#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

#include "alert_state.h"

namespace kav::alerts {

// The program's environment for a change, over base.
QProcessEnvironment alertEnvironment(const AlertEvent& event, QProcessEnvironment base);

class AlertCommand : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTimeLimit{60000};
  static constexpr std::chrono::milliseconds kKillAfter{5000};

  explicit AlertCommand(QObject* parent = nullptr);
  ~AlertCommand() override;

  // A path or a name looked up on PATH, as checkAlertCommand() accepts; empty: run nothing.
  void setProgram(const QString& program);
  QString program() const { return program_; }
  void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

  // Starts the program for this change, or keeps the change for when the one running ends
  // (in place of any change kept before). Returns at once.
  void run(const AlertEvent& event);
  bool isRunning() const { return process_ != nullptr; }

 signals:
  // A program ended: its exit code, or -1 where it could not start, crashed or was ended.
  // error says why not 0, for the log; empty for exit code 0.
  void finished(int exitCode, const QString& error);

 private:
  struct Job {
    QString state;
    QProcessEnvironment environment;
  };
  void start(Job job);
  void ended(int exitCode, const QString& error);

  QString program_;
  std::chrono::milliseconds timeLimit_ = kTimeLimit;
  QProcess* process_ = nullptr;
  std::optional<Job> waiting_;
  QTimer limit_;
};

}  // namespace kav::alerts
