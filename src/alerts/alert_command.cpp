// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "alert_command.h"

#include "alert_records.h"
#include "run_export.h"

namespace kav::alerts {

namespace {

QString optionalMs(const std::optional<double>& ms) {
  return ms ? QString::number(*ms, 'f', 3) : QString();
}

}  // namespace

QProcessEnvironment alertEnvironment(const AlertEvent& event, QProcessEnvironment base) {
  const Figures& figures = event.figures;
  const std::pair<const char*, QString> values[] = {
      {"KAVPING_STATE", stateName(event.to)},
      {"KAVPING_PREVIOUS_STATE", stateName(event.from)},
      {"KAVPING_HOST", QString::fromStdString(event.loop.host)},
      {"KAVPING_ADDRESS", QString::fromStdString(event.loop.address)},
      {"KAVPING_TIME", timeText(eventTime(event))},
      {"KAVPING_LOOP", QString::number(event.loop.loop)},
      {"KAVPING_MESSAGE", QString::fromStdString(event.text)},
      {"KAVPING_FAILED_IN_ROW", QString::number(figures.failedInRow)},
      {"KAVPING_REPLIES_IN_ROW", QString::number(figures.repliesInRow)},
      {"KAVPING_WINDOW_LOOPS", QString::number(figures.windowLoops)},
      {"KAVPING_WINDOW_LOST", QString::number(figures.windowLost)},
      {"KAVPING_LOSS_PERCENT", QString::number(figures.lossPercent, 'f', 1)},
      {"KAVPING_MEDIAN_MS", optionalMs(figures.medianMs)},
      {"KAVPING_LAST_RTT_MS", optionalMs(figures.lastRoundTripMs)},
      {"KAVPING_LAST_FAILURE", QString::fromStdString(figures.lastFailure)},
  };
  // insert() replaces a variable of the same name, so a KAVPING_ value inherited through base
  // cannot outlive the change it told of.
  for (const auto& [name, value] : values) base.insert(name, value);
  return base;
}

AlertCommand::AlertCommand(QObject* parent) : QObject(parent) {
  limit_.setSingleShot(true);
  connect(&limit_, &QTimer::timeout, this, [this] {
    if (!process_) return;
    process_->terminate();
    // The process is the timer's context: if it is deleted within the grace time, the kill is
    // dropped, and a program started after it is not hit.
    QTimer::singleShot(kKillAfter, process_, &QProcess::kill);
  });
}

AlertCommand::~AlertCommand() {
  if (!process_) return;
  // Disconnected first, so that the end of this process cannot reach ended() and start the waiting
  // job during destruction. The two waits below hold the destructor for at most about 1.5 s.
  process_->disconnect(this);
  process_->terminate();
  if (!process_->waitForFinished(500)) {
    process_->kill();
    process_->waitForFinished(1000);
  }
}

void AlertCommand::setProgram(const QString& program) { program_ = program; }

void AlertCommand::run(const AlertEvent& event) {
  if (program_.isEmpty()) return;
  // The figures are captured now, so a job that waits still tells of its own change. If down is
  // running and up then slow arrive, slow replaces up, and up is never run.
  Job job{stateName(event.to), alertEnvironment(event, QProcessEnvironment::systemEnvironment())};
  if (process_)
    waiting_ = std::move(job);
  else
    start(std::move(job));
}

void AlertCommand::start(Job job) {
  process_ = new QProcess(this);
  process_->setProgram(program_);
  process_->setArguments({job.state});
  process_->setProcessEnvironment(job.environment);
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  // Queued: a program that cannot start may say so inside start(), before it returns. A call
  // still queued for a process already handled finds another process_ and does nothing.
  QProcess* process = process_;
  connect(
      process, &QProcess::finished, this,
      [this, process](int exitCode, QProcess::ExitStatus status) {
        if (process != process_) return;
        if (status == QProcess::CrashExit)
          ended(-1, program_ + " ended by a signal");
        else
          ended(exitCode, exitCode == 0 ? QString()
                                        : QString("%1 exited with %2").arg(program_).arg(exitCode));
      },
      Qt::QueuedConnection);
  // A program that fails to start gives no finished signal, so it is reported here. Other errors
  // are passed over: a crash also gives finished, and ended() must run once for each process.
  connect(
      process, &QProcess::errorOccurred, this,
      [this, process](QProcess::ProcessError error) {
        if (process == process_ && error == QProcess::FailedToStart)
          ended(-1, "Cannot run " + program_ + ": " + process->errorString());
      },
      Qt::QueuedConnection);
  limit_.start(timeLimit_);
  process_->start();
}

// process_ is cleared and waiting_ emptied before the next start, which sets process_ anew. The
// signal goes out last, so with a job waiting, a listener already sees isRunning() true.
void AlertCommand::ended(int exitCode, const QString& error) {
  limit_.stop();
  process_->disconnect(this);
  process_->deleteLater();
  process_ = nullptr;
  if (waiting_) {
    Job job = std::move(*waiting_);
    waiting_.reset();
    start(std::move(job));
  }
  emit finished(exitCode, error);
}

}  // namespace kav::alerts
