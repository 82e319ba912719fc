// What the check tells people and machines: the text lines, the JUnit XML report and
// the JSON document. They only format results; the steps know nothing of them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "check/run.h"
#include "check/scan.h"

namespace check {

struct ReportContext {
    QString port;
    int baud = 9600;
    int address = 1;
    bool loopback = false;
    bool interrupted = false;  // the burn-in was stopped before its last run
    bool echo = false;         // the line hands back what it sends
    QString serial;            // the board's, when given
};

// One board's part of a check of several: its runs, or why it could not be checked.
struct BoardReport {
    ReportContext context;
    std::vector<RunResult> runs;
    Summary summary;
    QString error;  // not empty: the board could not be checked
};

QString outcomeWord(Outcome outcome);  // "PASS", "FAIL", "SKIP"

// "PASS  relay 3 alone            12 ms  on and off, the others stayed off"
QString stepLine(const StepResult& step);
// The last line: "PASS  19 steps passed in 4.81 s", "FAIL  1 of 19 steps failed: ..."
QString verdictLine(const std::vector<RunResult>& runs);
// Says that the adapter echoes: something about the line, which no step fails on.
QString echoLine();
// The burn-in summary, one line per figure.
QStringList summaryLines(const Summary& summary);

// One test case per step; a step that failed in any run fails, with each run's reason.
QByteArray junitXml(const ReportContext& context, const std::vector<RunResult>& runs);
// One test suite per board; a board that could not be checked has one case, in error.
QByteArray junitXml(const std::vector<BoardReport>& boards);

QByteArray jsonReport(const ReportContext& context, const std::vector<RunResult>& runs,
                      const Summary& summary);
// {"result": ..., "boards": [...]}: each board as jsonReport gives it, or with its error.
// `result`: "pass", "fail", "error" or "interrupted", over every board.
QByteArray jsonBoards(const std::vector<BoardReport>& boards, const QString& result);
// For a check that could not run: {"result": "error", "error": "..."}.
QByteArray jsonError(const QString& error);
QByteArray jsonScan(const QString& port, const ScanResult& scan);

// The command line that reaches the board the scan found.
QString settingsToUse(const QString& port, const ScanResult& scan);

}  // namespace check
