#include "check/boards.h"

#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "check/board_check.h"
#include "check/console.h"
#include "check/progress.h"
#include "check/recording.h"
#include "check/reports.h"
#include "records/database.h"
#include "records/html.h"
#include "records/target.h"

namespace check {

namespace {

// Ctrl-C or a script's kill ends every board's check between two steps, so that no relay
// is left on; a second one ends the program at once.
volatile std::sig_atomic_t stopSignal = 0;

void requestStop(int signal) { stopSignal = signal; }

void stopBetweenSteps() {
#ifdef _WIN32
    // Windows puts the default back before it calls the handler, as SA_RESETHAND does.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
#else
    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

// One board: its port, its check and records, and what came of its runs.
struct Board {
    BoardPort port;
    QString prefix;  // before each of its lines: its port's name when there are several
    std::unique_ptr<BoardCheck> check;  // none when the port cannot be used
    std::unique_ptr<Recording> recording;
    std::vector<RunResult> results;  // the runs that ended; a run cut short is left out
    QString failure;                 // the port could not be opened: why
    bool interrupted = false;

    bool checked() const { return failure.isEmpty() && !interrupted && !results.empty(); }
    bool passed() const {
        return checked() && std::all_of(results.begin(), results.end(),
                                        [](const RunResult& r) { return r.passed(); });
    }
};

// The records of the runs, handed from the boards' threads to this one, which writes them:
// one database connection and one spool for the whole check.
class RecordQueue {
  public:
    void push(const records::RunRecord& record) {
        const std::lock_guard lock(mutex_);
        records_.push_back(record);
        changed_.notify_one();
    }
    void boardDone() {
        const std::lock_guard lock(mutex_);
        ++done_;
        changed_.notify_one();
    }
    // Waits at most `most` for a record or for `boards` boards to be done; takes what came.
    std::vector<records::RunRecord> take(std::chrono::milliseconds most, std::size_t boards,
                                         bool* allDone) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, most, [&] { return !records_.empty() || done_ >= boards; });
        *allDone = done_ >= boards;
        return std::exchange(records_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<records::RunRecord> records_;
    std::size_t done_ = 0;
};

// The lines of a check as its steps and runs end, whichever board's thread says them.
class Lines {
  public:
    Lines(const Options& options, std::size_t boards)
        : options_(options),
          boards_(long(boards)),
          several_(boards > 1),
          text_(!options.json && !options.quiet),
          burnIn_(options.repeat > 1),
          progress_(QStringLiteral("burn-in"), long(options.repeat) * long(boards),
                    burnIn_ && !options.quiet) {}

    void heading(const Board& b) {
        if (text_)
            out(b.prefix +
                QStringLiteral("relay-board-check %1: %2, address %3%4")
                    .arg(programVersion(), b.check->lineName())
                    .arg(options_.address)
                    .arg(options_.loopback ? QStringLiteral(", loopback fixture") : QString()));
    }
    void runStarting(int run) {
        const ConsoleLock lock;
        if (!several_) progress_.update(run - 1, QStringLiteral("run %1").arg(run));
    }
    void step(const Board& b, const StepResult& step) {
        if (text_ && !burnIn_) out(b.prefix + stepLine(step));
    }
    // In a burn-in only the failing runs' steps are worth a line.
    void runEnded(const Board& b, int run, const RunResult& result) {
        const ConsoleLock lock;
        ++runsEnded_;
        if (several_) progress_.update(runsEnded_);
        if (!text_ || !burnIn_ || result.passed()) return;
        for (const StepResult& step : result.steps)
            if (step.outcome == Outcome::Failed)
                progress_.message(b.prefix +
                                  QStringLiteral("run %1: %2").arg(run).arg(stepLine(step)));
    }
    void allEnded() {
        const ConsoleLock lock;
        progress_.update(long(options_.repeat) * boards_, QStringLiteral("done"));
    }

  private:
    const Options& options_;
    const long boards_;
    const bool several_, text_, burnIn_;
    Progress progress_;
    long runsEnded_ = 0;
};

// On the board's own thread: opens its port and runs its check options.repeat times.
void checkBoard(Board& b, const Options& options, Lines& lines) {
    if (const QString why = b.check->open(); !why.isEmpty()) {
        b.failure = why;
        b.recording->couldNotRun(why);
        return;
    }
    lines.heading(b);
    for (int r = 1; r <= options.repeat; ++r) {
        if (b.check->stopRequested()) {
            b.check->allRelaysOff();
            break;
        }
        lines.runStarting(r);
        RunResult run = b.recording->runStarting(b.check->session());
        b.check->run(run, [&](const StepResult& step) {
            b.recording->stepDone(b.check->session());
            lines.step(b, step);
        });
        // Stopped on request; a run whose port went away is aborted by its record alone.
        const bool stopped = run.outcome == records::Outcome::Aborted;
        b.recording->runEnded(run, b.check->lineEchoes());
        if (stopped) break;
        lines.runEnded(b, r, run);
        b.results.push_back(std::move(run));
    }
    b.interrupted = int(b.results.size()) < options.repeat;
}

// Runs every usable board's check on a thread of its own; this thread meanwhile hands the
// records to the writer as the runs start and end, and passes a stop on to every board.
// The writer works on its own thread: nothing here waits on the database.
void runAll(std::vector<Board>& boards, const Options& options, std::optional<RecordWriter>& writer,
            RecordQueue& queue) {
    Lines lines(options, boards.size());
    stopBetweenSteps();
    // Threads of Qt's own: Qt tidies what a board's check leaves on a thread it made. A
    // std::thread, which Qt merely adopts, crashed on Windows as it ended.
    std::vector<std::unique_ptr<QThread>> threads;
    for (Board& b : boards)
        if (b.check) {
            threads.emplace_back(QThread::create([&b, &options, &lines, &queue] {
                checkBoard(b, options, lines);
                queue.boardDone();
            }));
            threads.back()->start();
        }
    // The database opens (and takes what waits in the spool) while the boards are checked,
    // rather than after the first run.
    if (writer) writer->open();
    for (bool allDone = false; !allDone;) {
        std::vector<records::RunRecord> taken =
            queue.take(std::chrono::milliseconds(50), threads.size(), &allDone);
        if (writer)
            for (const records::RunRecord& run : taken) writer->write(run);
        if (stopSignal)
            for (Board& b : boards)
                if (b.check) b.check->requestStop();
    }
    for (const std::unique_ptr<QThread>& t : threads) t->wait();
    bool allDone = false;
    for (const records::RunRecord& run :
         queue.take(std::chrono::milliseconds(0), threads.size(), &allDone))
        if (writer) writer->write(run);
    if (std::none_of(boards.begin(), boards.end(), [](const Board& b) { return b.interrupted; }))
        lines.allEnded();
}

ReportContext contextOf(const Options& options, const Board& b) {
    return {b.port.device,    options.baud,  options.address,
            options.loopback, b.interrupted, b.check && b.check->lineEchoes(),
            b.port.serial};
}

Summary summaryOf(const Board& b) {
    return b.check && b.failure.isEmpty() ? summarize(b.results, b.check->session().counters())
                                          : summarize(b.results, {});
}

QString interruptedLine(const Options& options, const Board& b) {
    return QStringLiteral("interrupted after %1 of %2 runs; relays off")
        .arg(b.results.size())
        .arg(options.repeat);
}

bool writeJunit(const Options& options, const std::vector<BoardReport>& reports, QString* error) {
    if (options.reportFile.isEmpty()) return true;
    QSaveFile file(options.reportFile);
    if (file.open(QIODevice::WriteOnly) && file.write(junitXml(reports)) >= 0 && file.commit())
        return true;
    *error = QStringLiteral("%1: the report cannot be written: %2")
                 .arg(options.reportFile, file.errorString());
    return false;
}

// One board, reported as the check has always reported one.
int reportOne(const Options& options, const Board& b) {
    if (!b.failure.isEmpty()) return cannotRun(options, b.failure);
    if (b.interrupted) {
        complain(interruptedLine(options, b));
        if (b.results.empty())
            return cannotRun(options, QStringLiteral("interrupted before a run ended"));
    }
    const Summary summary = summaryOf(b);
    const ReportContext context = contextOf(options, b);
    QString error;
    if (!writeJunit(options, {{context, b.results, summary, {}}}, &error))
        return cannotRun(options, error);
    if (options.json) {
        outBytes(jsonReport(context, b.results, summary));
    } else {
        if (!options.quiet && options.repeat > 1)
            for (const QString& line : summaryLines(summary)) out(line);
        if (!options.quiet && context.echo) out(echoLine());
        out(verdictLine(b.results));
    }
    if (b.interrupted) return kCannotRun;
    return b.passed() ? kPassed : kFailed;
}

// Several boards: each board's verdict on a line of its own, then one over all of them.
int reportSeveral(const Options& options, const std::vector<Board>& boards) {
    std::vector<BoardReport> reports;
    QStringList failed, notChecked;
    int passed = 0, checked = 0;
    for (const Board& b : boards) {
        const QString failure = b.failure.isEmpty() ? b.port.error : b.failure;
        reports.push_back({contextOf(options, b), b.results, summaryOf(b), failure});
        if (!failure.isEmpty()) complain(b.port.name + QStringLiteral(": ") + failure);
        if (b.interrupted && failure.isEmpty())
            complain(b.port.name + QStringLiteral(": ") + interruptedLine(options, b));
        checked += b.checked();
        passed += b.passed();
        if (!b.checked())
            notChecked << b.port.name;
        else if (!b.passed())
            failed << b.port.name;
    }
    QString error;
    if (!writeJunit(options, reports, &error)) return cannotRun(options, error);
    const bool interrupted =
        std::any_of(boards.begin(), boards.end(), [](const Board& b) { return b.interrupted; });
    if (options.json) {
        QString result =
            passed == int(boards.size()) ? QStringLiteral("pass") : QStringLiteral("fail");
        if (checked == 0)
            result = interrupted ? QStringLiteral("interrupted") : QStringLiteral("error");
        outBytes(jsonBoards(reports, result));
    } else {
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const Board& b = boards[i];
            if (!reports[i].error.isEmpty()) {
                out(b.prefix + QStringLiteral("FAIL  not checked: ") + reports[i].error);
                continue;
            }
            if (b.results.empty()) {
                out(b.prefix + QStringLiteral("FAIL  not checked: interrupted before a run ended"));
                continue;
            }
            if (!options.quiet && options.repeat > 1)
                for (const QString& line : summaryLines(reports[i].summary)) out(b.prefix + line);
            if (!options.quiet && reports[i].context.echo) out(b.prefix + echoLine());
            out(b.prefix + verdictLine(b.results));
        }
        if (passed == int(boards.size())) {
            out(QStringLiteral("PASS  all %1 boards passed").arg(boards.size()));
        } else {
            QString line =
                QStringLiteral("FAIL  %1 of %2 boards passed").arg(passed).arg(boards.size());
            if (!failed.isEmpty())
                line += QStringLiteral("; failed: ") + failed.join(QStringLiteral(", "));
            if (!notChecked.isEmpty())
                line += QStringLiteral("; not checked: ") + notChecked.join(QStringLiteral(", "));
            out(line);
        }
    }
    if (checked == 0) return kCannotRun;
    return passed == int(boards.size()) ? kPassed : kFailed;
}

// A page of this check's runs, every board's, when --html asked for one.
int withPage(const Options& options, const std::vector<Board>& boards, int status) {
    if (options.htmlFile.isEmpty()) return status;
    std::vector<records::RunRecord> runs;
    for (const Board& b : boards)
        runs.insert(runs.end(), b.recording->runs().begin(), b.recording->runs().end());
    QString error;
    if (records::writeRunPage(runs, options.htmlFile, &error)) return status;
    return cannotRun(options, error);
}

}  // namespace

int checkBoards(const Options& options, const std::vector<BoardPort>& ports) {
    const records::ParsedTarget target = records::parseTarget(options.db);
    if (!target.target) return cannotRun(options, target.error);
    std::optional<RecordWriter> writer;
    if (!options.noRecord) {
        // Here, on the main thread, before the writer's thread opens the database.
        records::loadDriver(*target.target);
        writer.emplace(*target.target, complain, ports.size() == 1);
    }
    RecordQueue queue;

    const CheckSettings settings{options.address, options.baud, options.loopback};
    qsizetype width = 0;
    for (const BoardPort& port : ports) width = std::max(width, port.name.size());
    std::vector<Board> boards(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Board& b = boards[i];
        b.port = ports[i];
        if (ports.size() > 1) b.prefix = b.port.name.leftJustified(width) + QStringLiteral("  ");
        b.recording = std::make_unique<Recording>(
            options, b.port.device, b.port.serial,
            writer ? Recording::Keep([&queue](const records::RunRecord& r) { queue.push(r); })
                   : Recording::Keep());
        if (b.port.error.isEmpty())
            b.check = std::make_unique<BoardCheck>(b.port.device, settings, options.echo);
    }
    runAll(boards, options, writer, queue);
    const int status =
        boards.size() == 1 ? reportOne(options, boards.front()) : reportSeveral(options, boards);
    // The verdict first; then where its records went.
    if (writer) writer->finish();
    return withPage(options, boards, status);
}

}  // namespace check
