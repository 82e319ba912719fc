// The check's records in SQLite files, where they differ from a server's (what both do is in
// tst_records_common): the real check against a virtual board keeps every round trip and
// its page, a stopped or cut-off run is kept as aborted, serials as a reader types them, a
// folder that cannot be written sends the runs to the spool, and a file that is not ours,
// or is damaged, is refused and left as it is.
#include <signal.h>

#include <QSqlQuery>
#include <QtTest>

#include "records/report.h"
#include "records/spool.h"
#include "records_test_support.h"
#include "support/board_test_support.h"

using namespace boardtest;
using namespace recordstest;

namespace {

QStringList outcomesOf(const records::Target& t) {
    QString error;
    auto db = records::Database::open(t, records::Database::Mode::ReadExisting, &error);
    QStringList outcomes;
    if (!db) return {error};
    QSqlQuery q(db->connection());
    q.exec("SELECT outcome, burn_in_run FROM runs ORDER BY id");
    while (q.next()) outcomes << q.value(0).toString() + "/" + q.value(1).toString();
    return outcomes;
}

}  // namespace

class RecordsSqliteTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    std::unique_ptr<QTemporaryDir> dir;  // each test's own: its data home, its files

    QString path(const QString& name) const { return dir->filePath(name); }
    QString spoolPath() const { return path("data/relay-board-test/checks.spool"); }

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_DATA_HOME", path("data"));
        return e;
    }

    Finished check(const QStringList& arguments) {
        return run(CHECK_EXE, QStringList{"--port", "records"} + arguments, env());
    }

    std::unique_ptr<vboard::VirtualBoard> startBoard() {
        auto board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"records", 1, 9600});
        return board->start() ? std::move(board) : nullptr;
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // Everything a run is kept with, from the real check against a board whose relay 3
    // never comes back from its timed switch; and the run's own page.
    void checkKeepsItsRun() {
        auto board = startBoard();
        QVERIFY(board);
        board->setNoReturn(3, true);
        const QString file = path("checks.sqlite"), page = path("run.html");
        const Finished f = check({"--serial", "SN-0042", "--station", "line-2", "--operator",
                                  "anna", "--fixture", "Slot 2", "--db", file, "--html", page});
        QCOMPARE(f.exitCode, 1);
        // The verdict, then where its record went.
        QVERIFY2(f.out.trimmed().endsWith("FAIL  1 of 20 steps failed: timed switch 3"),
                 qPrintable(f.out));
        QCOMPARE(f.err, "relay-board-check: recorded as run 1 in " + file + "\n");

        QString error;
        auto db =
            records::Database::open(target(file), records::Database::Mode::ReadExisting, &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->schemaVersion(), records::kSchemaVersion);
        QSqlQuery q(db->connection());
        QVERIFY(
            q.exec("SELECT serial, station, operator, version, port, baud, address, outcome, "
                   "started_utc <= ended_utc, burn_in_run, fixture, LENGTH(steps_version) FROM "
                   "runs"));
        QVERIFY(q.next());
        const QStringList expected{"SN-0042",
                                   "line-2",
                                   "anna",
                                   PROJECT_VERSION_TEXT,
                                   runtimeDir.path() + "/relayboard/records",
                                   "9600",
                                   "1",
                                   "failed",
                                   "1",
                                   "0",
                                   "Slot 2",
                                   "12"};
        for (int i = 0; i < expected.size(); ++i) QCOMPARE(q.value(i).toString(), expected[i]);
        QVERIFY(!q.next());

        // Every request the board received is one round trip of one step.
        QVERIFY(
            q.exec("SELECT COUNT(*), SUM(rt_count), SUM(CASE WHEN rt_min <= rt_median AND "
                   "rt_median <= rt_p95 AND rt_p95 <= rt_max THEN 1 ELSE 0 END) FROM steps"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 20);
        QCOMPARE(q.value(1).toLongLong(), qint64(board->journal().size()));
        QCOMPARE(q.value(2).toInt(), 20);

        // The timed switches keep their return time against its limits; the relay that
        // never came back has none, and says so.
        QVERIFY(
            q.exec("SELECT s.name, s.outcome, m.value, m.low_limit, m.nominal, m.high_limit, "
                   "m.missing FROM measurements m JOIN steps s ON s.run_id = m.run_id AND "
                   "s.position = m.step_position ORDER BY s.position"));
        int timed = 0;
        while (q.next()) {
            ++timed;
            const bool stuck = q.value(0).toString() == "timed switch 3";
            QCOMPARE(q.value(1).toString(), stuck ? "failed" : "passed");
            QCOMPARE(q.value(2).isNull(), stuck);
            QCOMPARE(q.value(6).toString(), stuck ? "did not return" : "");
            if (!stuck)
                QVERIFY2(qAbs(q.value(2).toDouble() - 0.5) < 0.1,
                         qPrintable(q.value(2).toString()));
            QCOMPARE(q.value(3).toDouble(), 0.4);
            QCOMPARE(q.value(4).toDouble(), 0.5);
            QCOMPARE(q.value(5).toDouble(), 0.6);
        }
        QCOMPARE(timed, 8);

        const PageRun shown = openInChromium(page, path("run.png"));
        if (!shown.ran) QSKIP(qPrintable(shown.why));
        QVERIFY2(shown.console.isEmpty(), qPrintable(shown.console.join('\n')));
        QCOMPARE(chartsDrawn(shown.dom), 2);
        QVERIFY(shown.dom.contains("SN-0042"));
        QFile::remove(SCREENSHOT_DIR "/check-run.png");
        QVERIFY(QFile::copy(path("run.png"), SCREENSHOT_DIR "/check-run.png"));
    }

    // A stopped burn-in keeps the run in hand as aborted, with the steps it had done.
    void stoppedRunIsAborted() {
        auto board = startBoard();
        QVERIFY(board);
        const QString file = path("checks.sqlite");
        QProcess process;
        process.setProcessEnvironment(env());
        process.start(CHECK_EXE, {"--port", "records", "--repeat", "1000", "--db", file});
        QVERIFY(process.waitForStarted(-1));
        const auto runsBegun = [&] {
            int count = 0;
            for (const vboard::Frame& f : board->journal()) count += f.slave == 0;
            return count;
        };
        const auto timedSwitchesBegun = [&] {
            int count = 0;
            for (const vboard::Frame& f : board->journal()) count += f.function == 0x10;
            return count;
        };
        // Stopped in the second run's fourth timed switch (each starts with a register
        // write, eight in a run), by the board as that switch begins, so that the run
        // cannot have gone further while a busy test looked.
        const StopOnBoard stop(*board, process.processId(),
                               [&] { return runsBegun() >= 2 && timedSwitchesBegun() >= 12; });
        QTRY_VERIFY_WITH_TIMEOUT(stop.sent(), 60000);
        process.waitForFinished(-1);
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(outcomesOf(target(file)), (QStringList{"passed/1", "aborted/2"}));
        const long long steps =
            scalar(target(file),
                   "SELECT COUNT(*) FROM steps WHERE run_id = (SELECT id FROM runs WHERE outcome = "
                   "'aborted')");
        QVERIFY2(steps >= 15 && steps < 20, qPrintable(QString::number(steps)));
    }

    // Serials as a barcode reader types them: the spaces and control characters around
    // them are dropped, nothing left is refused, and a station may require a pattern.
    void serials_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("kept");  // the serial kept, or the message
        QTest::newRow("space after") << QStringList{"--serial", "S5-D "} << 1 << "S5-D";
        QTest::newRow("as typed") << QStringList{"--serial", "S5-D"} << 1 << "S5-D";
        QTest::newRow("reader's Enter") << QStringList{"--serial", "S5-E\r"} << 1 << "S5-E";
        QTest::newRow("tab and newline") << QStringList{"--serial", "\tS5-E\n"} << 1 << "S5-E";
        QTest::newRow("nothing left")
            << QStringList{"--serial", " \r\n"} << 2 << "--serial: no serial number in it";
        QTest::newRow("control inside") << QStringList{"--serial",
                                                       "S5\x01"
                                                       "-E"}
                                        << 2 << "--serial: no serial number in it";
        QTest::newRow("pattern kept")
            << QStringList{"--serial", " S5-F", "--serial-pattern", "S5-[A-Z]"} << 1 << "S5-F";
        QTest::newRow("pattern broken")
            << QStringList{"--serial", "S5-FF", "--serial-pattern", "S5-[A-Z]"} << 2
            << "--serial S5-FF: does not match --serial-pattern S5-[A-Z]";
        QTest::newRow("pattern without serial")
            << QStringList{"--serial-pattern", "S5-[A-Z]"} << 2
            << "--serial-pattern: this station needs a --serial";
    }

    void serials() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, kept);
        auto board = startBoard();
        QVERIFY(board);
        // A silent board: the check is over after its first step, and keeps its serial.
        board->setFault(vboard::Fault::Silent);
        const QString file = path("checks.sqlite");
        const Finished f = check(arguments + QStringList{"--db", file, "--quiet"});
        QCOMPARE(f.exitCode, exitCode);
        if (exitCode == 2) {
            QVERIFY2(f.err.contains(kept), qPrintable(f.err));
            QVERIFY(!QFileInfo::exists(file));
            return;
        }
        QCOMPARE(scalar(target(file),
                        QString("SELECT COUNT(*) FROM runs WHERE serial = '%1'").arg(kept)),
                 1LL);
        const Finished report = run(CHECK_EXE, {"report", "--db", file, "--serial", kept}, env());
        QVERIFY2(report.out.contains("History of board " + kept), qPrintable(report.out));
        QVERIFY2(report.out.contains("Runs: 1 "), qPrintable(report.out));
    }

    // A pulled adapter: the port goes away in the middle of the run.
    void pulledAdapterIsAborted() {
        auto board = startBoard();
        QVERIFY(board);
        const QString file = path("checks.sqlite");
        QProcess process;
        process.setProcessEnvironment(env());
        process.start(CHECK_EXE, {"--port", "records", "--db", file, "--quiet"});
        QVERIFY(process.waitForStarted(-1));
        QTRY_VERIFY_WITH_TIMEOUT(board->relay(2), 60000);
        board->stop();
        process.waitForFinished(-1);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(outcomesOf(target(file)), QStringList{"aborted/0"});
        QCOMPARE(scalar(target(file),
                        "SELECT COUNT(*) FROM runs WHERE note = 'the port went "
                        "away during the run'"),
                 1LL);
    }

    void noRecord() {
        auto board = startBoard();
        QVERIFY(board);
        board->setFault(vboard::Fault::Silent);
        const Finished f = check({"--no-record", "--quiet"});
        QCOMPARE(f.exitCode, 1);
        QVERIFY(!QFileInfo::exists(path("data/relay-board-test")));
    }

    // A file that is not our database: the check still gives its verdict and its exit
    // code, says why once, spools the run and leaves the file as it was.
    void refusedFiles_data() {
        QTest::addColumn<QByteArray>("fileKind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not SQLite") << QByteArray("text")
                                    << "is not a records database (not an "
                                       "SQLite file); it is left as it is";
        QTest::newRow("another program's")
            << QByteArray("foreign") << "holds tables of another program";
        QTest::newRow("damaged") << QByteArray("damaged") << "damaged, or not a database";
        QTest::newRow("cut short") << QByteArray("cut") << "is damaged (cut short or written over";
        QTest::newRow("newer schema") << QByteArray("newer") << "was made by a newer";
    }

    void refusedFiles() {
        QFETCH(QByteArray, fileKind);
        QFETCH(QString, message);
        const QString file = path("checks.sqlite");
        if (fileKind == "text") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("serial,result\nA1,pass\n");
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            if (fileKind == "foreign") {
                QVERIFY(q.exec("CREATE TABLE inventory (part TEXT)"));
            } else if (fileKind == "cut") {
                // A records file of many runs, whose copy stopped 1000 bytes short.
                q.clear();
                db.close();
                QCOMPARE(run(WRITER_EXE, {"--db", file, "--runs", "40"}, env()).exitCode, 0);
                QVERIFY(db.open());
            } else {
                QVERIFY(q.exec("CREATE TABLE records_schema (name TEXT PRIMARY KEY, value TEXT)"));
                QVERIFY(
                    q.exec("INSERT INTO records_schema VALUES ('application', "
                           "'relay-board-check records'), ('version', '99')"));
                // Enough tables that the table list takes pages of its own.
                for (int i = 0; fileKind == "damaged" && i < 200; ++i)
                    QVERIFY(q.exec(QString("CREATE TABLE t%1 (a TEXT)").arg(i)));
            }
            q.clear();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("fixture");
            if (fileKind == "cut") QVERIFY(QFile::resize(file, QFileInfo(file).size() - 1000));
            if (fileKind == "damaged") {
                // The header stays; the pages behind it, the table list first, are gone.
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.seek(100));
                f.write(QByteArray(int(f.size()) - 100, '\xA5'));
            }
        }
        const QByteArray before = contents(file);
        auto board = startBoard();
        QVERIFY(board);
        const Finished f = check({"--db", file, "--quiet"});
        QCOMPARE(f.exitCode, 0);
        QVERIFY2(f.out.startsWith("PASS  20 steps passed in "), qPrintable(f.out));
        QVERIFY2(f.err.contains(message), qPrintable(f.err));
        QCOMPARE(f.err.count("cannot be written"), 1);
        QVERIFY2(f.err.contains(spoolPath()), qPrintable(f.err));
        QCOMPARE(contents(file), before);
        QCOMPARE(records::Spool(spoolPath()).pending(file), 1);
    }

    // The folder of --db cannot be written: the runs wait in the spool, said once; once it
    // can, the next run sends them first, each exactly once, though it names the file
    // another way (the runs were spooled through a link to its folder).
    void readOnlyFolder() {
        QVERIFY(QDir().mkpath(path("ro")));
        QVERIFY(QDir().mkpath(path("data")));
        const QString folder = QFileInfo(path("ro")).canonicalFilePath();
        const QString file = folder + "/checks.sqlite";
        QVERIFY(QFile::link(folder, path("ro-link")));
        const QString linked = path("ro-link/checks.sqlite");
        // Root writes anywhere: the writer runs as nobody then.
        QStringList prefix;
        if (runningAsRoot()) {
            QCOMPARE(QProcess::execute("chown", {"-R", "nobody:nogroup", dir->path()}), 0);
            prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        }
        auto writer = [&](const QString& runs, const QString& to) {
            QStringList args = prefix + QStringList{WRITER_EXE, "--db", to, "--runs", runs};
            return run(args.takeFirst(), args, env());
        };
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        const Finished first = writer("2", linked);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.err.count('\n'), 1);
        QVERIFY2(first.err.contains("the record cannot be written (" + linked) &&
                     first.err.contains("waits in " + spoolPath()),
                 qPrintable(first.err));
        QCOMPARE(records::Spool(spoolPath()).pending(file), 2);
        QVERIFY(!QFileInfo::exists(file));

        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const Finished second = writer("1", file);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.err.contains("sent 2 spooled record(s) to " + file),
                 qPrintable(second.err));
        QCOMPARE(scalar(target(file), "SELECT COUNT(*) FROM runs"), 3LL);
        QCOMPARE(records::Spool(spoolPath()).pending(file), 0);

        const Finished third = writer("1", file);
        QCOMPARE(third.err, QString());  // recorded: nothing to say
        QCOMPARE(scalar(target(file), "SELECT COUNT(*) FROM runs"), 4LL);
    }
};

QTEST_GUILESS_MAIN(RecordsSqliteTest)
#include "tst_records_sqlite.moc"
