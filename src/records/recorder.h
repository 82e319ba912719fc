// Writes a check's runs to its database: opens it once, as the check's first run starts
// (sending the runs that wait in the spool first), writes a "started" record as each run
// begins, so that a run that never ends is seen, and the whole run when it ends; a run
// that cannot be written goes to the spool. A database lost on the way is tried again for
// the next run. A database that fails never changes the check's verdict or its exit code.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "records/database.h"
#include "records/record.h"
#include "records/server_wait.h"
#include "records/spool.h"
#include "records/target.h"

namespace records {

// Where a run's record went.
struct Kept {
    qint64 id = 0;   // its row in the database; 0 when spooled (or lost)
    QString reason;  // why it was not written, when it was not
    QString line;    // in words, for the operator: "recorded as run 42 in ..."
    int sent = 0;    // runs sent from the spool to the database just before this one
};

class Recorder {
  public:
    using Say = std::function<void(const QString&)>;  // one line for standard error

    Recorder(Target target, Say say, QString spool = spoolFile());
    ~Recorder();

    void open();
    // A run begins. Its record is written only while the database is reached: a run that
    // ends is written (or spooled) whole in any case.
    void started(const RunRecord& run);
    Kept record(const RunRecord& run);
    QString target() const { return target_.display(); }

    // From any thread: a wait on a server that does not answer ends now, and none begins
    // again; every run from now on goes to the spool. For a check that has given its
    // verdict and may not be held up any longer.
    void giveUp() { wait_.giveUp(); }
    // Closes the database, on the thread that opened it: Qt's connections belong to one.
    void close() { db_.reset(); }

  private:
    friend struct TestAccess;  // defined beside the tests only

    // Runs inside each run's transaction before its commit: a test stops a write half way
    // there.
    std::function<void()> beforeCommit;

    // The database, opened again when it was lost; false with openError_ set.
    bool reach();
    void lose();  // the database failed a write
    Destination destination() const;
    Kept keep(const RunRecord& run, const QString& reason);

    Target target_;
    Say say_;
    Spool spool_;
    ServerWait wait_;  // outlives db_, whose waits it bounds
    std::unique_ptr<Database> db_;
    QString identity_;  // the database's, once reached
    QString openError_;
    bool opened_ = false;
    bool lost_ = false;  // reached, then lost: said again once it answers
    int sent_ = 0;       // from the spool, since the last run was kept
    // A database that failed is not tried again before then: a server that takes its
    // whole connect_timeout to fail would otherwise hold every run's record that long.
    std::chrono::steady_clock::time_point tryAgainAt_{};
};

}  // namespace records
