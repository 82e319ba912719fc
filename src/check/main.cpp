// relay-board-check: the production check of a relay board, for scripts and CI servers.
#include <QCoreApplication>
#include <cstdio>
#include <vector>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "boardlink/ports.h"
#include "check/boards.h"
#include "check/console.h"
#include "check/options.h"
#include "check/progress.h"
#include "check/recording.h"
#include "check/reports.h"
#include "check/scan.h"
#include "core/gateway_address.h"
#include "l10n/languages.h"

namespace {

using check::cannotRun;
using check::out;
using check::outBytes;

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
        out(QCoreApplication::translate("check",
                                        "%1: unit ids only; rates are not scanned (a gateway's "
                                        "line runs at the gateway's own setting)")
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
                device, bauds, options.echo,
                [&progress, gateway](long done, long, int baud, int address) {
                    // Through a gateway only the unit id changes.
                    progress.update(
                        done, gateway ? QStringLiteral("unit id %1").arg(address)
                              : baud  ? QStringLiteral("%1 baud, address %2").arg(baud).arg(address)
                                      : QString());
                });
        }
        requests += result.requests;
        if (!result.error.isEmpty()) {
            if (devices.size() == 1) return cannotRun(options, result.error);
            check::complain(result.error + QStringLiteral("; passed over"));
            continue;
        }
        if (result.found) break;
    }
    result.requests = requests;
    if (options.json) {
        outBytes(
            check::jsonScan(result.found ? device : devices.join(QStringLiteral(", ")), result));
    } else if (result.found) {
        out(gateway ? QCoreApplication::translate("check",
                                                  "Found a board at address %1, through the "
                                                  "gateway, after %2 request(s). Check it with:")
                          .arg(result.address)
                          .arg(result.requests)
                    : QCoreApplication::translate("check",
                                                  "Found a board at address %1, %2 baud, after %3 "
                                                  "request(s). Check it with:")
                          .arg(result.address)
                          .arg(result.baud)
                          .arg(result.requests));
        if (result.echo) out(check::echoLine());
        out(QStringLiteral("  ") + check::settingsToUse(device, result));
    } else {
        out(QCoreApplication::translate("check", "No board answered on %1 (%2 requests).")
                .arg(devices.join(QStringLiteral(", ")))
                .arg(result.requests));
    }
    return result.found ? check::kPassed : check::kFailed;
}

int checkAndSay(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("relay-board-check"));
    QCoreApplication::setApplicationVersion(check::programVersion());

    // The text a person reads speaks their language, a refused option's too; JSON, JUnit and
    // the records do not.
    const l10n::Translations language;
    const check::CommandLine line = check::parseCommandLine(app.arguments().mid(1));
    switch (line.action) {
        case check::CommandLine::Action::Help:
            std::fputs(qPrintable(line.reportHelp ? check::reportHelpText() : check::helpText()),
                       stdout);
            return check::kPassed;
        case check::CommandLine::Action::Report:
            return check::runReport(line.report);
        case check::CommandLine::Action::Version:
            out(QStringLiteral("relay-board-check ") + check::programVersion());
            return check::kPassed;
        case check::CommandLine::Action::Error:
            std::fprintf(stderr, "relay-board-check: %s\n%s\n", qPrintable(line.error),
                         qPrintable(QCoreApplication::translate(
                             "check", "Try 'relay-board-check --help' for the options.")));
            return check::kCannotRun;
        case check::CommandLine::Action::Check:
            break;
    }
    const check::Options& options = line.options;
    // A search with no port named goes over every port the machine has.
    if (options.scan && (options.ports.isEmpty() || options.ports == QStringList{boardlink::kAuto}))
        return scan(options, boardlink::existingPorts());
    // No port named: the one the window would select.
    const QStringList typed = options.ports.isEmpty() ? QStringList{QString()} : options.ports;
    std::vector<check::BoardPort> ports;
    QStringList devices;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const core::ResolvedPort port = check::resolvePort(typed[i]);
        // One port that is none stops the check; among several, that board is not checked.
        if (typed.size() == 1 && !port.error.isEmpty()) return cannotRun(options, port.error);
        ports.push_back({typed[i], port.device, port.error, options.serials.value(i)});
        if (port.error.isEmpty())
            devices << port.device;
        else if (options.scan)
            check::complain(port.error + QStringLiteral("; passed over"));
    }
    return options.scan ? scan(options, devices) : check::checkBoards(options, ports);
}

}  // namespace

int main(int argc, char* argv[]) {
    const int status = checkAndSay(argc, argv);
#ifdef _WIN32
    // Every record is written and closed and every thread has ended by now. Under Wine the
    // process's own exit, the libraries' unloading, now and then hung, or lost the exit
    // status: the status a script reads is the one given here.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    return status;
}
