// What the records add up to: runs, boards, yields, failures by step, the slowest steps
// and one board's history. Counted by the database itself, so that a report over a
// year of a line's runs reads no more than it prints.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "records/database.h"
#include "records/record.h"
#include "records/stats.h"

namespace records {

struct Filter {
    QString since;  // "yyyy-MM-dd", from the start of that day (UTC), or an instant as
                    // timeText() writes it; empty: no bound
    QString until;  // "yyyy-MM-dd", to the end of that day (UTC)
    QString station;
    QString serial;
    bool withoutBurnIns = false;  // production yield: the burn-ins left out
    QString before;  // an instant as timeText() writes it: the runs started before it (a
                     // local day's end, for one)
};

struct StepCount {
    QString name;
    long count = 0;    // boards whose first failure began with this step
    double share = 0;  // of the boards with a verdict
};

struct StepSpeed {
    QString name;
    long runs = 0;  // runs in which the step made answered requests
    double minMs = 0, medianMs = 0, p95Ms = 0, maxMs = 0;
    int position = 0;  // where the step runs in a check
};

// One measurement of one step over the passed and failed runs, against its limits.
struct MeasurementFigures {
    QString step, name, unit;
    std::optional<double> low, high;
    long count = 0;       // runs that measured it
    long missing = 0;     // runs with no value
    QString missingText;  // why: "did not return"
    long outside = 0;     // values outside the limits
    double min = 0, max = 0;
    Capability capability;  // of the values there are
    // For the page: the values in kBins bars from 5 tenths of the limits' span below the
    // low limit to as far above the high one; a value beyond sits in the first or last.
    std::vector<long> bins;
};

constexpr int kBins = 20;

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

// Boards whose first verdict fell on a day, at a station.
struct DayYield {
    QString day;
    QString station;
    long boards = 0;
    long firstPass = 0;
};

// Boards by the station of their first check.
struct StationYield {
    QString station;
    long boards = 0, firstPass = 0, finalPass = 0;
};

// Boards are told apart by their serial numbers; a check without one is a board of its own.
// A board's result is a check: one run, or a burn-in's runs together, which passes only
// when every run passed and none was cut short. Aborted checks count as runs, not in the
// yields; so do line problems, the runs that reached no board.
struct Report {
    QString source;  // the database, as it may be shown
    long runs = 0, passed = 0, failed = 0, aborted = 0, lineProblems = 0;
    long burnIns = 0;
    QString first, last;  // the earliest and latest start
    long boards = 0;
    long boardsWithVerdict = 0, firstPass = 0, finalPass = 0;
    std::vector<StationYield> stations;
    std::vector<StepCount> failuresByStep;         // boards by first failing step, most first
    std::vector<StepSpeed> stepSpeeds;             // slowest median round trip first
    std::vector<MeasurementFigures> measurements;  // in the order the steps run
    std::vector<HistoryRun> history;  // with a serial filter: that board's runs, oldest first
};

// Hears (parts done, parts in all, the part begun) as a report over many runs goes on.
using Progress = std::function<void(int, int, const QString&)>;

// Runs, yields, failures, speeds and, with a serial, the history. False with `error` set.
bool buildReport(Database& db, const Filter& filter, Report* report, QString* error,
                 const Progress& progress = {});

// Adds to the report's measurements the bars of those with limits, for the page.
bool measurementBins(Database& db, const Filter& filter, Report* report, QString* error);

// The page adds the yield per day and station and the list of runs (newest first, at most
// `maxRuns`).
bool dailyYield(Database& db, const Filter& filter, std::vector<DayYield>* days, QString* error);
bool runList(Database& db, const Filter& filter, int maxRuns, std::vector<HistoryRun>* runs,
             QString* error);

// The report as text, the way `relay-board-check report` prints it.
QStringList reportLines(const Report& report, const Filter& filter);

// How many slowest steps the text lists.
constexpr int kSlowestListed = 5;

}  // namespace records
