// One slot's checks on the slot's own thread, on the check's engine (check::BoardCheck) and
// records (check::Recording). Each board gets its port opened afresh and closed after its
// run, so that a pulled adapter is let go and a new one is used as soon as it is back.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

#include "check/board_check.h"
#include "check/options.h"
#include "check/run.h"
#include "station/work_thread.h"

namespace station {

class RecordKeeper;

class SlotRunner : public QObject {
    Q_OBJECT
  public:
    struct Job {
        QString device;          // as resolved for the slot's port
        QString serial;          // as scanned, cleaned
        check::Options options;  // this run's: who, where, the fixture slot
    };

    SlotRunner(const QString& name, RecordKeeper& records, QObject* parent = nullptr);
    // Stops the run in hand (relays off) and waits for it to end.
    ~SlotRunner() override;

    // A board's check begins; the slot must be idle.
    void start(Job job);
    // From any thread: the run in hand ends at its next step with every relay off, and is
    // recorded as aborted.
    void stop();
    bool busy() const { return busy_; }

  signals:
    void opened(int steps);
    // `index` counts from 0; `count` is the run's number of steps.
    void stepDone(int index, int count, const QString& name, bool failed);
    // The run ended (its record as kept); or it never began: `failure` says why.
    void ended(const check::RunResult& run, const QString& failure);

  private:
    void run(const Job& job);  // on the slot's thread

    RecordKeeper& records_;
    bool busy_ = false;  // the window's thread alone
    std::mutex mutex_;
    check::BoardCheck* current_ = nullptr;  // under mutex_
    bool stopAsked_ = false;                // under mutex_
    WorkThread thread_;
};

}  // namespace station
