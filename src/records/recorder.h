// What a check does with its records: opens the database when it starts (sending the runs
// that wait in the spool first), writes each run when it ends, and spools a run that
// cannot be written, saying so once. A database that fails never changes the check's
// verdict or its exit code.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "records/database.h"
#include "records/record.h"
#include "records/spool.h"
#include "records/target.h"

namespace records {

class Recorder {
  public:
    using Say = std::function<void(const QString&)>;  // one line for standard error

    Recorder(Target target, Say say, QString spool = spoolFile());
    ~Recorder();

    void open();
    void record(const RunRecord& run);

    // Runs inside each run's transaction before its commit; for tests that stop a write
    // half way.
    std::function<void()> beforeCommit;

  private:
    void keep(const RunRecord& run, const QString& reason);

    Target target_;
    Say say_;
    Spool spool_;
    std::unique_ptr<Database> db_;
    QString openError_;
    bool opened_ = false;
    bool toldSpooled_ = false;
};

}  // namespace records
