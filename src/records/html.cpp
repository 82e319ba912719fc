/*
 * Gathers figures as one JSON object, sets that object and the scripts into an HTML template from
 * the program's resources, and writes the result as a single file. There are two ways in:
 * writeReportPage asks the database for what a filter selects, while writeRunPage works out its
 * figures from runs already in memory. Both use the same small converters, so shared parts such as
 * the failures, speeds and runs have the same keys on either page. Both then finish through page()
 * and save(), and the file is touched only after the figures are complete.
 */
#include "records/html.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>
#include <map>

namespace records {

namespace {

// A resource that cannot be opened gives empty bytes, and the caller gets no error from here.
QByteArray resource(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Text that goes inside a <script> element must not close it.
QByteArray scriptSafe(QByteArray text) { return text.replace("</", "<\\/"); }

QJsonArray runsJson(const std::vector<HistoryRun>& runs) {
    QJsonArray a;
    for (const HistoryRun& r : runs)
        a.append(QJsonObject{{"uuid", r.uuid},
                             {"started", r.started},
                             {"serial", r.serial},
                             {"station", r.station},
                             {"operator", r.operatorName},
                             {"outcome", r.outcome},
                             {"note", r.note},
                             {"failed", QJsonArray::fromStringList(r.failedSteps)}});
    return a;
}

QJsonArray failuresJson(const std::vector<StepCount>& failures) {
    QJsonArray a;
    for (const StepCount& s : failures)
        a.append(QJsonObject{{"name", s.name}, {"count", double(s.count)}, {"share", s.share}});
    return a;
}

QJsonArray speedsJson(const std::vector<StepSpeed>& speeds) {
    QJsonArray a;
    for (const StepSpeed& s : speeds)
        a.append(QJsonObject{{"name", s.name},
                             {"runs", double(s.runs)},
                             {"min", s.minMs},
                             {"median", s.medianMs},
                             {"p95", s.p95Ms},
                             {"max", s.maxMs}});
    return a;
}

// A limit that was not set becomes JSON null and its key stays, so the page can tell "no limit"
// from a limit of 0.
QJsonValue optionalJson(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

QJsonArray measurementsJson(const std::vector<MeasurementFigures>& figures) {
    QJsonArray a;
    for (const MeasurementFigures& m : figures) {
        QJsonArray bins;
        // QJsonValue has no constructor for long, so the conversion picks one; a double holds
        // whole numbers exactly up to 2^53.
        for (long b : m.bins) bins.append(double(b));
        a.append(QJsonObject{{"step", m.step},
                             {"name", m.name},
                             {"unit", m.unit},
                             {"low", optionalJson(m.low)},
                             {"high", optionalJson(m.high)},
                             {"count", double(m.count)},
                             {"missing", double(m.missing)},
                             {"missingText", m.missingText},
                             {"outside", double(m.outside)},
                             {"mean", m.capability.mean},
                             {"sd", m.capability.sd},
                             {"cpk", optionalJson(m.capability.cpk)},
                             {"bins", bins}});
    }
    return a;
}

QString generated() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure on the way
// leaves an earlier page as it was. `error` must not be null: it is written without a check.
bool save(const QString& file, const QByteArray& bytes, QString* error) {
    QSaveFile f(file);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
    *error = QStringLiteral("%1: the page cannot be written: %2").arg(file, f.errorString());
    return false;
}

// The same figures as the database gives a report, for the runs of one check.
std::vector<StepSpeed> speedsOf(const std::vector<RunRecord>& runs) {
    // The map sorts by name, so the order in which steps first appear is kept apart here.
    std::vector<QString> order;
    std::map<QString, SpeedTally> byStep;
    for (const RunRecord& run : runs)
        for (const StepRecord& s : run.steps) {
            // Skipped before the step is entered in `order`: a step without an answered request
            // gets no row, instead of a row of zeros.
            if (s.roundTrips.count == 0) continue;
            if (!byStep.count(s.name)) order.push_back(s.name);
            byStep[s.name].add(s.roundTrips);
        }
    std::vector<StepSpeed> speeds;
    // The number of rows already there is handed on with the name: 0 for the first step, 1 for the
    // second.
    for (const QString& name : order)
        speeds.push_back(byStep[name].result(name, int(speeds.size())));
    return speeds;
}

}  // namespace

// The title stands in markup and is escaped as HTML. The scripts and the data stand inside script
// elements, where HTML escapes would not be decoded, so they go through scriptSafe instead.
QByteArray page(const QJsonObject& data) {
    QByteArray html = resource(QStringLiteral(":/records/report.html"));
    const QByteArray title = data["title"].toString().toHtmlEscaped().toUtf8();
    html.replace("@TITLE@", title);
    html.replace("/*@CHART_JS@*/", scriptSafe(resource(QStringLiteral(":/records/chart.umd.js"))));
    // In a JSON string "<\/" reads back as "</", so a note holding "</b>" reaches the page
    // unchanged.
    html.replace("/*@DATA@*/", scriptSafe(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    html.replace("/*@PAGE_JS@*/", scriptSafe(resource(QStringLiteral(":/records/report.js"))));
    return html;
}

namespace {

// The figures and charts of one report: the page shows those of every station together, or
// of the one its station filter picks.
QJsonObject figuresJson(const Report& report) {
    // The chart shows the steps in the order they run.
    std::vector<StepSpeed> speeds = report.stepSpeeds;
    // Sorts a copy, as the report is const; steps with the same position keep the order the report
    // gave them.
    std::stable_sort(speeds.begin(), speeds.end(), [](const StepSpeed& a, const StepSpeed& b) {
        return a.position < b.position;
    });
    return QJsonObject{
        {"summary", QJsonObject{{"runs", double(report.runs)},
                                {"passed", double(report.passed)},
                                {"failed", double(report.failed)},
                                {"aborted", double(report.aborted)},
                                {"lineProblems", double(report.lineProblems)},
                                {"boards", double(report.boards)},
                                {"boardsWithVerdict", double(report.boardsWithVerdict)},
                                {"firstPass", double(report.firstPass)},
                                {"finalPass", double(report.finalPass)}}},
        {"failures", failuresJson(report.failuresByStep)},
        {"speeds", speedsJson(speeds)},
        {"measurements", measurementsJson(report.measurements)}};
}

// Beyond this many stations the page filters its table alone: each station's figures
// are a report of their own.
constexpr std::size_t kStationsWithFigures = 50;

}  // namespace

// The queries run in a chain that stops at the first failure, with `error` left as that query set
// it and no file written. buildReport comes before measurementBins because both work on the same
// Report.
bool writeReportPage(Database& db, const Filter& filter, const QString& file, QString* error) {
    Report report;
    std::vector<DayYield> days;
    std::vector<HistoryRun> runs;
    if (!buildReport(db, filter, &report, error) || !measurementBins(db, filter, &report, error) ||
        !dailyYield(db, filter, &days, error) || !runList(db, filter, kRunsInPage, &runs, error))
        return false;
    QJsonObject byStation;
    // With a single station the total figures are already its own, so `byStation` stays empty, as
    // it does from 51 stations on. Between those, each station costs another buildReport and
    // measurementBins.
    if (report.stations.size() > 1 && report.stations.size() <= kStationsWithFigures)
        for (const StationYield& y : report.stations) {
            // A copy with only the station replaced, so the filter's other conditions hold for the
            // station's figures too.
            Filter one = filter;
            one.station = y.station;
            Report part;
            if (!buildReport(db, one, &part, error) || !measurementBins(db, one, &part, error))
                return false;
            byStation.insert(y.station, figuresJson(part));
        }
    QJsonArray dayArray;
    for (const DayYield& d : days)
        dayArray.append(QJsonObject{{"day", d.day},
                                    {"station", d.station},
                                    {"boards", double(d.boards)},
                                    {"firstPass", double(d.firstPass)}});
    // mid() and the later value(0) both accept an empty list, so a report without lines gives an
    // empty scope, not an access out of range.
    const QStringList scope = reportLines(report, filter).mid(0, 1);
    QJsonObject data = figuresJson(report);
    data.insert("title", QStringLiteral("Board checks"));
    // Both texts go into one arg() call, which fills the places in a single pass: a "%2" inside
    // the scope line is not taken for a placeholder.
    data.insert("subtitle", QStringLiteral("%1; made %2").arg(scope.value(0), generated()));
    data.insert("days", dayArray);
    data.insert("byStation", byStation);
    data.insert("runs", runsJson(runs));
    // The number of runs in the report, not the length of the list: with 25000 runs the page lists
    // 20000 and can still give the total.
    data.insert("runsTotal", double(report.runs));
    return save(file, page(data), error);
}

bool writeRunPage(const std::vector<RunRecord>& runs, const QString& file, QString* error) {
    // One slot for each Outcome, indexed by its numeric value; a new enumerator needs another slot
    // here.
    long counts[5] = {0, 0, 0, 0, 0};
    std::vector<HistoryRun> list;
    std::vector<StepCount> failures;
    QJsonArray records;
    for (const RunRecord& run : runs) {
        ++counts[int(run.outcome)];
        list.push_back({run.uuid, timeText(run.startedUtc), timeText(run.endedUtc), run.serial,
                        run.station, run.operatorName, outcomeText(run.outcome), run.note,
                        run.failedSteps()});
        // Failed steps of an aborted run are left out, because the shares below are taken over
        // runs with a verdict only.
        if (run.outcome == Outcome::Failed)
            for (const QString& name : run.failedSteps()) {
                // A linear search in a vector keeps the steps in the order they first failed,
                // which the stable sort below preserves between equal counts.
                auto it = std::find_if(failures.begin(), failures.end(),
                                       [&](const StepCount& c) { return c.name == name; });
                // insert() may move the elements, so the iterator is taken from its result before
                // the count is raised.
                if (it == failures.end()) it = failures.insert(failures.end(), {name, 0, 0});
                ++it->count;
            }
        records.append(toJson(run));
    }
    std::stable_sort(failures.begin(), failures.end(),
                     [](const StepCount& a, const StepCount& b) { return a.count > b.count; });
    // Aborted, started and line problem runs are no verdict. With 8 passed, 2 failed and 3
    // aborted, a step that failed in both failed runs has a share of 2 / 10 = 0.2.
    const long verdicts = counts[int(Outcome::Passed)] + counts[int(Outcome::Failed)];
    for (StepCount& f : failures) f.share = verdicts ? double(f.count) / double(verdicts) : 0;
    // Turns only the list round, so the last run given comes first; `records` keeps the order of
    // `runs`.
    std::reverse(list.begin(), list.end());
    // The title and subtitle describe the first run and stand for the others. Without runs the
    // pointer is null, and the page falls back to a general title and the time it was made.
    const RunRecord* first = runs.empty() ? nullptr : &runs.front();
    QStringList boards;
    // Counts different serials, so ten burn-in runs of one board make one board.
    for (const RunRecord& r : runs)
        if (!boards.contains(r.serial)) boards << r.serial;
    // A run still marked as started is added to the aborted ones, so the four outcome figures add
    // up to the number of runs.
    const QJsonObject data{
        {"title", first && !first->serial.isEmpty() ? QStringLiteral("Board %1").arg(first->serial)
                                                    : QStringLiteral("Board check")},
        {"subtitle",
         first ? QStringLiteral("%1 at %2 baud, address %3; station %4, operator %5; "
                                "relay-board-check %6; made %7")
                     .arg(first->port)
                     .arg(first->baud)
                     .arg(first->address)
                     .arg(first->station, first->operatorName, first->version, generated())
               : generated()},
        {"summary", QJsonObject{{"runs", double(runs.size())},
                                {"passed", double(counts[int(Outcome::Passed)])},
                                {"failed", double(counts[int(Outcome::Failed)])},
                                {"aborted", double(counts[int(Outcome::Aborted)] +
                                                   counts[int(Outcome::Started)])},
                                {"lineProblems", double(counts[int(Outcome::LineProblem)])},
                                {"boards", double(boards.size())}}},
        {"failures", failuresJson(failures)},
        {"speeds", speedsJson(speedsOf(runs))},
        {"records", records},
        {"runs", runsJson(list)},
        {"runsTotal", double(list.size())}};
    return save(file, page(data), error);
}

}  // namespace records
