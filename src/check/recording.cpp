#include "check/recording.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include "check/options.h"
#include "check/progress.h"
#include "check/steps.h"
#include "core/gateway_address.h"
#include "records/html.h"
#include "records/report.h"

namespace check {

namespace {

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

// Why a run that ended is not the board's verdict, or what it says about the line. A board
// that gave the operator a FAIL has failed, whatever the cause: a silent board, an
// echoing line. Only a run stopped on request, or whose port went away, is aborted.
void settle(RunResult& run, bool lineEchoes, const QString& device) {
    using records::Outcome;
    if (run.outcome == Outcome::Aborted) return;
    if (run.outcome == Outcome::Failed && portGone(device)) {
        run.outcome = Outcome::Aborted;
        run.note = QStringLiteral("the port went away during the run");
        return;
    }
    // The first step is the gate: when nothing answers, the line may be at fault as well.
    const StepResult* gate = run.steps.empty() ? nullptr : &run.steps.front();
    if (gate && gate->outcome == check::Outcome::Failed &&
        gate->detail.startsWith(QLatin1String("no answer")))
        run.note = QStringLiteral("no board answers: ") + gate->detail;
    else if (lineEchoes)
        run.note = QLatin1String(kEchoNote);
}

// What a record was checked against: the steps in their order and the timed switch's
// limits, as a short fingerprint that changes whenever one of them does.
QString stepsVersion(const Options& options) {
    QStringList parts;
    parts << stepNames(checkStages({options.address, options.baud, options.loopback}));
    parts << QString::number(kTimedSwitchTenths)
          << QString::number(qint64(kTimedSwitchTolerance.count()));
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12));
}

}  // namespace

Recording::Recording(const Options& options, const QString& device, const QString& serial,
                     Keep keep)
    : options_(options),
      device_(device),
      serial_(serial),
      session_(records::newRunId()),
      stepsVersion_(stepsVersion(options)),
      keep_(std::move(keep)) {}

RunResult Recording::started() const {
    RunResult r;
    r.uuid = records::newRunId();
    r.session = session_;
    r.serial = serial_;
    r.station = options_.station.isEmpty() ? records::defaultStation() : options_.station;
    r.operatorName =
        options_.operatorName.isEmpty() ? records::defaultOperator() : options_.operatorName;
    r.version = programVersion();
    r.stepsVersion = stepsVersion_;
    r.fixture = options_.fixture;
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
    RunResult run = started();
    if (keep_) keep_(run);
    return run;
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
    runs_.push_back(run);
    if (keep_) keep_(run);
}

void Recording::couldNotRun(const QString& reason) {
    RunResult r = started();
    r.endedUtc = r.startedUtc;
    r.outcome = records::Outcome::LineProblem;
    r.note = reason;
    runs_.push_back(r);
    if (keep_) keep_(r);
}

RecordWriter::RecordWriter(records::Target target, Say say, bool sayRecorded)
    : recorder_(std::move(target), say),
      say_(std::move(say)),
      sayRecorded_(sayRecorded),
      thread_(QThread::create([this] { work(); })) {
    thread_->start();
}

RecordWriter::~RecordWriter() {
    // Whatever is still to be written is spooled rather than waited for.
    recorder_.giveUp();
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    thread_->wait();
}

void RecordWriter::open() {
    const std::lock_guard lock(mutex_);
    openAsked_ = true;
    changed_.notify_all();
}

void RecordWriter::write(const records::RunRecord& run) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(run);
    changed_.notify_all();
}

void RecordWriter::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !idle(); });
        if (idle()) break;  // ending, with nothing left
        busy_ = true;
        if (openAsked_) {
            openAsked_ = false;
            lock.unlock();
            recorder_.open();
        } else {
            const records::RunRecord run = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            if (run.outcome == records::Outcome::Started) {
                recorder_.started(run);
            } else {
                const records::Kept kept = recorder_.record(run);
                // The check says why it could not run; where its record went is nothing
                // to add.
                if (run.outcome != records::Outcome::LineProblem || !run.steps.empty()) tell(kept);
            }
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
    lock.unlock();
    recorder_.close();
}

void RecordWriter::finish() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kRecordsAfterVerdict, [this] { return idle(); })) {
        lock.unlock();
        recorder_.giveUp();
        lock.lock();
        changed_.wait(lock, [this] { return idle(); });
    }
    if (sayRecorded_ && recorded_ > 1 && lastTold_ == QLatin1String("recorded"))
        say_(QStringLiteral("%1 runs recorded in %2")
                 .arg(recorded_ + sentFromSpool_)
                 .arg(recorder_.target()));
    recorded_ = 0;
    sentFromSpool_ = 0;
}

void RecordWriter::tell(const records::Kept& kept) {
    if (kept.id) ++recorded_;
    // The runs that waited in the spool while the database did not answer are recorded
    // now too.
    sentFromSpool_ += kept.sent;
    // A burn-in says where its records go when that changes, not after every run: a
    // database that stops answering is one line, whatever each attempt to reach it says.
    const QString where = kept.id ? QStringLiteral("recorded") : kept.line.section(':', 0, 0);
    if (where == lastTold_) return;
    // Back in the database after the spool: the recorder has said so.
    const bool back = kept.id && !lastTold_.isEmpty();
    lastTold_ = where;
    if ((kept.id && !sayRecorded_) || back) return;
    say_(kept.line);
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
    const records::Filter filter{options.since,  options.until,          options.station,
                                 options.serial, options.withoutBurnIns, QString()};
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
