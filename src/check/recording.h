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
    // Where each record goes as its run ends (a records::Recorder, through whichever thread
    // writes them); none for --no-record (the runs are still kept here for --html).
    using Keep = std::function<void(const records::RunRecord&)>;

    // One board's records: on `device`, with the board's `serial`.
    Recording(const Options& options, const QString& device, const QString& serial, Keep keep);

    // Around each run: the round trips of each step are those the session counted
    // between the step's start and its end.
    void runStarting(const Session& session);
    void stepDone(const Session& session);
    void runEnded(const RunResult& run, bool lineEchoes);
    // The port could not be opened: no step ran.
    void couldNotRun(const QString& reason);

    const std::vector<records::RunRecord>& runs() const { return runs_; }

  private:
    records::RunRecord started() const;
    void keep(records::RunRecord record);

    const Options& options_;
    QString device_;
    QString serial_;
    Keep keep_;
    std::vector<records::RunRecord> runs_;
    std::vector<records::RoundTrips> stepTrips_;
    std::size_t tripsSeen_ = 0;
    QDateTime runStart_;
};

// `relay-board-check report`: prints the report (and writes the page); the exit status.
int runReport(const ReportOptions& options);

}  // namespace check
