// The check's text: a line per step, the verdict, the burn-in summary.
#include <QCoreApplication>
#include <algorithm>

#include "check/reports.h"
#include "core/gateway_address.h"

namespace check {

namespace {

// Two decimals below 10 ms and one from there on: 3.456 gives "3.46 ms", 12.34 gives "12.3 ms".
// The unrounded value decides, so 9.999 gives "10.00 ms".
QString milliseconds(double ms) {
    return QString::number(ms, 'f', ms < 10 ? 2 : 1) + QStringLiteral(" ms");
}

}  // namespace

QString outcomeWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::Passed:
            return QStringLiteral("PASS");
        case Outcome::Failed:
            return QStringLiteral("FAIL");
        case Outcome::Skipped:
            return QStringLiteral("SKIP");
    }
    // The switch has no default label, so a compiler can warn when a new Outcome lacks a case; a
    // value outside the enum ends here with a null string.
    return {};
}

// Names are padded to 21 columns but not cut, so a longer one pushes the rest of its line to the
// right. The four parts go in through a single arg() call: a "%1" inside a name or a detail stays
// as it is.
QString stepLine(const StepResult& step) {
    return QStringLiteral("%1  %2 %3  %4")
        .arg(outcomeWord(step.outcome), step.name.leftJustified(21),
             QStringLiteral("%1 ms").arg(QString::number(step.ms, 'f', step.ms < 10 ? 1 : 0), 6),
             step.detail);
}

// The verdict words PASS and FAIL stay as they are in every language: scripts look for them.
QString verdictLine(const std::vector<RunResult>& runs) {
    if (runs.size() == 1) {
        const RunResult& run = runs.front();
        const QStringList failed = run.failedSteps();
        const QString time = QString::number(run.totalMs() / 1000, 'f', 2);
        if (run.passed())
            return QCoreApplication::translate("check", "PASS  %1 steps passed in %2 s")
                .arg(run.steps.size())
                .arg(time);
        // The run has not passed and no step failed, so at least one step was skipped. This has to
        // come before the text below, which would otherwise read "0 of n" with no names.
        if (failed.isEmpty()) return QCoreApplication::translate("check", "FAIL  steps skipped");
        return QCoreApplication::translate("check", "FAIL  %1 of %2 steps failed: %3")
            .arg(failed.size())
            .arg(run.steps.size())
            .arg(failed.join(QStringLiteral(", ")));
    }
    // A run counts as failed as soon as one step is anything but Passed, a skipped one included.
    const auto failedRuns =
        std::count_if(runs.begin(), runs.end(), [](const RunResult& r) { return !r.passed(); });
    if (failedRuns == 0)
        return QCoreApplication::translate("check", "PASS  all %1 runs passed").arg(runs.size());
    return QCoreApplication::translate("check", "FAIL  %1 of %2 runs failed")
        .arg(failedRuns)
        .arg(runs.size());
}

QStringList summaryLines(const Summary& s) {
    QStringList lines;
    lines << QCoreApplication::translate("check", "Runs: %1, passed: %2, failed: %3")
                 .arg(s.runs)
                 .arg(s.passes)
                 .arg(s.runs - s.passes);
    QStringList failures;
    // Steps that never failed are left out: counts of 0 for A and 2 for B give "B 2".
    for (const auto& [name, count] : s.failuresPerStep)
        if (count > 0) failures << QStringLiteral("%1 %2").arg(name).arg(count);
    lines << QCoreApplication::translate("check", "Failures per step: %1")
                 .arg(failures.isEmpty() ? QCoreApplication::translate("check", "none")
                                         : failures.join(QStringLiteral(", ")));
    lines << QCoreApplication::translate(
                 "check",
                 "Requests: %1, time-outs: %2, CRC errors: %3, exceptions: %4, other failures: %5")
                 .arg(s.requests)
                 .arg(s.timeouts)
                 .arg(s.crcErrors)
                 .arg(s.exceptions)
                 .arg(s.otherFailures);
    // The three times mean something only when haveResponseTimes is set; without it their zeros
    // would read as real measurements.
    lines << (s.haveResponseTimes
                  ? QCoreApplication::translate("check", "Response time: min %1, median %2, max %3")
                        .arg(milliseconds(s.minMs), milliseconds(s.medianMs), milliseconds(s.maxMs))
                  : QCoreApplication::translate("check", "Response time: no answer"));
    return lines;
}

QString settingsToUse(const QString& port, const ScanResult& scan) {
    // A gateway's line runs at the gateway's own rate: a rate given would mean nothing there.
    const QString baud =
        core::isGatewayAddress(port) ? QString() : QStringLiteral(" --baud %1").arg(scan.baud);
    // The rate brings its own leading space, so leaving it out for a gateway leaves no gap before
    // --address.
    return QStringLiteral("relay-board-check --port %1%2 --address %3%4")
        .arg(port, baud)
        .arg(scan.address)
        .arg(scan.echo ? QStringLiteral(" --echo") : QString());
}

// Starts with LINE, not with a verdict word, so a script that looks for PASS or FAIL does not take
// it for the result.
QString echoLine() {
    return QCoreApplication::translate(
        "check", "LINE  the serial adapter echoes every byte sent; the check read past the echo");
}

}  // namespace check
