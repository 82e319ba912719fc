// One check run, the one shape it has everywhere: the check fills it step by step as it
// runs, and the text, the JUnit and JSON reports, the database, the spool, the report and
// the pages all read it. Plain data.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace records {

// A figure a step measured, beside the limits it had to keep.
struct Measurement {
    QString name;                 // "return time"
    std::optional<double> value;  // none: nothing could be measured, `missing` says why
    QString unit;                 // "s"
    std::optional<double> nominal = std::nullopt;
    std::optional<double> low = std::nullopt;
    std::optional<double> high = std::nullopt;
    QString missing = {};  // "did not return"

    // Within its limits; a measurement without a value never is.
    bool passed() const;
};

// The round trips of a step's requests that the board answered.
struct RoundTrips {
    int count = 0;
    double minMs = 0, medianMs = 0, p95Ms = 0, maxMs = 0;
    static RoundTrips of(std::vector<double> ms);
};

enum class StepOutcome { Passed, Failed, Skipped };
QString stepOutcomeText(StepOutcome outcome);  // "passed", "failed", "skipped"

struct StepRecord {
    QString name;
    StepOutcome outcome = StepOutcome::Skipped;
    double ms = 0;
    QString detail;  // what was seen, in a few words; for a failure, what went wrong
    std::vector<Measurement> measurements = {};
    RoundTrips roundTrips = {};
};

// What a run came to. A run that reached no board (its port could not be opened) is a
// line problem and no verdict on a board; neither is an aborted one. A started run is one
// in hand, or one that never ended (killed, a power loss): the report counts it aborted.
enum class Outcome { Passed, Failed, Aborted, LineProblem, Started };
QString outcomeText(Outcome outcome);  // "passed", "failed", "aborted", "line problem", "started"
std::optional<Outcome> outcomeFromText(const QString& text);

struct RunRecord {
    QString uuid;     // the run's own id: it is kept once, wherever it went first
    QString session;  // the check that made it: the runs of one burn-in share it
    QString serial;
    QString station;
    QString operatorName;
    QString fixture;       // the fixture or slot the board sat in; empty: not named
    QString version;       // the program's
    QString stepsVersion;  // the steps and limits it was checked against
    QString port;
    int baud = 9600;
    int address = 1;
    bool loopback = false;
    int burnInRun = 0;  // 1..N in a burn-in of N runs, 0 for a single check
    int burnInRuns = 0;
    QDateTime startedUtc;
    QDateTime endedUtc;
    Outcome outcome = Outcome::Started;
    QString note;  // why a run is aborted or a line problem; a line fact such as the echo
    std::vector<StepRecord> steps;
    double ms = 0;  // the whole run, as timed: steps that share their time overlap

    bool passed() const { return outcome == Outcome::Passed; }
    bool everyStepPassed() const;
    QStringList failedSteps() const;
    // The run's own time; a record without it (an older one) sums its steps.
    double totalMs() const;
};

// A serial number as a barcode reader types it: the whitespace and control characters
// around it (a stray space, the reader's Enter) are no part of it. Empty when nothing is
// left, or when a control character stands inside it.
QString cleanSerial(const QString& text);

QString newRunId();
// UTC with milliseconds, "2026-03-01T08:15:02.125Z": sorts as text in every database.
QString timeText(const QDateTime& time);
QDateTime timeFromText(const QString& text);

// The record's one JSON form: what --json prints, the spool keeps and the pages draw.
QJsonObject toJson(const RunRecord& run);
// nullopt when the object is not a run record (a spool line damaged by a crash).
std::optional<RunRecord> runFromJson(const QJsonObject& object);

}  // namespace records
