// relay-board-check: the production check of a relay board, for scripts and CI servers.
#include <QCoreApplication>
#include <QSaveFile>
#include <csignal>
#include <cstdio>
#include <vector>

#include "boardlink/board_link.h"
#include "boardlink/ports.h"
#include "check/options.h"
#include "check/progress.h"
#include "check/recording.h"
#include "check/reports.h"
#include "check/run.h"
#include "check/scan.h"
#include "check/session.h"
#include "check/steps.h"
#include "core/gateway_address.h"
#include "records/html.h"
#include "records/target.h"

namespace {

enum ExitCode { kPassed = 0, kFailed = 1, kCannotRun = 2 };

// Ctrl-C or a script's kill ends a burn-in between two steps, so that no relay is left on;
// a second one ends the program at once.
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

void out(const QString& text) {
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void outBytes(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

int cannotRun(const check::Options& options, const QString& reason) {
    std::fprintf(stderr, "relay-board-check: %s\n", qPrintable(reason));
    if (options.json) outBytes(check::jsonError(reason));
    return kCannotRun;
}

// Searches `devices` in turn for a board; the first found ends the search. A port that
// cannot be opened is passed over when there are others to search.
int scan(const check::Options& options, const QStringList& devices) {
    if (devices.isEmpty())
        return cannotRun(options, QStringLiteral("no serial port found; name one with --port"));
    // A gateway's line runs at the gateway's own rate: only its unit ids are searched.
    const bool gateway = devices.size() == 1 && core::isGatewayAddress(devices.front());
    const QList<int> bauds =
        options.baudGiven || gateway ? QList<int>{options.baud} : check::baudRates();
    if (gateway && !options.json && !options.quiet)
        out(QStringLiteral("%1: unit ids only; rates are not scanned (a gateway's line runs at "
                           "the gateway's own setting)")
                .arg(devices.front()));
    check::ScanResult result;
    long requests = 0;
    QString device;
    for (const QString& each : devices) {
        device = each;
        {
            const QString what =
                devices.size() > 1 ? QStringLiteral("scan %1").arg(device) : QStringLiteral("scan");
            check::Progress progress(what, long(bauds.size()) * 248, !options.quiet);
            result = check::scanForBoard(
                device, bauds, options.echo, [&progress](long done, long, int baud, int address) {
                    progress.update(
                        done, baud ? QStringLiteral("%1 baud, address %2").arg(baud).arg(address)
                                   : QString());
                });
        }
        requests += result.requests;
        if (!result.error.isEmpty()) {
            if (devices.size() == 1) return cannotRun(options, result.error);
            std::fprintf(stderr, "relay-board-check: %s; passed over\n", qPrintable(result.error));
            continue;
        }
        if (result.found) break;
    }
    result.requests = requests;
    if (options.json) {
        outBytes(
            check::jsonScan(result.found ? device : devices.join(QStringLiteral(", ")), result));
    } else if (result.found) {
        out(gateway ? QStringLiteral("Found a board at address %1, through the gateway, after "
                                     "%2 request(s). Check it with:")
                          .arg(result.address)
                          .arg(result.requests)
                    : QStringLiteral("Found a board at address %1, %2 baud, after %3 "
                                     "request(s). Check it with:")
                          .arg(result.address)
                          .arg(result.baud)
                          .arg(result.requests));
        if (result.echo) out(check::echoLine());
        out(QStringLiteral("  ") + check::settingsToUse(device, result));
    } else {
        out(QStringLiteral("No board answered on %1 (%2 requests).")
                .arg(devices.join(QStringLiteral(", ")))
                .arg(result.requests));
    }
    return result.found ? kPassed : kFailed;
}

// The runs of a check or a burn-in; a run cut short by a stop signal is left out (its
// record keeps it).
struct Runs {
    std::vector<check::RunResult> results;
    bool interrupted = false;
};

Runs runRepeatedly(const check::Options& options, const std::vector<check::Step>& steps,
                   check::Session& session, check::Recording& recording) {
    const bool text = !options.json && !options.quiet;
    const bool burnIn = options.repeat > 1;
    Runs runs;
    check::Progress progress(QStringLiteral("burn-in"), options.repeat, burnIn && !options.quiet);
    stopBetweenSteps();
    for (int r = 1; r <= options.repeat; ++r) {
        progress.update(r - 1, QStringLiteral("run %1").arg(r));
        check::RunResult run = recording.runStarting(session);
        check::runCheck(
            steps, session, run,
            [&](const check::StepResult& step) {
                recording.stepDone(session);
                if (text && !burnIn) out(check::stepLine(step));
            },
            [] { return stopSignal != 0; });
        const bool stopped = run.outcome == records::Outcome::Aborted;
        recording.runEnded(run, session.link().echoes());
        // A run cut short says nothing about the board: it is left out.
        if (stopped) {
            runs.interrupted = true;
            return runs;
        }
        // In a burn-in only the failing runs' steps are worth a line.
        if (text && burnIn && !run.passed())
            for (const check::StepResult& step : run.steps)
                if (step.outcome == check::Outcome::Failed)
                    progress.message(
                        QStringLiteral("run %1: %2").arg(r).arg(check::stepLine(step)));
        runs.results.push_back(std::move(run));
    }
    progress.update(options.repeat, QStringLiteral("done"));
    return runs;
}

// The verdict on standard output, and the report file when one was asked for.
int report(const check::Options& options, const QString& device, const Runs& runs,
           const check::Session& session, bool lineEchoes) {
    const check::Summary summary = check::summarize(runs.results, session.counters());
    const bool passed = summary.passes == summary.runs;
    const check::ReportContext context{device,           options.baud,     options.address,
                                       options.loopback, runs.interrupted, lineEchoes};
    if (!options.reportFile.isEmpty()) {
        QSaveFile file(options.reportFile);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(check::junitXml(context, runs.results)) < 0 || !file.commit())
            return cannotRun(options, QStringLiteral("%1: the report cannot be written: %2")
                                          .arg(options.reportFile, file.errorString()));
    }
    if (options.json) {
        outBytes(check::jsonReport(context, runs.results, summary));
    } else {
        if (!options.quiet && options.repeat > 1)
            for (const QString& line : check::summaryLines(summary)) out(line);
        if (!options.quiet && context.echo) out(check::echoLine());
        out(check::verdictLine(runs.results));
    }
    if (runs.interrupted) return kCannotRun;
    return passed ? kPassed : kFailed;
}

// A page of this check's runs, when --html asked for one.
int withPage(const check::Options& options, const check::Recording& recording, int status) {
    QString error;
    if (options.htmlFile.isEmpty() ||
        records::writeRunPage(recording.runs(), options.htmlFile, &error))
        return status;
    return cannotRun(options, error);
}

int runChecks(const check::Options& options, const QString& device) {
    const records::ParsedTarget target = records::parseTarget(options.db);
    if (!target.target) return cannotRun(options, target.error);
    check::Recording recording(
        options, device, options.noRecord ? std::nullopt : target.target, [](const QString& line) {
            std::fprintf(stderr, "relay-board-check: %s\n", qPrintable(line));
        });
    const auto link = boardlink::BoardLink::create(device, options.baud);
    QString openFailure;
    if (!link)
        openFailure = QStringLiteral("%1: cannot be used as a serial port").arg(device);
    else if (const int error = link->connect())
        openFailure = boardlink::openFailureReason(device, error);
    if (!openFailure.isEmpty()) {
        recording.couldNotRun(openFailure);
        return cannotRun(options, openFailure);
    }
    link->setEchoExpected(options.echo);

    const check::CheckSettings settings{options.address, options.baud, options.loopback};
    check::Session session(*link, options.address);
    if (!options.json && !options.quiet)
        out(QStringLiteral("relay-board-check %1: %2, address %3%4")
                .arg(check::programVersion(),
                     link->throughGateway()
                         ? link->displayName()
                         : QStringLiteral("%1, %2 baud").arg(device).arg(options.baud))
                .arg(options.address)
                .arg(options.loopback ? QStringLiteral(", loopback fixture") : QString()));
    const Runs runs = runRepeatedly(options, check::checkSteps(settings), session, recording);
    if (runs.interrupted) {
        session.link().writeAllRelays(false);
        std::fprintf(stderr, "relay-board-check: interrupted after %d of %d runs; relays off\n",
                     int(runs.results.size()), options.repeat);
        if (runs.results.empty())
            return withPage(options, recording,
                            cannotRun(options, QStringLiteral("interrupted before a run ended")));
    }
    const int status = report(options, device, runs, session, link->echoes());
    // The verdict first; then where its record went.
    recording.finish();
    return withPage(options, recording, status);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("relay-board-check"));
    QCoreApplication::setApplicationVersion(check::programVersion());

    const check::CommandLine line = check::parseCommandLine(app.arguments().mid(1));
    switch (line.action) {
        case check::CommandLine::Action::Help:
            std::fputs(qPrintable(line.reportHelp ? check::reportHelpText() : check::helpText()),
                       stdout);
            return kPassed;
        case check::CommandLine::Action::Report:
            return check::runReport(line.report);
        case check::CommandLine::Action::Version:
            out(QStringLiteral("relay-board-check ") + check::programVersion());
            return kPassed;
        case check::CommandLine::Action::Error:
            std::fprintf(stderr,
                         "relay-board-check: %s\nTry 'relay-board-check --help' for the options.\n",
                         qPrintable(line.error));
            return kCannotRun;
        case check::CommandLine::Action::Check:
            break;
    }
    const check::Options& options = line.options;
    // A search with no port named goes over every port the machine has.
    if (options.scan && (options.port.isEmpty() || options.port == boardlink::kAuto))
        return scan(options, boardlink::existingPorts());
    const core::ResolvedPort port = check::resolvePort(options.port);
    if (!port.error.isEmpty()) return cannotRun(options, port.error);
    return options.scan ? scan(options, {port.device}) : runChecks(options, port.device);
}
