// One board's check on a link of its own: what the command line runs on a thread for each
// board, and what a station's window can run for each of its slots. Everything but
// requestStop() belongs to the thread that runs the check.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "boardlink/board_link.h"
#include "check/run.h"
#include "check/session.h"
#include "check/steps.h"

namespace check {

class BoardCheck {
  public:
    // `device`: as resolved from the port typed (check::resolvePort); `echo`: the adapter is
    // taken to hand back what it sends until the line shows otherwise.
    BoardCheck(QString device, CheckSettings settings, bool echo);
    ~BoardCheck();
    BoardCheck(const BoardCheck&) = delete;
    BoardCheck& operator=(const BoardCheck&) = delete;

    // Opens the port: empty when it is open, otherwise why not, in the window's words.
    QString open();

    // One run of every step: `onStep` hears each result as soon as it is known. A stop asked
    // for ends the run between two steps with every relay off; the run says it was
    // interrupted.
    RunResult run(const std::function<void(const StepResult&)>& onStep = {});

    // Switches every relay off, as a stopped run leaves them: for a stop between two runs.
    void allRelaysOff();

    // From any thread: the run in hand ends at its next step, and the runs after it at once.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

    const QString& device() const { return device_; }
    // Once open: the line as a heading names it, the device and its rate, or the gateway.
    QString lineName() const;
    const CheckSettings& settings() const { return settings_; }
    const QStringList& stepNames() const { return names_; }
    // Once open: the requests so far, counted.
    const Session& session() const { return *session_; }
    // Whether the line is known to echo what is sent: a fact of the line, no step's verdict.
    bool lineEchoes() const;

  private:
    QString device_;
    CheckSettings settings_;
    bool echo_;
    std::vector<Stage> stages_;
    QStringList names_;
    std::unique_ptr<boardlink::BoardLink> link_;
    std::unique_ptr<Session> session_;
    std::atomic<bool> stop_{false};
};

}  // namespace check
