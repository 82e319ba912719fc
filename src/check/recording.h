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

// One board's records: who checks which board where and against what, filled in as its
// runs go. Used from the board's own thread.
class Recording {
  public:
    // Where each record goes: once as its run starts (outcome "started", so that a run that
    // never ends is seen) and once as it ends; none for --no-record (the runs are still kept
    // here for --html). A RecordWriter on one thread writes every board's.
    using Keep = std::function<void(const records::RunRecord&)>;

    // One board's records: on `device`, with the board's `serial`.
    Recording(const Options& options, const QString& device, const QString& serial, Keep keep);

    // A run begins: its record, for the steps to be filled in. The round trips of each
    // step are those the session counted between the step's start and its end.
    RunResult runStarting(const Session& session);
    void stepDone(const Session& session);
    // The run is over: its outcome is made final (a port that went away aborts it) and
    // the record kept.
    void runEnded(RunResult& run, bool lineEchoes);
    // The port could not be opened: no step ran.
    void couldNotRun(const QString& reason);

    const std::vector<RunResult>& runs() const { return runs_; }

  private:
    RunResult started() const;

    const Options& options_;
    QString device_;
    QString serial_;
    QString session_;
    QString stepsVersion_;
    Keep keep_;
    std::vector<RunResult> runs_;
    std::vector<records::RoundTrips> stepTrips_;
    std::size_t tripsSeen_ = 0;
};

// Writes the records of every board of a check through one recorder, from one thread, and
// says where they went: once when that changes, not after every run.
class RecordWriter {
  public:
    using Say = std::function<void(const QString&)>;  // one line for standard error

    // `sayRecorded`: a record that reached the database is said too; with several boards
    // only a record that did not is, since such a line names no board.
    RecordWriter(records::Target target, Say say, bool sayRecorded = true);

    // Opens the database (and sends what waits in the spool) before the first record.
    void open();
    void write(const records::RunRecord& run);
    // After the verdict: how many runs went to the database, when more than one did.
    void finish();

  private:
    void tell(const records::Kept& kept);

    records::Recorder recorder_;
    Say say_;
    bool sayRecorded_;
    QString lastTold_;
    long recorded_ = 0;
};

// `relay-board-check report`: prints the report (and writes the page); the exit status.
int runReport(const ReportOptions& options);

}  // namespace check
