// The check's side of its records: what it hands to src/records/ as each run ends, and the
// `report` subcommand. The steps and the reports of the check know nothing of it.
#pragma once

#include <QString>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// Writes the records of every board of a check through one recorder, on a thread of its
// own, and says where they went: once when that changes, not after every run. The check
// never waits on it while it runs, and after its verdict no longer than
// kRecordsAfterVerdict: a database that does not answer by then is given up, and its runs
// wait in the spool.
class RecordWriter {
  public:
    using Say = std::function<void(const QString&)>;  // one line for standard error, any thread

    static constexpr std::chrono::seconds kRecordsAfterVerdict{3};

    // `sayRecorded`: a record that reached the database is said too; with several boards
    // only a record that did not is, since such a line names no board.
    RecordWriter(records::Target target, Say say, bool sayRecorded = true);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Opens the database (and sends what waits in the spool) before the first record.
    // Neither waits: the writer's thread does the work. Callable from any thread.
    void open();
    void write(const records::RunRecord& run);
    // After the verdict: the records handed over are written or spooled, then how many
    // runs went to the database, when more than one did.
    void finish();

  private:
    void work();
    void tell(const records::Kept& kept);
    bool idle() const { return queue_.empty() && !busy_ && !openAsked_; }

    records::Recorder recorder_;
    Say say_;
    bool sayRecorded_;
    QString lastTold_;
    long recorded_ = 0;
    long sentFromSpool_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<records::RunRecord> queue_;
    bool openAsked_ = false;
    bool busy_ = false;
    bool ending_ = false;
    // Last: it starts once everything it uses is there. A thread of Qt's own, as the
    // boards' are (check/boards.cpp): the database's connection lives on it.
    std::unique_ptr<QThread> thread_;
};

// `relay-board-check report`: prints the report (and writes the page); the exit status.
int runReport(const ReportOptions& options);

}  // namespace check
