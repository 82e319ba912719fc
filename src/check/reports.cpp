/*
 * Turns the results of a check into text lines for people, and into JUnit XML and JSON for
 * programs. The XML is built in two passes: the runs are first folded into one case per step and
 * counted, then written, because the totals are attributes that come before the cases they count.
 * The JSON for one board and for several goes through the same object builder, so a checked board
 * has the same fields in both, less the program and version that the outer document carries.
 * Nothing is kept between calls: each function works from its arguments and returns a new value.
 */
#include "check/reports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

#include "check/options.h"

namespace check {

namespace {

// The measured length of the whole run. Adding up the steps can give another figure, since a step
// may report a duration of its own that overlaps its neighbours.
double totalMs(const RunResult& run) { return run.ms; }

// The words for the JSON steps. They are separate from outcomeWord's, so a change to the text
// output leaves the JSON as it is.
QString resultWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::Passed:
            return QStringLiteral("pass");
        case Outcome::Failed:
            return QStringLiteral("fail");
        case Outcome::Skipped:
            return QStringLiteral("skipped");
    }
    return {};
}

// Serves the response times in the summary lines. Step lines round more coarsely, and the JSON
// carries the response times unrounded.
QString milliseconds(double ms) {
    return QString::number(ms, 'f', ms < 10 ? 2 : 1) + QStringLiteral(" ms");
}

// A burn-in's failure text would grow with every run: the first few tell the story.
constexpr int kRunsListed = 20;

}  // namespace

// Each word has four letters, which keeps the columns after it in stepLine aligned.
QString outcomeWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::Passed:
            return QStringLiteral("PASS");
        case Outcome::Failed:
            return QStringLiteral("FAIL");
        case Outcome::Skipped:
            return QStringLiteral("SKIP");
    }
    return {};
}

QString stepLine(const StepResult& step) {
    return QStringLiteral("%1  %2 %3  %4")
        .arg(outcomeWord(step.outcome), step.name.leftJustified(21),
             QStringLiteral("%1 ms").arg(QString::number(step.ms, 'f', step.ms < 10 ? 1 : 0), 6),
             step.detail);
}

// A single run gets its step count and time, or the names of its failed steps; for a series only
// the number of failed runs is told.
QString verdictLine(const std::vector<RunResult>& runs) {
    if (runs.size() == 1) {
        const RunResult& run = runs.front();
        const QStringList failed = run.failedSteps();
        const QString time = QString::number(totalMs(run) / 1000, 'f', 2);
        if (run.passed())
            return QStringLiteral("PASS  %1 steps passed in %2 s").arg(run.steps.size()).arg(time);
        if (failed.isEmpty()) return QStringLiteral("FAIL  steps skipped");
        // The joined names go in last, so nothing in them can be taken for a placeholder by a
        // later arg().
        return QStringLiteral("FAIL  %1 of %2 steps failed: %3")
            .arg(failed.size())
            .arg(run.steps.size())
            .arg(failed.join(QStringLiteral(", ")));
    }
    const auto failedRuns =
        std::count_if(runs.begin(), runs.end(), [](const RunResult& r) { return !r.passed(); });
    if (failedRuns == 0) return QStringLiteral("PASS  all %1 runs passed").arg(runs.size());
    return QStringLiteral("FAIL  %1 of %2 runs failed").arg(failedRuns).arg(runs.size());
}

// Failed runs are the runs less the passes, so a run with skipped steps counts among them.
QStringList summaryLines(const Summary& s) {
    QStringList lines;
    lines << QStringLiteral("Runs: %1, passed: %2, failed: %3")
                 .arg(s.runs)
                 .arg(s.passes)
                 .arg(s.runs - s.passes);
    QStringList failures;
    // The list follows the order of the steps, not the number of failures.
    for (const auto& [name, count] : s.failuresPerStep)
        if (count > 0) failures << QStringLiteral("%1 %2").arg(name).arg(count);
    lines << QStringLiteral("Failures per step: %1")
                 .arg(failures.isEmpty() ? QStringLiteral("none")
                                         : failures.join(QStringLiteral(", ")));
    lines << QStringLiteral(
                 "Requests: %1, time-outs: %2, CRC errors: %3, exceptions: %4, other failures: %5")
                 .arg(s.requests)
                 .arg(s.timeouts)
                 .arg(s.crcErrors)
                 .arg(s.exceptions)
                 .arg(s.otherFailures);
    lines << (s.haveResponseTimes
                  ? QStringLiteral("Response time: min %1, median %2, max %3")
                        .arg(milliseconds(s.minMs), milliseconds(s.medianMs), milliseconds(s.maxMs))
                  : QStringLiteral("Response time: no answer"));
    return lines;
}

namespace {

// One JUnit test case: a step over every run.
struct JunitCase {
    QString name;
    // Added up over the runs: ten runs of 120 ms each make 1200 here and a time of 1.200 s in the
    // report.
    double ms = 0;
    // Both count runs. A run in which the step passed adds to neither.
    int failures = 0, skips = 0;
    QString firstFailure;
    // Stops growing at kRunsListed entries while `failures` keeps counting: 25 failed runs leave
    // 20 lines and a count of 25.
    QStringList failureLines;
};

// Steps are matched by their position, not by name, so every run must hold them in the same order.
// The first run sets the number of cases.
std::vector<JunitCase> junitCases(const std::vector<RunResult>& runs) {
    const std::size_t stepCount = runs.empty() ? 0 : runs.front().steps.size();
    std::vector<JunitCase> cases(stepCount);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // The second bound is for a run that was stopped early: it adds to the cases it reached
        // and leaves the others alone.
        for (std::size_t i = 0; i < stepCount && i < runs[r].steps.size(); ++i) {
            const StepResult& step = runs[r].steps[i];
            JunitCase& c = cases[i];
            c.name = step.name;
            c.ms += step.ms;
            if (step.outcome == Outcome::Skipped) ++c.skips;
            if (step.outcome != Outcome::Failed) continue;
            // The count before the increment is zero only at the first failed run, so later
            // failures do not replace its reason.
            if (c.failures++ == 0) c.firstFailure = step.detail;
            if (c.failureLines.size() < kRunsListed)
                c.failureLines << QStringLiteral("run %1: %2").arg(r + 1).arg(step.detail);
        }
    }
    return cases;
}

// Must be called right after the attributes of the suite and before its cases, as it writes a
// child element of the suite.
void writeProperties(QXmlStreamWriter& w, const ReportContext& context, int runCount) {
    w.writeStartElement(QStringLiteral("properties"));
    const std::pair<QString, QString> properties[] = {
        {QStringLiteral("port"), context.port},
        {QStringLiteral("baud"), QString::number(context.baud)},
        {QStringLiteral("address"), QString::number(context.address)},
        {QStringLiteral("loopback"),
         context.loopback ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("runs"), QString::number(runCount)},
        {QStringLiteral("version"), programVersion()},
        {QStringLiteral("serial"), context.serial},
    };
    for (const auto& [name, value] : properties) {
        // A value that is not known, such as a serial number that was not given, leaves no
        // property at all instead of an empty one.
        if (value.isEmpty()) continue;
        // The attributes that follow still belong to this empty element. It closes itself, so the
        // only writeEndElement() here is for the surrounding "properties".
        w.writeEmptyElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), value);
    }
    w.writeEndElement();
}

// One failed run is enough to fail the case, whatever the other runs gave.
void writeCase(QXmlStreamWriter& w, const JunitCase& c, int runCount) {
    w.writeStartElement(QStringLiteral("testcase"));
    w.writeAttribute(QStringLiteral("classname"), QStringLiteral("relay-board-check"));
    w.writeAttribute(QStringLiteral("name"), c.name);
    w.writeAttribute(QStringLiteral("time"), QString::number(c.ms / 1000, 'f', 3));
    if (c.failures > 0) {
        w.writeStartElement(QStringLiteral("failure"));
        // With one run the reason stands alone; with several it reads like "failed in 3 of 10
        // runs: ..." and carries the earliest failed run's reason. The attribute must be written
        // before the characters, which close the start tag.
        w.writeAttribute(QStringLiteral("message"),
                         runCount == 1 ? c.firstFailure
                                       : QStringLiteral("failed in %1 of %2 runs: %3")
                                             .arg(c.failures)
                                             .arg(runCount)
                                             .arg(c.firstFailure));
        w.writeCharacters(c.failureLines.join(QLatin1Char('\n')));
        w.writeEndElement();
    } else if (c.skips == runCount) {
        // Only a step skipped in every run is shown as skipped. One that was skipped in some runs
        // and passed in the others gets no child element, which JUnit readers take as passed.
        w.writeEmptyElement(QStringLiteral("skipped"));
    }
    w.writeEndElement();
}

}  // namespace

namespace {

struct SuiteCounts {
    int tests = 0, failures = 0, errors = 0, skipped = 0;
    double ms = 0;
};

SuiteCounts countsOf(const BoardReport& board, const std::vector<JunitCase>& cases) {
    const int runCount = int(board.runs.size());
    SuiteCounts counts;
    // A board with an error counts as one test, the "open the port" case that writeSuite adds for
    // it. The figure matches the written cases as long as such a board has no runs.
    counts.tests = board.error.isEmpty() ? int(cases.size()) : 1;
    counts.errors = board.error.isEmpty() ? 0 : 1;
    counts.failures = int(std::count_if(cases.begin(), cases.end(),
                                        [](const JunitCase& c) { return c.failures > 0; }));
    // The same condition by which writeCase chooses its skipped element. The two have to change
    // together, or the suite's number no longer matches its cases.
    counts.skipped = int(std::count_if(cases.begin(), cases.end(), [runCount](const JunitCase& c) {
        return c.failures == 0 && c.skips == runCount;
    }));
    for (const RunResult& run : board.runs) counts.ms += totalMs(run);
    return counts;
}

// `cases` and `counts` must come from this same board. All attributes are written before the
// properties, because the writer takes attributes only directly after a start element.
void writeSuite(QXmlStreamWriter& w, const BoardReport& board, const std::vector<JunitCase>& cases,
                const SuiteCounts& counts) {
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"),
                     QStringLiteral("relay board at %1").arg(board.context.port));
    w.writeAttribute(QStringLiteral("tests"), QString::number(counts.tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(counts.failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(counts.errors));
    w.writeAttribute(QStringLiteral("skipped"), QString::number(counts.skipped));
    w.writeAttribute(QStringLiteral("time"), QString::number(counts.ms / 1000, 'f', 3));
    writeProperties(w, board.context, int(board.runs.size()));
    if (!board.error.isEmpty()) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), QStringLiteral("relay-board-check"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("open the port"));
        w.writeEmptyElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), board.error);
        // Closes the test case. The error element is an empty one and needs no end of its own.
        w.writeEndElement();
    }
    for (const JunitCase& c : cases) writeCase(w, c, int(board.runs.size()));
    w.writeEndElement();
}

}  // namespace

// Packs the runs into a single board with a default summary, which the XML does not use, and an
// empty error, which marks the board as checked.
QByteArray junitXml(const ReportContext& context, const std::vector<RunResult>& runs) {
    return junitXml(std::vector<BoardReport>{{context, runs, {}, {}}});
}

QByteArray junitXml(const std::vector<BoardReport>& boards) {
    // Both lists get one entry per board in the order of `boards`; the writing loop below relies
    // on the shared index.
    std::vector<std::vector<JunitCase>> cases;
    std::vector<SuiteCounts> counts;
    SuiteCounts all;
    for (const BoardReport& board : boards) {
        cases.push_back(junitCases(board.runs));
        counts.push_back(countsOf(board, cases.back()));
        // The skipped count is not added up, as the root element has no attribute for it.
        all.tests += counts.back().tests;
        all.failures += counts.back().failures;
        all.errors += counts.back().errors;
        all.ms += counts.back().ms;
    }
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("relay-board-check"));
    w.writeAttribute(QStringLiteral("tests"), QString::number(all.tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(all.failures));
    // Written at the root only when a board had an error; each suite writes its own count even
    // when it is 0.
    if (all.errors > 0) w.writeAttribute(QStringLiteral("errors"), QString::number(all.errors));
    w.writeAttribute(QStringLiteral("time"), QString::number(all.ms / 1000, 'f', 3));
    for (std::size_t i = 0; i < boards.size(); ++i) writeSuite(w, boards[i], cases[i], counts[i]);
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

namespace {

// Builds the object for one board, which jsonReport uses as the whole document and jsonBoards as
// an array entry.
QJsonObject reportObject(const ReportContext& context, const std::vector<RunResult>& runs,
                         const Summary& summary) {
    QJsonArray runArray;
    bool allPassed = true;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        QJsonArray steps;
        // Step times are rounded to two decimals: 12.3456 becomes 1234.56, then 1235, then 12.35.
        for (const StepResult& step : runs[r].steps)
            steps.append(QJsonObject{{QStringLiteral("name"), step.name},
                                     {QStringLiteral("result"), resultWord(step.outcome)},
                                     {QStringLiteral("ms"), std::round(step.ms * 100) / 100},
                                     {QStringLiteral("detail"), step.detail}});
        allPassed = allPassed && runs[r].passed();
        runArray.append(
            QJsonObject{{QStringLiteral("run"), int(r + 1)},
                        {QStringLiteral("result"),
                         runs[r].passed() ? QStringLiteral("pass") : QStringLiteral("fail")},
                        {QStringLiteral("steps"), steps}});
    }
    QJsonObject failures;
    // Steps without failures are kept here with a 0, unlike in the summary line. The name is the
    // key, so two steps of the same name would end up as one entry.
    for (const auto& [name, count] : summary.failuresPerStep) failures.insert(name, count);
    // The casts are needed: a plain long converts equally well to several of the types QJsonValue
    // can be built from, and the call would be ambiguous.
    QJsonObject summaryObject{
        {QStringLiteral("runs"), summary.runs},
        {QStringLiteral("passes"), summary.passes},
        {QStringLiteral("failuresPerStep"), failures},
        {QStringLiteral("requests"), qint64(summary.requests)},
        {QStringLiteral("timeouts"), qint64(summary.timeouts)},
        {QStringLiteral("crcErrors"), qint64(summary.crcErrors)},
        {QStringLiteral("exceptions"), qint64(summary.exceptions)},
        {QStringLiteral("otherFailures"), qint64(summary.otherFailures)},
    };
    // When nothing answered, the key is missing altogether, so a reader has to test for it before
    // reading the times.
    if (summary.haveResponseTimes)
        summaryObject.insert(QStringLiteral("responseMs"),
                             QJsonObject{{QStringLiteral("min"), summary.minMs},
                                         {QStringLiteral("median"), summary.medianMs},
                                         {QStringLiteral("max"), summary.maxMs}});
    // Being interrupted outranks the steps' results: a burn-in stopped after nothing but passed
    // steps reports "interrupted", not "pass".
    QJsonObject root{
        {QStringLiteral("program"), QStringLiteral("relay-board-check")},
        {QStringLiteral("version"), programVersion()},
        {QStringLiteral("port"), context.port},
        {QStringLiteral("baud"), context.baud},
        {QStringLiteral("address"), context.address},
        {QStringLiteral("loopback"), context.loopback},
        {QStringLiteral("adapterEchoes"), context.echo},
        {QStringLiteral("result"), context.interrupted ? QStringLiteral("interrupted")
                                   : allPassed         ? QStringLiteral("pass")
                                                       : QStringLiteral("fail")},
        {QStringLiteral("runs"), runArray},
        {QStringLiteral("summary"), summaryObject},
    };
    // Present only when a serial number was given.
    if (!context.serial.isEmpty()) root.insert(QStringLiteral("serial"), context.serial);
    return root;
}

}  // namespace

QByteArray jsonReport(const ReportContext& context, const std::vector<RunResult>& runs,
                      const Summary& summary) {
    return QJsonDocument(reportObject(context, runs, summary)).toJson(QJsonDocument::Indented);
}

// `result` is written as the caller gives it; it is not worked out from the boards or compared
// with them.
QByteArray jsonBoards(const std::vector<BoardReport>& boards, const QString& result) {
    QJsonArray array;
    for (const BoardReport& board : boards) {
        if (board.error.isEmpty()) {
            QJsonObject object = reportObject(board.context, board.runs, board.summary);
            // The outer document carries the program and its version once, for all the boards.
            object.remove(QStringLiteral("program"));
            object.remove(QStringLiteral("version"));
            array.append(object);
            continue;
        }
        // A board that could not be checked has no rate, address, runs or summary in its entry, so
        // a reader should look at "result" before using those.
        QJsonObject object{{QStringLiteral("port"), board.context.port},
                           {QStringLiteral("result"), QStringLiteral("error")},
                           {QStringLiteral("error"), board.error}};
        if (!board.context.serial.isEmpty())
            object.insert(QStringLiteral("serial"), board.context.serial);
        array.append(object);
    }
    return QJsonDocument(
               QJsonObject{{QStringLiteral("program"), QStringLiteral("relay-board-check")},
                           {QStringLiteral("version"), programVersion()},
                           {QStringLiteral("result"), result},
                           {QStringLiteral("boards"), array}})
        .toJson(QJsonDocument::Indented);
}

// Has the same program, version and result keys as the other documents, so a reader can branch on
// "result" before it looks for more.
QByteArray jsonError(const QString& error) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("program"), QStringLiteral("relay-board-check")},
                           {QStringLiteral("version"), programVersion()},
                           {QStringLiteral("result"), QStringLiteral("error")},
                           {QStringLiteral("error"), error}})
        .toJson(QJsonDocument::Indented);
}

// The number of requests is given whether or not a board was found.
QByteArray jsonScan(const QString& port, const ScanResult& scan) {
    QJsonObject root{{QStringLiteral("program"), QStringLiteral("relay-board-check")},
                     {QStringLiteral("version"), programVersion()},
                     {QStringLiteral("port"), port},
                     {QStringLiteral("result"),
                      scan.found ? QStringLiteral("found") : QStringLiteral("not found")},
                     {QStringLiteral("requests"), qint64(scan.requests)}};
    // The scan fills in these three only when a board answers, so without one they are left out
    // and not shown with values that mean nothing.
    if (scan.found) {
        root.insert(QStringLiteral("adapterEchoes"), scan.echo);
        root.insert(QStringLiteral("baud"), scan.baud);
        root.insert(QStringLiteral("address"), scan.address);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// For port COM3, rate 19200, address 5 and an echoing adapter this gives "relay-board-check --port
// COM3 --baud 19200 --address 5 --echo".
QString settingsToUse(const QString& port, const ScanResult& scan) {
    return QStringLiteral("relay-board-check --port %1 --baud %2 --address %3%4")
        .arg(port)
        .arg(scan.baud)
        .arg(scan.address)
        .arg(scan.echo ? QStringLiteral(" --echo") : QString());
}

QString echoLine() {
    return QStringLiteral(
        "LINE  the serial adapter echoes every byte sent; the check read past the echo");
}

}  // namespace check
