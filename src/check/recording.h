// The check's side of its records: what it hands to src/records/ as each run ends, and the
// `report` subcommand. The steps and the reports of the check know nothing of it.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "check/options.h"
#include "check/run.h"
#include "check/session.h"
#include "records/record.h"
#include "records/recorder.h"

namespace check {

class Recording {
  public:
    using Say = std::function<void(const QString&)>;  // one line for standard error

    // `target`: where the records go; none for --no-record (the runs are still kept here
    // for --html).
    Recording(const Options& options, const QString& device, std::optional<records::Target> target,
              Say say);

    // A run begins: its record, with who checks which board where and against what, for
    // the steps to be filled in. The round trips of each step are those the session
    // counted between the step's start and its end.
    RunResult runStarting(const Session& session);
    void stepDone(const Session& session);
    // The run is over: its outcome is made final (a port that went away aborts it) and
    // the record kept.
    void runEnded(RunResult& run, bool lineEchoes);
    // The port could not be opened: no step ran.
    void couldNotRun(const QString& reason);
    // Writes the run that ended last and says where it went, in one line, when that is not
    // where the run before went. A run's record is written after the next run began, or
    // here, so that the verdict is never kept waiting for the database. The destructor
    // does it too, on every way out.
    void finish();
    ~Recording();

    const std::vector<RunResult>& runs() const { return runs_; }

  private:
    RunResult started() const;
    void keep(const RunResult& record);
    void tell(const records::Kept& kept);

    const Options& options_;
    QString device_;
    QString session_;
    QString stepsVersion_;
    std::unique_ptr<records::Recorder> recorder_;
    Say say_;
    std::vector<RunResult> runs_;
    std::optional<RunResult> pending_;  // ended, not yet written
    QString lastTold_;
    long recorded_ = 0;
    std::vector<records::RoundTrips> stepTrips_;
    std::size_t tripsSeen_ = 0;
};

// `relay-board-check report`: prints the report (and writes the page); the exit status.
int runReport(const ReportOptions& options);

}  // namespace check
