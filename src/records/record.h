// One check run as it is kept: who checked which board where, how each step went, and
// how the board's replies looked. Plain data; the database, the spool and the pages all
// read and write this one shape.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace records {

// A figure a step measured, beside the limits it had to keep.
struct Measurement {
    QString name;  // "return time"
    double value = 0;
    QString unit;  // "s"
    std::optional<double> nominal;
    std::optional<double> low;
    std::optional<double> high;
};

// The round trips of a step's requests that the board answered.
struct RoundTrips {
    int count = 0;
    double minMs = 0, medianMs = 0, p95Ms = 0, maxMs = 0;
    static RoundTrips of(std::vector<double> ms);
};

struct StepRecord {
    QString name;
    QString outcome;  // "passed", "failed", "skipped"
    QString detail;
    double ms = 0;
    RoundTrips roundTrips;
    std::vector<Measurement> measurements;
};

// What a run came to. A line problem (no board answers, an echoing adapter that spoils the
// replies) says nothing about the board; neither does an aborted run.
enum class Outcome { Passed, Failed, Aborted, LineProblem };
QString outcomeText(Outcome outcome);  // "passed", "failed", "aborted", "line problem"
std::optional<Outcome> outcomeFromText(const QString& text);

struct RunRecord {
    QString uuid;  // a run is kept once, wherever it went first (spool or database)
    QString serial;
    QString station;
    QString operatorName;
    QString version;
    QString port;
    int baud = 9600;
    int address = 1;
    bool loopback = false;
    int burnInRun = 0;  // 1..N in a burn-in of N runs, 0 for a single check
    int burnInRuns = 0;
    QDateTime startedUtc;
    QDateTime endedUtc;
    Outcome outcome = Outcome::Aborted;
    QString note;  // why a run is a line problem or aborted; a line fact such as the echo
    std::vector<StepRecord> steps;
};

QString newRunId();
// UTC with milliseconds, "2026-03-01T08:15:02.125Z": sorts as text in every database.
QString timeText(const QDateTime& time);
QDateTime timeFromText(const QString& text);

QJsonObject toJson(const RunRecord& run);
// nullopt when the object is not a run record (a spool line damaged by a crash).
std::optional<RunRecord> runFromJson(const QJsonObject& object);

}  // namespace records
