// The JUnit XML report: one test case per step, over every run of a check.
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
    double ms = 0;
    int failures = 0, skips = 0;
    QString firstFailure;
    QStringList failureLines;
};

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
            if (c.failures++ == 0) c.firstFailure = step.detail;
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
    };
    for (const auto& [name, value] : properties) {
        w.writeEmptyElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), value);
    }
    w.writeEndElement();
}

void writeCase(QXmlStreamWriter& w, const JunitCase& c, int runCount) {
    w.writeStartElement(QStringLiteral("testcase"));
    w.writeAttribute(QStringLiteral("classname"), QStringLiteral("relay-board-check"));
    w.writeAttribute(QStringLiteral("name"), c.name);
    w.writeAttribute(QStringLiteral("time"), QString::number(c.ms / 1000, 'f', 3));
    if (c.failures > 0) {
        w.writeStartElement(QStringLiteral("failure"));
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

QByteArray junitXml(const ReportContext& context, const std::vector<RunResult>& runs) {
    const std::vector<JunitCase> cases = junitCases(runs);
    const int runCount = int(runs.size());
    const auto failed = std::count_if(cases.begin(), cases.end(),
                                      [](const JunitCase& c) { return c.failures > 0; });
    const auto skipped = std::count_if(cases.begin(), cases.end(), [runCount](const JunitCase& c) {
        return c.failures == 0 && c.skips == runCount;
    });
    double ms = 0;
    for (const JunitCase& c : cases) ms += c.ms;

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("relay-board-check"));
    w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failed));
    w.writeAttribute(QStringLiteral("time"), QString::number(ms / 1000, 'f', 3));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("relay board at %1").arg(context.port));
    w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failed));
    w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    w.writeAttribute(QStringLiteral("time"), QString::number(ms / 1000, 'f', 3));
    writeProperties(w, context, runCount);
    for (const JunitCase& c : cases) writeCase(w, c, runCount);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

}  // namespace check
