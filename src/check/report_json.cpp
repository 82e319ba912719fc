// The check's JSON document: each run's record as the records keep it, and the summary.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "check/options.h"
#include "check/reports.h"

namespace check {

namespace {

// The fields that open each document here. QJsonObject keeps its keys sorted, so the order of the
// insert calls does not show in the output.
QJsonObject head() {
    return QJsonObject{{QStringLiteral("program"), QStringLiteral("relay-board-check")},
                       {QStringLiteral("version"), programVersion()}};
}

// The failures become an object keyed by step name, so a reader looks a step up instead of
// searching a list. QJsonValue takes an int, a qint64 or a double; the casts settle on one for the
// counters.
QJsonObject summaryJson(const Summary& summary) {
    QJsonObject failures;
    for (const auto& [name, count] : summary.failuresPerStep) failures.insert(name, count);
    QJsonObject o{
        {QStringLiteral("runs"), summary.runs},
        {QStringLiteral("passes"), summary.passes},
        {QStringLiteral("failuresPerStep"), failures},
        {QStringLiteral("requests"), qint64(summary.requests)},
        {QStringLiteral("timeouts"), qint64(summary.timeouts)},
        {QStringLiteral("crcErrors"), qint64(summary.crcErrors)},
        {QStringLiteral("exceptions"), qint64(summary.exceptions)},
        {QStringLiteral("otherFailures"), qint64(summary.otherFailures)},
    };
    // With no response times measured the key is left out rather than filled with zeros, so a
    // reader must treat it as optional.
    if (summary.haveResponseTimes)
        o.insert(QStringLiteral("responseMs"),
                 QJsonObject{{QStringLiteral("min"), summary.minMs},
                             {QStringLiteral("median"), summary.medianMs},
                             {QStringLiteral("max"), summary.maxMs}});
    return o;
}

}  // namespace

namespace {

// One board's result, used in two places: jsonReport writes it as the whole document, and
// jsonBoards makes it an element of its array.
QJsonObject reportObject(const ReportContext& context, const std::vector<RunResult>& runs,
                         const Summary& summary) {
    QJsonArray records;
    bool allPassed = true;
    for (const RunResult& run : runs) {
        records.append(records::toJson(run));
        // One run that did not pass decides the whole: nine passes out of ten still give "fail".
        allPassed = allPassed && run.passed();
    }
    QJsonObject root = head();
    root.insert(QStringLiteral("port"), context.port);
    if (!context.serial.isEmpty()) root.insert(QStringLiteral("serial"), context.serial);
    root.insert(QStringLiteral("baud"), context.baud);
    root.insert(QStringLiteral("address"), context.address);
    root.insert(QStringLiteral("loopback"), context.loopback);
    root.insert(QStringLiteral("adapterEchoes"), context.echo);
    // An interruption outranks the verdict of the runs: a check stopped after three passing runs
    // says "interrupted", not "pass".
    root.insert(QStringLiteral("result"), context.interrupted ? QStringLiteral("interrupted")
                                          : allPassed         ? QStringLiteral("pass")
                                                              : QStringLiteral("fail"));
    root.insert(QStringLiteral("runs"), records);
    root.insert(QStringLiteral("summary"), summaryJson(summary));
    return root;
}

}  // namespace

QByteArray jsonReport(const ReportContext& context, const std::vector<RunResult>& runs,
                      const Summary& summary) {
    return QJsonDocument(reportObject(context, runs, summary)).toJson(QJsonDocument::Indented);
}

QByteArray jsonBoards(const std::vector<BoardReport>& boards, const QString& result) {
    QJsonArray array;
    for (const BoardReport& board : boards) {
        // A board with an error gets a short entry without runs or summary, so a reader must look
        // at its "result" before reaching for the other keys.
        if (board.error.isEmpty()) {
            QJsonObject object = reportObject(board.context, board.runs, board.summary);
            // The outer document already names the program and its version once for all boards.
            object.remove(QStringLiteral("program"));
            object.remove(QStringLiteral("version"));
            array.append(object);
            continue;
        }
        QJsonObject object{{QStringLiteral("port"), board.context.port},
                           {QStringLiteral("result"), QStringLiteral("error")},
                           {QStringLiteral("error"), board.error}};
        if (!board.context.serial.isEmpty())
            object.insert(QStringLiteral("serial"), board.context.serial);
        array.append(object);
    }
    QJsonObject root = head();
    // The overall result is the caller's decision; it is not derived from the boards' entries
    // here.
    root.insert(QStringLiteral("result"), result);
    root.insert(QStringLiteral("boards"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Has a "result" key like the other documents, so a script can test that key first whichever
// document it receives.
QByteArray jsonError(const QString& error) {
    QJsonObject root = head();
    root.insert(QStringLiteral("result"), QStringLiteral("error"));
    root.insert(QStringLiteral("error"), error);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray jsonScan(const QString& port, const ScanResult& scan) {
    QJsonObject root = head();
    root.insert(QStringLiteral("port"), port);
    root.insert(QStringLiteral("result"),
                scan.found ? QStringLiteral("found") : QStringLiteral("not found"));
    root.insert(QStringLiteral("requests"), qint64(scan.requests));
    // The settings are written only when a board was found; otherwise the document ends with the
    // number of requests spent.
    if (scan.found) {
        root.insert(QStringLiteral("adapterEchoes"), scan.echo);
        root.insert(QStringLiteral("baud"), scan.baud);
        root.insert(QStringLiteral("address"), scan.address);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace check
