#include "check/recording.h"

#include <QFileInfo>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include "check/options.h"
#include "check/progress.h"
#include "core/gateway_address.h"
#include "records/html.h"
#include "records/report.h"

namespace check {

namespace {

QString outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Passed:
            return QStringLiteral("passed");
        case Outcome::Failed:
            return QStringLiteral("failed");
        case Outcome::Skipped:
            break;
    }
    return QStringLiteral("skipped");
}

// A pulled adapter (or a stopped virtual board) takes its device node with it. A gateway
// has none to take.
bool portGone(const QString& device) {
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return false;
#else
    return !core::isGatewayAddress(device) && !QFileInfo::exists(device);
#endif
}

const char kEchoNote[] = "the adapter echoes what it sends";

// What a run came to, and why when that is not the board's doing.
std::pair<records::Outcome, QString> verdict(const RunResult& run, bool lineEchoes,
                                             const QString& device) {
    using records::Outcome;
    const QStringList failed = run.failedSteps();
    if (run.interrupted)
        return {Outcome::Aborted, QStringLiteral("stopped after %1 step(s)").arg(run.steps.size())};
    if (!failed.isEmpty() && portGone(device))
        return {Outcome::Aborted, QStringLiteral("the port went away during the run")};
    // The first step is the gate: when nothing answers, the line is at fault, not the board.
    const StepResult* gate = run.steps.empty() ? nullptr : &run.steps.front();
    if (gate && gate->outcome == check::Outcome::Failed &&
        gate->detail.startsWith(QLatin1String("no answer")))
        return {Outcome::LineProblem, QStringLiteral("no board answers: ") + gate->detail};
    if (!failed.isEmpty() && lineEchoes) return {Outcome::LineProblem, QLatin1String(kEchoNote)};
    return {failed.isEmpty() ? Outcome::Passed : Outcome::Failed,
            lineEchoes ? QLatin1String(kEchoNote) : QString()};
}

}  // namespace

Recording::Recording(const Options& options, const QString& device, const QString& serial,
                     Keep keep)
    : options_(options), device_(device), serial_(serial), keep_(std::move(keep)) {}

records::RunRecord Recording::started() const {
    records::RunRecord r;
    r.uuid = records::newRunId();
    r.serial = serial_;
    r.station = options_.station.isEmpty() ? records::defaultStation() : options_.station;
    r.operatorName =
        options_.operatorName.isEmpty() ? records::defaultOperator() : options_.operatorName;
    r.version = programVersion();
    r.port = device_;
    r.baud = options_.baud;
    r.address = options_.address;
    r.loopback = options_.loopback;
    r.burnInRuns = options_.repeat > 1 ? options_.repeat : 0;
    r.burnInRun = options_.repeat > 1 ? int(runs_.size()) + 1 : 0;
    r.startedUtc = runStart_.isValid() ? runStart_ : QDateTime::currentDateTimeUtc();
    return r;
}

void Recording::runStarting(const Session& session) {
    runStart_ = QDateTime::currentDateTimeUtc();
    tripsSeen_ = session.counters().roundTripsMs.size();
    stepTrips_.clear();
}

void Recording::stepDone(const Session& session) {
    const std::vector<double>& all = session.counters().roundTripsMs;
    stepTrips_.push_back(records::RoundTrips::of(
        std::vector<double>(all.begin() + std::ptrdiff_t(tripsSeen_), all.end())));
    tripsSeen_ = all.size();
}

void Recording::runEnded(const RunResult& run, bool lineEchoes) {
    records::RunRecord r = started();
    r.endedUtc = QDateTime::currentDateTimeUtc();
    std::tie(r.outcome, r.note) = verdict(run, lineEchoes, device_);
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        const StepResult& s = run.steps[i];
        records::StepRecord step{s.name,
                                 outcomeText(s.outcome),
                                 s.detail,
                                 s.ms,
                                 i < stepTrips_.size() ? stepTrips_[i] : records::RoundTrips{},
                                 {}};
        for (const Measurement& m : s.measurements)
            step.measurements.push_back({m.name, m.value, m.unit, m.nominal, m.low, m.high});
        r.steps.push_back(std::move(step));
    }
    keep(std::move(r));
}

void Recording::couldNotRun(const QString& reason) {
    records::RunRecord r = started();
    r.endedUtc = r.startedUtc;
    r.outcome = records::Outcome::LineProblem;
    r.note = reason;
    keep(std::move(r));
}

void Recording::keep(records::RunRecord record) {
    if (keep_) keep_(record);
    runs_.push_back(std::move(record));
}

int runReport(const ReportOptions& options) {
    auto fail = [](const QString& reason) {
        std::fprintf(stderr, "relay-board-check report: %s\n", qPrintable(reason));
        return 2;
    };
    const records::ParsedTarget target = records::parseTarget(options.db);
    if (!target.target) return fail(target.error);
    QString error;
    const auto db =
        records::Database::open(*target.target, records::Database::Mode::ReadExisting, &error);
    if (!db) return fail(error);
    const records::Filter filter{options.since, options.until, options.station, options.serial};
    records::Report report;
    {
        // A year of a line's runs takes seconds: a person at a terminal sees it go on; a
        // script's log gets the report alone.
#ifdef Q_OS_WIN
        const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
        const bool terminal = isatty(STDERR_FILENO) == 1;
#endif
        Progress progress(QStringLiteral("report"), 5, terminal);
        if (!records::buildReport(
                *db, filter, &report, &error,
                [&progress](int done, int, const QString& part) { progress.update(done, part); }))
            return fail(error);
    }
    for (const QString& line : records::reportLines(report, filter))
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    if (!options.htmlFile.isEmpty() &&
        !records::writeReportPage(*db, filter, options.htmlFile, &error))
        return fail(error);
    return 0;
}

}  // namespace check
