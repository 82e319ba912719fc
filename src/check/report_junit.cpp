// The JUnit XML report: one test suite per board, one test case per step over its runs.
#include <QXmlStreamWriter>
#include <algorithm>

#include "check/options.h"
#include "check/reports.h"

namespace check {

namespace {

// A burn-in's failure text would grow with every run: the first few tell the story.
constexpr int kRunsListed = 20;

}  // namespace

namespace {

// One JUnit test case: a step over every run.
struct JunitCase {
    QString name;
    // The sum over the runs, not their average: ten runs of 200 ms each give 2000, written as
    // 2.000 seconds.
    double ms = 0;
    int failures = 0, skips = 0;
    // The detail of the earliest failing run; it goes into the one-line message, while
    // failureLines becomes the failure's text.
    QString firstFailure;
    QStringList failureLines;
};

// Steps are matched by their position in the run, not by name, so the runs must list them in the
// same order. The first run sets how many cases there are; a later run that is shorter adds only
// to the cases it reached.
std::vector<JunitCase> junitCases(const std::vector<RunResult>& runs) {
    const std::size_t stepCount = runs.empty() ? 0 : runs.front().steps.size();
    std::vector<JunitCase> cases(stepCount);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (std::size_t i = 0; i < stepCount && i < runs[r].steps.size(); ++i) {
            const StepResult& step = runs[r].steps[i];
            JunitCase& c = cases[i];
            c.name = step.name;
            c.ms += step.ms;
            if (step.outcome == Outcome::Skipped) ++c.skips;
            if (step.outcome != Outcome::Failed) continue;
            // The comparison sees the count before it is raised, so only the first failure's
            // detail is kept.
            if (c.failures++ == 0) c.firstFailure = step.detail;
            // Only the listing is capped, not the count: 25 failing runs give failures = 25 and 20
            // lines. Runs are numbered from 1 in the text.
            if (c.failureLines.size() < kRunsListed)
                c.failureLines << QStringLiteral("run %1: %2").arg(r + 1).arg(step.detail);
        }
    }
    return cases;
}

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
        // A value that is not known, such as a serial that was not given, is left out instead of
        // written as an empty property.
        if (value.isEmpty()) continue;
        w.writeEmptyElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), value);
    }
    w.writeEndElement();
}

// A failure in a single run makes the case a failure, whatever the other runs did. It is marked
// skipped only when every run skipped it: two skips and one pass in three runs leave the element
// without a child, which JUnit readers take as passed.
void writeCase(QXmlStreamWriter& w, const JunitCase& c, int runCount) {
    w.writeStartElement(QStringLiteral("testcase"));
    w.writeAttribute(QStringLiteral("classname"), QStringLiteral("relay-board-check"));
    w.writeAttribute(QStringLiteral("name"), c.name);
    // JUnit times are in seconds: 1250 ms is written as "1.250". The fixed format keeps exponents
    // out.
    w.writeAttribute(QStringLiteral("time"), QString::number(c.ms / 1000, 'f', 3));
    if (c.failures > 0) {
        w.writeStartElement(QStringLiteral("failure"));
        // A single run gives the bare detail, several give for example "failed in 2 of 10 runs: "
        // and the first detail. The detail is filled in last, so that a "%1" inside it is not
        // taken for a placeholder.
        w.writeAttribute(QStringLiteral("message"),
                         runCount == 1 ? c.firstFailure
                                       : QStringLiteral("failed in %1 of %2 runs: %3")
                                             .arg(c.failures)
                                             .arg(runCount)
                                             .arg(c.firstFailure));
        w.writeCharacters(c.failureLines.join(QLatin1Char('\n')));
        w.writeEndElement();
    } else if (c.skips == runCount) {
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

// These numbers must agree with the elements writeSuite produces. A board with an error counts as
// one test and one error, for the "open the port" case written in its place; this relies on such a
// board having no runs.
SuiteCounts countsOf(const BoardReport& board, const std::vector<JunitCase>& cases) {
    const int runCount = int(board.runs.size());
    SuiteCounts counts;
    counts.tests = board.error.isEmpty() ? int(cases.size()) : 1;
    counts.errors = board.error.isEmpty() ? 0 : 1;
    counts.failures = int(std::count_if(cases.begin(), cases.end(),
                                        [](const JunitCase& c) { return c.failures > 0; }));
    // The same condition as in writeCase: change both together, or the suite's count no longer
    // matches its skipped elements.
    counts.skipped = int(std::count_if(cases.begin(), cases.end(), [runCount](const JunitCase& c) {
        return c.failures == 0 && c.skips == runCount;
    }));
    // The runs' own times: the steps that share their time overlap.
    for (const RunResult& run : board.runs) counts.ms += run.totalMs();
    return counts;
}

void writeSuite(QXmlStreamWriter& w, const BoardReport& board, const std::vector<JunitCase>& cases,
                const SuiteCounts& counts) {
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"),
                     QStringLiteral("relay board at %1").arg(board.context.port));
    // Attributes can be written only before the element's first child, so the counts have to be
    // ready before any case is written.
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
        // An empty element still takes attributes until the next write, so the message lands on
        // "error", and the single end call after it closes the test case.
        w.writeEmptyElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), board.error);
        w.writeEndElement();
    }
    for (const JunitCase& c : cases) writeCase(w, c, int(board.runs.size()));
    w.writeEndElement();
}

}  // namespace

// Wraps the one board in a list and leaves its error empty, so both forms of the report share the
// same writer.
QByteArray junitXml(const ReportContext& context, const std::vector<RunResult>& runs) {
    return junitXml(std::vector<BoardReport>{{context, runs, {}, {}}});
}

// Works in two passes. The root element carries totals that must be written ahead of the suites,
// so the cases and counts of every board are worked out first, in vectors that share the index of
// `boards`.
QByteArray junitXml(const std::vector<BoardReport>& boards) {
    std::vector<std::vector<JunitCase>> cases;
    std::vector<SuiteCounts> counts;
    SuiteCounts all;
    for (const BoardReport& board : boards) {
        cases.push_back(junitCases(board.runs));
        counts.push_back(countsOf(board, cases.back()));
        all.tests += counts.back().tests;
        all.failures += counts.back().failures;
        all.errors += counts.back().errors;
        // The boards' times are added up even if they ran side by side: two boards of 10 seconds
        // each give 20.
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
    // Appears on the root only when some board has an error, whereas each suite writes its own
    // count even when it is zero.
    if (all.errors > 0) w.writeAttribute(QStringLiteral("errors"), QString::number(all.errors));
    w.writeAttribute(QStringLiteral("time"), QString::number(all.ms / 1000, 'f', 3));
    for (std::size_t i = 0; i < boards.size(); ++i) writeSuite(w, boards[i], cases[i], counts[i]);
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

}  // namespace check
