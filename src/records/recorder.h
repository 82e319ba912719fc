// What a check does with its records: opens the database when the first run starts
// (sending the runs that wait in the spool first), writes a "started" record as each run
// begins, so that a run that never ends is seen, and the whole run when it ends; a run
// that cannot be written goes to the spool. A database that fails never changes the
// check's verdict or its exit code.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "records/database.h"
#include "records/record.h"
#include "records/spool.h"
#include "records/target.h"

namespace records {

// Where a run's record went.
struct Kept {
    qint64 id = 0;   // its row in the database; 0 when spooled (or lost)
    QString reason;  // why it was not written, when it was not
    QString line;    // in words, for the operator: "recorded as run 42 in ..."
};

class Recorder {
  public:
    using Say = std::function<void(const QString&)>;  // one line for standard error

    Recorder(Target target, Say say, QString spool = spoolFile());
    ~Recorder();

    void open();
    // A run begins. A database that fails here is given up for the rest of the check.
    void started(const RunRecord& run);
    Kept record(const RunRecord& run);
    QString target() const { return target_.display(); }

    // Runs inside each run's transaction before its commit; for tests that stop a write
    // half way.
    std::function<void()> beforeCommit;

  private:
    Kept keep(const RunRecord& run, const QString& reason);

    Target target_;
    Say say_;
    Spool spool_;
    std::unique_ptr<Database> db_;
    QString openError_;
    bool opened_ = false;
};

}  // namespace records
