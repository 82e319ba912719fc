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
#include "records/html.h"
#include "records/report.h"

namespace check {

namespace {

// A pulled adapter (or a stopped virtual board) takes its device node with it.
bool portGone(const QString& device) {
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return false;
#else
    return !QFileInfo::exists(device);
#endif
}

const char kEchoNote[] = "the adapter echoes what it sends";

// Why a run that ended is not the board's verdict, or what it says about the line.
void settle(RunResult& run, bool lineEchoes, const QString& device) {
    using records::Outcome;
    if (run.outcome == Outcome::Aborted) return;
    if (run.outcome == Outcome::Failed && portGone(device)) {
        run.outcome = Outcome::Aborted;
        run.note = QStringLiteral("the port went away during the run");
        return;
    }
    // The first step is the gate: when nothing answers, the line is at fault, not the board.
    const StepResult* gate = run.steps.empty() ? nullptr : &run.steps.front();
    if (gate && gate->outcome == check::Outcome::Failed &&
        gate->detail.startsWith(QLatin1String("no answer"))) {
        run.outcome = Outcome::LineProblem;
        run.note = QStringLiteral("no board answers: ") + gate->detail;
        return;
    }
    if (run.outcome == Outcome::Failed && lineEchoes) run.outcome = Outcome::LineProblem;
    if (lineEchoes) run.note = QLatin1String(kEchoNote);
}

}  // namespace

Recording::Recording(const Options& options, const QString& device,
                     std::optional<records::Target> target, Say say)
    : options_(options), device_(device), session_(records::newRunId()) {
    if (target) recorder_ = std::make_unique<records::Recorder>(*target, std::move(say));
}

RunResult Recording::started() const {
    RunResult r;
    r.uuid = records::newRunId();
    r.session = session_;
    r.serial = options_.serial;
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
    r.startedUtc = QDateTime::currentDateTimeUtc();
    return r;
}

RunResult Recording::runStarting(const Session& session) {
    tripsSeen_ = session.counters().roundTripsMs.size();
    stepTrips_.clear();
    return started();
}

void Recording::stepDone(const Session& session) {
    const std::vector<double>& all = session.counters().roundTripsMs;
    stepTrips_.push_back(records::RoundTrips::of(
        std::vector<double>(all.begin() + std::ptrdiff_t(tripsSeen_), all.end())));
    tripsSeen_ = all.size();
}

void Recording::runEnded(RunResult& run, bool lineEchoes) {
    run.endedUtc = QDateTime::currentDateTimeUtc();
    settle(run, lineEchoes, device_);
    for (std::size_t i = 0; i < run.steps.size() && i < stepTrips_.size(); ++i)
        run.steps[i].roundTrips = stepTrips_[i];
    keep(run);
}

void Recording::couldNotRun(const QString& reason) {
    RunResult r = started();
    r.endedUtc = r.startedUtc;
    r.outcome = records::Outcome::LineProblem;
    r.note = reason;
    keep(r);
}

void Recording::keep(const RunResult& record) {
    if (recorder_) recorder_->record(record);
    runs_.push_back(record);
}

namespace {

// The report as read from one opening of the records; false with `error` set.
bool readReport(const records::Target& target, const ReportOptions& options,
                const records::Filter& filter, records::Report* report, bool* whole,
                QString* error) {
    const auto db = records::Database::open(target, records::Database::Mode::ReadExisting, error);
    if (!db) return false;
        // A year of a line's runs takes seconds: a person at a terminal sees it go on; a
        // script's log gets the report alone.
#ifdef Q_OS_WIN
    const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
    const bool terminal = isatty(STDERR_FILENO) == 1;
#endif
    {
        Progress progress(QStringLiteral("report"), 5, terminal);
        if (!records::buildReport(
                *db, filter, report, error,
                [&progress](int done, int, const QString& part) { progress.update(done, part); }))
            return false;
    }
    if (!options.htmlFile.isEmpty() &&
        !records::writeReportPage(*db, filter, options.htmlFile, error))
        return false;
    *whole = db->unchangedSinceOpen();
    return true;
}

}  // namespace

int runReport(const ReportOptions& options) {
    auto fail = [](const QString& reason) {
        std::fprintf(stderr, "relay-board-check report: %s\n", qPrintable(reason));
        return 2;
    };
    const records::ParsedTarget target = records::parseTarget(options.db);
    if (!target.target) return fail(target.error);
    const records::Filter filter{options.since, options.until, options.station, options.serial};
    records::Report report;
    QString error;
    // A station that wrote while the records were read may have left them half seen: they
    // are read again, and a station that keeps writing gets no more than a few tries.
    constexpr int kReadings = 3;
    bool whole = false;
    for (int reading = 0; !whole && reading < kReadings; ++reading) {
        report = {};
        if (!readReport(*target.target, options, filter, &report, &whole, &error))
            return fail(error);
    }
    for (const QString& line : records::reportLines(report, filter))
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace check
