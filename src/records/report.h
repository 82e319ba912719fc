// What the records add up to: runs, boards, yields, failures by step, the slowest steps
// and one board's history. Counted by the database itself, so that a report over a
// year of a line's runs reads no more than it prints.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "records/database.h"
#include "records/record.h"

namespace records {

struct Filter {
    QString since;  // "yyyy-MM-dd", from the start of that day (UTC); empty: no bound
    QString until;  // "yyyy-MM-dd", to the end of that day (UTC)
    QString station;
    QString serial;
};

struct StepCount {
    QString name;
    long count = 0;
    double share = 0;  // of the passed and failed runs: a line problem is not the board's
};

struct StepSpeed {
    QString name;
    long runs = 0;  // runs in which the step made answered requests
    double minMs = 0, medianMs = 0, p95Ms = 0, maxMs = 0;
    int position = 0;  // where the step runs in a check
};

// A step's round trips over many runs, from each run's own figures: the median of the
// runs' medians, the 95th percentile of their 95th percentiles, the lowest and highest.
class SpeedTally {
  public:
    void add(const RoundTrips& trips);
    StepSpeed result(const QString& name, int position);
    bool empty() const { return medians_.empty(); }

  private:
    double min_ = 0, max_ = 0;
    std::vector<double> medians_, p95s_;
};

struct HistoryRun {
    QString uuid;
    QString started, ended;  // as kept: UTC text
    QString serial, station, operatorName;
    QString outcome;
    QString note;
    QStringList failedSteps;
};

struct DayYield {
    QString day;
    long boards = 0;  // boards whose first verdict fell on the day
    long firstPass = 0;
};

// Boards are told apart by their serial numbers; a run without one is a board of its own.
// Only passed and failed runs are verdicts on a board: aborted runs and line problems
// count as runs, not in the yields.
struct Report {
    QString source;  // the database, as it may be shown
    long runs = 0, passed = 0, failed = 0, aborted = 0, lineProblems = 0;
    QString first, last;  // the earliest and latest start
    long boards = 0;
    long boardsWithVerdict = 0, firstPass = 0, finalPass = 0;
    std::vector<StepCount> failuresByStep;  // in failed runs, most frequent first
    std::vector<StepSpeed> stepSpeeds;      // slowest median round trip first
    std::vector<HistoryRun> history;        // with a serial filter: that board's runs, oldest first
};

// Hears (parts done, parts in all, the part begun) as a report over many runs goes on.
using Progress = std::function<void(int, int, const QString&)>;

// Runs, yields, failures, speeds and, with a serial, the history. False with `error` set.
bool buildReport(Database& db, const Filter& filter, Report* report, QString* error,
                 const Progress& progress = {});

// The page adds the yield per day and the list of runs (newest first, at most `maxRuns`).
bool dailyYield(Database& db, const Filter& filter, std::vector<DayYield>* days, QString* error);
bool runList(Database& db, const Filter& filter, int maxRuns, std::vector<HistoryRun>* runs,
             QString* error);

// The report as text, the way `relay-board-check report` prints it.
QStringList reportLines(const Report& report, const Filter& filter);

// How many slowest steps the text lists.
constexpr int kSlowestListed = 5;

}  // namespace records
