// `relay-board-check report` over records whose figures are known: runs, boards, yields,
// failures by step, the slowest steps, one board's history, the filters; and its page in
// a headless Chromium, drawn without a word on the console.
#include <QSqlQuery>
#include <QtTest>

#include "records_test_support.h"

using namespace recordstest;

namespace {

QDateTime at(const char* text) { return QDateTime::fromString(text, Qt::ISODate).toUTC(); }

QStringList simplifiedLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) lines << line.simplified();
    return lines;
}

}  // namespace

class RecordsReportTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString file;

    Finished report(const QStringList& arguments) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_DATA_HOME", dir.filePath("data"));
        return run(CHECK_EXE, QStringList{"report", "--db", file} + arguments, e);
    }

  private slots:
    // Six boards over two days at two stations: A fails, then passes; B passes; C fails
    // twice; a board without a serial passes; D's run is aborted; E's line has a problem.
    void initTestCase() {
        file = dir.filePath("checks.sqlite");
        QString error;
        auto db = records::Database::open(target(file), records::Database::Mode::Write, &error);
        QVERIFY2(db, qPrintable(error));
        using O = records::Outcome;
        const std::vector<records::RunRecord> runs{
            fabricatedRun("A", "S1", O::Failed, at("2026-03-02T08:00:00Z"), {"timed switch 6"}),
            fabricatedRun("A", "S2", O::Passed, at("2026-03-03T09:00:00Z")),
            fabricatedRun("B", "S1", O::Passed, at("2026-03-02T10:00:00Z")),
            fabricatedRun("C", "S1", O::Failed, at("2026-03-02T11:00:00Z"), {"relay 3 alone"}),
            fabricatedRun("C", "S2", O::Failed, at("2026-03-03T12:00:00Z"), {"relay 3 alone"}),
            fabricatedRun("", "S2", O::Passed, at("2026-03-03T13:00:00Z")),
            // Their failed steps are not the boards' failures.
            fabricatedRun("D", "S2", O::Aborted, at("2026-03-03T14:00:00Z"), {"timed switch 2"}),
            fabricatedRun("E", "S1", O::LineProblem, at("2026-03-02T15:00:00Z"), {"board answers"}),
        };
        QVERIFY2(db->writeAll(runs, &error), qPrintable(error));
    }

    void figures_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");     // each among the report's, spaces simplified
        QTest::addColumn<QStringList>("failures");  // the lines under "Failures by step"
        QTest::newRow("everything")
            << QStringList{}
            << QStringList{"Runs: 8 (passed 3, failed 3, aborted 1, line problems 1), "
                           "2026-03-02 08:00:00 to 2026-03-03 14:00:00 UTC",
                           "Boards: 6, 4 with a verdict",
                           "First-pass yield: 50.0 % (2 of 4 boards passed their first check)",
                           "Final yield: 75.0 % (3 of 4 boards passed their last check)",
                           "Failures by step, in the 6 passed or failed runs:",
                           "Slowest steps by median round trip:",
                           "board answers 1.80 ms (95th percentile 3.00 ms, max 3.00 ms, 8 runs)"}
            << QStringList{"relay 3 alone 2 33.3 %", "timed switch 6 1 16.7 %"};
        QTest::newRow("one station")
            << QStringList{"--station", "S2"}
            << QStringList{"Runs: 4 (passed 2, failed 1, aborted 1, line problems 0), "
                           "2026-03-03 09:00:00 to 2026-03-03 14:00:00 UTC",
                           "Boards: 4, 3 with a verdict",
                           "First-pass yield: 66.7 % (2 of 3 boards passed their first check)"}
            << QStringList{"relay 3 alone 1 33.3 %"};
        QTest::newRow("until a day")
            << QStringList{"--until", "2026-03-02"}
            << QStringList{"Runs: 4 (passed 1, failed 2, aborted 0, line problems 1), "
                           "2026-03-02 08:00:00 to 2026-03-02 15:00:00 UTC",
                           "First-pass yield: 33.3 % (1 of 3 boards passed their first check)",
                           "Final yield: 33.3 % (1 of 3 boards passed their last check)"}
            << QStringList{"relay 3 alone 1 33.3 %", "timed switch 6 1 33.3 %"};
        QTest::newRow("since a day")
            << QStringList{"--since", "2026-03-03", "--until", "2026-03-03"}
            << QStringList{"Runs: 4 (passed 2, failed 1, aborted 1, line problems 0), "
                           "2026-03-03 09:00:00 to 2026-03-03 14:00:00 UTC"}
            << QStringList{"relay 3 alone 1 33.3 %"};
        QTest::newRow("one board's history")
            << QStringList{"--serial", "A"}
            << QStringList{"Runs: 2 (passed 1, failed 1, aborted 0, line problems 0), "
                           "2026-03-02 08:00:00 to 2026-03-03 09:00:00 UTC",
                           "First-pass yield: 0.0 % (0 of 1 boards passed their first check)",
                           "Final yield: 100.0 % (1 of 1 boards passed their last check)",
                           "History of board A:", "2026-03-02 08:00:00 S1 op failed: timed switch 6",
                           "2026-03-03 09:00:00 S2 op passed"}
            << QStringList{"timed switch 6 1 50.0 %"};
        // What a filter holds is a value, whatever it looks like.
        QTest::newRow("quote in a serial")
            << QStringList{"--serial", "A' OR '1'='1"} << QStringList{"Runs: 0"} << QStringList{};
        QTest::newRow("statement in a station")
            << QStringList{"--station", "S1'; DROP TABLE runs; --"} << QStringList{"Runs: 0"}
            << QStringList{};
    }

    void figures() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, failures);
        const Finished f = report(arguments);
        QCOMPARE(f.exitCode, 0);
        QVERIFY2(f.err.isEmpty(), qPrintable(f.err));
        const QStringList printed = simplifiedLines(f.out);
        QCOMPARE(printed.value(0).section(',', 0, 0), "Records: " + file);
        for (const QString& line : lines) QVERIFY2(printed.contains(line), qPrintable(f.out));
        const int heading = printed.indexOf(QRegularExpression("^Failures by step.*"));
        if (heading >= 0) {
            QStringList block;
            for (int i = heading + 1; i < printed.size() && !printed[i].startsWith("Slowest"); ++i)
                block << printed[i];
            QCOMPARE(block, failures);
        }
        QCOMPARE(scalar(target(file), "SELECT COUNT(*) FROM runs"), 8LL);
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such day") << QStringList{"--since", "2026-02-30"}
                                     << "--since 2026-02-30: not a date of the form yyyy-mm-dd";
        QTest::newRow("until before since")
            << QStringList{"--since", "2026-03-03", "--until", "2026-03-02"}
            << "--until 2026-03-02 is before --since 2026-03-03";
        QTest::newRow("unknown option") << QStringList{"--colour"} << "unknown option '--colour'";
        QTest::newRow("no records there") << QStringList{"--db", "/nonexistent/checks.sqlite"}
                                          << "/nonexistent/checks.sqlite: no records there";
    }

    void badArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Finished f = run(CHECK_EXE, QStringList{"report"} + arguments);
        QCOMPARE(f.exitCode, 2);
        QVERIFY2(f.err.contains(message), qPrintable(f.err));
        QVERIFY(f.out.isEmpty());
    }

    void help() {
        const Finished f = run(CHECK_EXE, {"report", "--help"});
        QCOMPARE(f.exitCode, 0);
        for (const char* option : {"--db", "--since", "--until", "--station", "--serial", "--html"})
            QVERIFY2(f.out.contains(option), option);
        const Finished check = run(CHECK_EXE, {"--help"});
        for (const char* option : {"--serial", "--station", "--operator", "--db", "--no-record"})
            QVERIFY2(check.out.contains(option), option);
    }

    // The page holds everything it shows: it opens offline and draws its three charts
    // without a message on the console.
    void page() {
        const QString page = dir.filePath("report.html"), shot = dir.filePath("report.png");
        const Finished f = report({"--html", page});
        QCOMPARE(f.exitCode, 0);
        const QByteArray html = contents(page);
        QVERIFY(!html.contains("<link") && !html.contains(" src=") && !html.contains("@import"));
        QVERIFY(html.contains("Chart.js v4.4.9"));
        const PageRun shown = openInChromium(page, shot);
        if (!shown.ran) QSKIP(qPrintable(shown.why));
        QVERIFY2(shown.console.isEmpty(), qPrintable(shown.console.join('\n')));
        QCOMPARE(chartsDrawn(shown.dom), 3);
        QVERIFY(shown.dom.contains("8 of 8 matching runs"));
        QFile::remove(SCREENSHOT_DIR "/report.png");
        QVERIFY(QFile::copy(shot, SCREENSHOT_DIR "/report.png"));
    }
};

QTEST_GUILESS_MAIN(RecordsReportTest)
#include "tst_records_report.moc"
