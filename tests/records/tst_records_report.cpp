// `relay-board-check report` over records whose figures are known: runs, boards, yields,
// failures by step, the slowest steps, one board's history, the filters; and its page in
// a headless Chromium, drawn without a word on the console.
#include <QSqlQuery>
#include <QtTest>

#include "records_test_support.h"

using namespace recordstest;

namespace {

// The texts passed in end in Z, so they are read as UTC and the expected report lines hold in
// whatever time zone the test runs.
QDateTime at(const char* text) { return QDateTime::fromString(text, Qt::ISODate).toUTC(); }

// A burn-in of one board: its runs share a session and count their place in it.
std::vector<records::RunRecord> burnIn(const QString& serial, const QString& station,
                                       const char* start, int planned,
                                       const std::vector<records::Outcome>& outcomes,
                                       const QStringList& failing = {}) {
    std::vector<records::RunRecord> runs;
    // Taken once, before the loop: the shared session is what makes the runs one check of the
    // board. An id per run would turn H's five failures into five checks.
    const QString session = records::newRunId();
    // Runs start a minute apart, so H, begun at 16:00 with five outcomes, has its last run at
    // 16:04, the end of the period the full report prints. The planned number may exceed the
    // outcomes given: G plans 3 and has 2, a burn-in cut short.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Only the failed runs get the failing steps; F's first and third runs pass with an empty
        // list while its second fails on timed switch 4.
        records::RunRecord r =
            fabricatedRun(serial, station, outcomes[i], at(start).addSecs(qint64(i) * 60),
                          outcomes[i] == records::Outcome::Failed ? failing : QStringList{});
        r.session = session;
        r.burnInRun = int(i) + 1;
        r.burnInRuns = planned;
        runs.push_back(r);
    }
    return runs;
}

// Collapses each run of spaces to one and drops empty lines, so the expected lines need not follow
// the width of the report's columns.
QStringList simplifiedLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) lines << line.simplified();
    return lines;
}

}  // namespace

// The database is written once, in initTestCase, and the tests after it share it without changing
// it; a test that needs other records or a file to alter makes its own in a temporary directory.
// Adding a run to the shared records changes the totals in figures_data, the 18 in figures and the
// 18 in page.
class RecordsReportTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString file;

    // The data home is moved into the test's directory, so that a report run here does not meet
    // the records or spool of whoever runs the suite.
    Finished report(const QStringList& arguments) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_DATA_HOME", dir.filePath("data"));
        return run(CHECK_EXE, QStringList{"report", "--db", file} + arguments, e);
    }

  private slots:
    // Nine boards over two days at two stations: A fails, then passes; B passes; C fails
    // twice; a board without a serial passes; D's run is aborted; E's run reached no
    // board. Three burn-ins: F's middle run of three fails, G's is stopped after its first
    // run, H fails all five runs on the same step.
    void initTestCase() {
        file = dir.filePath("checks.sqlite");
        QString error;
        auto db = records::Database::open(target(file), records::Database::Mode::Write, &error);
        QVERIFY2(db, qPrintable(error));
        using O = records::Outcome;
        // Eight single runs here, then 3, 2 and 5 from the burn-ins, make the 18 that the tests
        // count on. A and C are each checked at both stations on different days, which lets the
        // filters change what counts as a board's first check.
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
        for (const auto& burn :
             {burnIn("F", "S1", "2026-03-02T16:00:00Z", 3, {O::Passed, O::Failed, O::Passed},
                     {"timed switch 4"}),
              burnIn("G", "S2", "2026-03-03T15:00:00Z", 3, {O::Passed, O::Aborted}),
              burnIn("H", "S2", "2026-03-03T16:00:00Z", 5,
                     {O::Failed, O::Failed, O::Failed, O::Failed, O::Failed}, {"relay 3 alone"})})
            QVERIFY2(db->writeAll(burn, &error), qPrintable(error));
    }

    void figures_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");     // each among the report's, spaces simplified
        QTest::addColumn<QStringList>("failures");  // the lines under "Failures by step"
        // Eight boards: A to D, F to H and the one without a serial; E's run reached none. D and G
        // ended without a verdict, which leaves six. B and the board without a serial pass their
        // first check (2 of 6), and A passes its last (3 of 6). A station's yield counts a board
        // where it was first checked, so A and C belong to S1. Failures count boards, not runs:
        // relay 3 is C and H, 2 of 6, though seven runs failed on it.
        QTest::newRow("everything")
            << QStringList{}
            << QStringList{"Runs: 18 (passed 6, failed 9, aborted 2, line problems 1), "
                           "2026-03-02 08:00:00 to 2026-03-03 16:04:00 UTC",
                           "Boards: 8, 6 with a verdict (a burn-in is one check of its board; 3 "
                           "burn-ins)",
                           "First-pass yield: 33.3 % (2 of 6 boards passed their first check)",
                           "Final yield: 50.0 % (3 of 6 boards passed their last check)",
                           "Outside the yields: 1 run(s) that reached no board (the port could "
                           "not be opened)",
                           "S1 first pass 25.0 %, final 50.0 %, of 4 boards",
                           "S2 first pass 50.0 %, final 50.0 %, of 2 boards",
                           "Slowest steps by median round trip:",
                           "board answers 1.80 ms (95th percentile 3.00 ms, max 3.00 ms, 18 runs)"}
            << QStringList{"relay 3 alone 2 33.3 %", "timed switch 4 1 16.7 %",
                           "timed switch 6 1 16.7 %"};
        // Without F, G and H, the boards with a verdict are A, B, C and the one without a serial.
        // The same failures now weigh more: timed switch 6 is 1 of 4, not 1 of 6.
        QTest::newRow("burn-ins left out")
            << QStringList{"--no-burn-in"}
            << QStringList{"Runs: 8 (passed 3, failed 3, aborted 1, line problems 1), "
                           "2026-03-02 08:00:00 to 2026-03-03 14:00:00 UTC",
                           "First-pass yield: 50.0 % (2 of 4 boards passed their first check)",
                           "Final yield: 75.0 % (3 of 4 boards passed their last check)"}
            << QStringList{"relay 3 alone 1 25.0 %", "timed switch 6 1 25.0 %"};
        // First and last checks are taken among the runs the filter lets through. A's failure was
        // at S1, so here its pass is its first check, and with the board without a serial that
        // makes 2 of 4; C and H are the two that fail.
        QTest::newRow("one station")
            << QStringList{"--station", "S2"}
            << QStringList{"Runs: 11 (passed 3, failed 6, aborted 2, line problems 0), "
                           "2026-03-03 09:00:00 to 2026-03-03 16:04:00 UTC",
                           "Boards: 6, 4 with a verdict (a burn-in is one check of its board; 2 "
                           "burn-ins)",
                           "First-pass yield: 50.0 % (2 of 4 boards passed their first check)"}
            << QStringList{"relay 3 alone 2 50.0 %"};
        // The day given is included to its end: F's third run, at 16:02, still counts. A's pass
        // came a day later, so A counts as failed in both yields and B alone passes.
        QTest::newRow("until a day")
            << QStringList{"--until", "2026-03-02"}
            << QStringList{"Runs: 7 (passed 3, failed 3, aborted 0, line problems 1), "
                           "2026-03-02 08:00:00 to 2026-03-02 16:02:00 UTC",
                           "First-pass yield: 25.0 % (1 of 4 boards passed their first check)",
                           "Final yield: 25.0 % (1 of 4 boards passed their last check)"}
            << QStringList{"relay 3 alone 1 25.0 %", "timed switch 4 1 25.0 %",
                           "timed switch 6 1 25.0 %"};
        // Both ends are inclusive, so the same day twice selects that whole day. All runs of 3
        // March were made at S2, hence the same figures as for that station.
        QTest::newRow("since a day")
            << QStringList{"--since", "2026-03-03", "--until", "2026-03-03"}
            << QStringList{"Runs: 11 (passed 3, failed 6, aborted 2, line problems 0), "
                           "2026-03-03 09:00:00 to 2026-03-03 16:04:00 UTC"}
            << QStringList{"relay 3 alone 2 50.0 %"};
        // A's failure and later pass give 0 % first-pass and 100 % final yield; the history lists
        // both runs, oldest first, with the failed step named.
        QTest::newRow("one board's history")
            << QStringList{"--serial", "A"}
            << QStringList{"Runs: 2 (passed 1, failed 1, aborted 0, line problems 0), "
                           "2026-03-02 08:00:00 to 2026-03-03 09:00:00 UTC",
                           "First-pass yield: 0.0 % (0 of 1 boards passed their first check)",
                           "Final yield: 100.0 % (1 of 1 boards passed their last check)",
                           "History of board A:", "2026-03-02 08:00:00 S1 op failed: timed switch 6",
                           "2026-03-03 09:00:00 S2 op passed"}
            << QStringList{"timed switch 6 1 100.0 %"};
        // As a barcode reader types it.
        QTest::newRow("serial with a carriage return")
            << QStringList{"--serial", "A\r"}
            << QStringList{"Runs: 2 (passed 1, failed 1, aborted 0, line problems 0), "
                           "2026-03-02 08:00:00 to 2026-03-03 09:00:00 UTC"}
            << QStringList{"timed switch 6 1 100.0 %"};
        // What a filter holds is a value, whatever it looks like.
        QTest::newRow("quote in a serial")
            << QStringList{"--serial", "A' OR '1'='1"} << QStringList{"Runs: 0"} << QStringList{};
        // Were the text run as SQL, the table would be gone, and the count of runs at the end of
        // figures would show it.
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
        // Only the part before the first comma is compared, since the line may go on after the
        // file's name. value(0) gives an empty string when nothing was printed, so the comparison
        // fails instead of the index going out of range.
        QCOMPARE(printed.value(0).section(',', 0, 0), "Records: " + file);
        // Membership in the list means the whole line must be equal: "Runs: 0" is not satisfied by
        // a longer line that begins with it.
        for (const QString& line : lines) QVERIFY2(printed.contains(line), qPrintable(f.out));
        // indexOf matches the expression against a whole entry, so the closing ".*" is needed to
        // take in whatever follows the heading's words.
        const int heading = printed.indexOf(QRegularExpression("^Failures by step.*"));
        if (heading >= 0) {
            QStringList block;
            // The block runs to the "Slowest" heading or the end of the output and is compared as
            // a whole, so an extra step or another order fails too.
            for (int i = heading + 1; i < printed.size() && !printed[i].startsWith("Slowest"); ++i)
                block << printed[i];
            QCOMPARE(block, failures);
        }
        // Checked after every row: no filter, however it is spelled, may have changed the records
        // the next row reads.
        QCOMPARE(scalar(target(file), "SELECT COUNT(*) FROM runs"), 18LL);
    }

    // Each measurement against its limits: how many runs, their spread, how many were
    // outside or had no value, and a capability index once there are enough runs.
    void measurementsAgainstLimits() {
        // A database of its own, as these 43 runs would upset the figures of the shared one.
        QTemporaryDir here;
        const QString measured = here.filePath("measured.sqlite");
        QString error;
        auto db = records::Database::open(target(measured), records::Database::Mode::Write, &error);
        QVERIFY2(db, qPrintable(error));
        std::vector<records::RunRecord> runs;
        // For timed switch 1, runs 0 to 39 give twenty values of 0.51 and twenty of 0.49: mean
        // 0.500, sample deviation 0.0101, so Cpk is 0.1 / (3 x 0.0101) = 3.29. The last three runs
        // have no value: they count among the 43 and as "did not return", but not in the mean or
        // as outside.
        for (int i = 0; i < 43; ++i) {
            records::RunRecord r =
                fabricatedRun(QString("M%1").arg(i), "S1", records::Outcome::Passed,
                              at("2026-03-04T08:00:00Z").addSecs(i * 60));
            records::Measurement& first = r.steps[11].measurements[0];   // timed switch 1
            records::Measurement& second = r.steps[12].measurements[0];  // timed switch 2
            first.value = i % 2 ? 0.49 : 0.51;
            if (i >= 40) {
                r.outcome = records::Outcome::Failed;
                first.value.reset();
                first.missing = "did not return";
            }
            // One value above the 0.600 limit among 42 of 0.500: the mean becomes 0.503 and the
            // deviation 0.023. Cpk takes the nearer limit, the upper one: (0.6 - 0.5035) / (3 x
            // 0.0229) = 1.41. Timed switch 3 does not vary at all; with a deviation of zero there
            // is nothing to divide by, and its line ends without a Cpk.
            if (i == 0) second.value = 0.65;
            runs.push_back(r);
        }
        QVERIFY2(db->writeAll(runs, &error), qPrintable(error));
        // Lets go of the writer's connection before another process reads the file.
        db.reset();
        const Finished f = run(CHECK_EXE, {"report", "--db", measured});
        QCOMPARE(f.exitCode, 0);
        const QStringList printed = simplifiedLines(f.out);
        for (const QString& line :
             {QString("timed switch 1 return time: 43 runs, mean 0.500 s, sd 0.010 s, 0.490 s to "
                      "0.510 s, limits 0.400 s to 0.600 s, outside 0, did not return 3, Cpk 3.29"),
              QString("timed switch 2 return time: 43 runs, mean 0.503 s, sd 0.023 s, 0.500 s to "
                      "0.650 s, limits 0.400 s to 0.600 s, outside 1, Cpk 1.41"),
              QString("timed switch 3 return time: 43 runs, mean 0.500 s, sd 0.000 s, 0.500 s to "
                      "0.500 s, limits 0.400 s to 0.600 s, outside 0")})
            QVERIFY2(printed.contains(line), qPrintable(f.out));
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // The form is right but the day does not exist, so checking the pattern alone would not be
        // enough.
        QTest::newRow("no such day") << QStringList{"--since", "2026-02-30"}
                                     << "--since 2026-02-30: not a date of the form yyyy-mm-dd";
        // Only an earlier day is refused; the same day for both is valid, as a row of figures_data
        // shows.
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
        // Every row ends with status 2, so the message is what tells that the right thing was
        // refused. Standard output stays empty, as a caller may be sending it to a file.
        QCOMPARE(f.exitCode, 2);
        QVERIFY2(f.err.contains(message), qPrintable(f.err));
        QVERIFY(f.out.isEmpty());
    }

    // A report only reads: whatever the file, it is left byte for byte as it was, and no
    // -wal or -shm file is left beside it (made with the file's permissions, those would
    // shut out the stations that write).
    void reportOnlyReads_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("records") << "records" << 0;
        QTest::newRow("read-only records") << "read-only" << 0;
        // SQLite takes a file of no bytes for a valid empty database, so opening it succeeds; the
        // report must still say that it holds no records, and must not write a schema into it.
        QTest::newRow("empty file") << "empty" << 2;
    }

    void reportOnlyReads() {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QTemporaryDir here;
        const QString copy = here.filePath("copy.sqlite");
        // Opening for writing creates the file, and leaving the block closes it before the report
        // runs.
        if (kind == "empty") {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QFile::copy(file, copy));
        }
        if (kind == "read-only") QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner));
        const QByteArray before = contents(copy);
        const Finished f = run(CHECK_EXE, {"report", "--db", copy});
        QCOMPARE(f.exitCode, exitCode);
        if (exitCode) QVERIFY2(f.err.contains("no records there"), qPrintable(f.err));
        QCOMPARE(contents(copy), before);
        // The directory was made for this test and stays writable even when the file is not, so a
        // file that SQLite left beside the copy would appear in this list.
        QCOMPARE(QDir(here.path()).entryList(QDir::Files), QStringList{"copy.sqlite"});
    }

    // The report and the check have separate help texts, each looked through for its own options;
    // the option itself is the failure message, so the missing one is named.
    void help() {
        const Finished f = run(CHECK_EXE, {"report", "--help"});
        QCOMPARE(f.exitCode, 0);
        for (const char* option : {"--db", "--since", "--until", "--station", "--serial", "--html"})
            QVERIFY2(f.out.contains(option), option);
        const Finished check = run(CHECK_EXE, {"--help"});
        for (const char* option : {"--serial", "--station", "--operator", "--db", "--no-record"})
            QVERIFY2(check.out.contains(option), option);
    }

    // The page holds everything it shows: it opens offline and draws its charts
    // without a message on the console.
    void page() {
        const QString page = dir.filePath("report.html"), shot = dir.filePath("report.png");
        const Finished f = report({"--html", page});
        QCOMPARE(f.exitCode, 0);
        const QByteArray html = contents(page);
        // A link, a source attribute or a style import would make the page fetch something. The
        // next line looks for the chart library's own banner, which shows that its code is inside
        // the page.
        QVERIFY(!html.contains("<link") && !html.contains(" src=") && !html.contains("@import"));
        QVERIFY(html.contains("Chart.js v4.4.9"));
        const PageRun shown = openInChromium(page, shot);
        // Skipped only here, so the checks of the page's text above count even on a machine where
        // Chromium cannot be run.
        if (!shown.ran) QSKIP(qPrintable(shown.why));
        QVERIFY2(shown.console.isEmpty(), qPrintable(shown.console.join('\n')));
        // Two yields per day, failures, round trips, and a histogram per timed switch.
        QCOMPARE(chartsDrawn(shown.dom), 4 + 8);
        QVERIFY(shown.dom.contains("18 of 18 matching runs"));
        // QFile::copy does not overwrite, so the picture of an earlier run has to go first; that
        // there may be none to remove is no failure.
        QFile::remove(SCREENSHOT_DIR "/report.png");
        QVERIFY(QFile::copy(shot, SCREENSHOT_DIR "/report.png"));
    }
};

// Needs no display: the test's main makes a QCoreApplication, and the browser is a process of its
// own. The moc file is included below because the class with Q_OBJECT is defined in this source,
// not in a header.
QTEST_GUILESS_MAIN(RecordsReportTest)
#include "tst_records_report.moc"
