// What the check's records do on every database they may go to, run once for SQLite and
// once for PostgreSQL (this file is built for each, RECORDS_ON_POSTGRES telling which): the
// real check keeps its runs, two writers share one database, a writer killed inside its
// transaction leaves nothing half written, a database of another program or of an older
// schema is refused or brought up to date, and the runs that wait for another database
// are named. What only one backend has is in tst_records_sqlite and tst_records_postgres.
#include <signal.h>

#include <QSqlQuery>
#include <QtTest>
#include <functional>

#include "records/spool.h"
#include "records_backend.h"
#include "records_test_access.h"
#include "support/board_test_support.h"

using namespace boardtest;
using namespace recordstest;

namespace {
using BoardSetup = std::function<void(vboard::VirtualBoard&)>;
}

Q_DECLARE_METATYPE(BoardSetup)

class RecordsCommonTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    Backend backend{RECORDS_ON_POSTGRES ? Backend::Kind::Postgres : Backend::Kind::Sqlite};
    std::unique_ptr<QTemporaryDir> dir;  // each test's own: its data home, its files
    QString db;                          // each test's own database, as --db takes it

    QString spoolPath() const { return dir->filePath("data/relay-board-test/checks.spool"); }
    QProcessEnvironment env() const { return backend.env(*dir); }

    Finished check(const QStringList& arguments) {
        return run(CHECK_EXE, QStringList{"--port", "common", "--db", db} + arguments, env());
    }
    Finished writer(const QStringList& arguments, const QString& to = {}) {
        return run(WRITER_EXE, QStringList{"--db", to.isEmpty() ? db : to} + arguments, env());
    }

    std::unique_ptr<vboard::VirtualBoard> startBoard() {
        auto board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"common", 1, 9600});
        return board->start() ? std::move(board) : nullptr;
    }

    QStringList kept() const {
        return backend.column(db, "SELECT outcome || '/' || burn_in_run FROM runs ORDER BY id");
    }

  private slots:
    void initTestCase() {
        if (!backend.start()) qWarning("PostgreSQL: %s", qPrintable(backend.why()));
    }

    void init() {
        if (backend.isPostgres() && !backend.server().running())
            QSKIP(qPrintable("no PostgreSQL server could be started: " + backend.why()));
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        db = backend.newDatabase(*dir);
        QVERIFY(!db.isEmpty());
    }

    // The real check keeps its run whole, says where, and the report reads it back.
    void checkKeepsItsRun() {
        auto board = startBoard();
        QVERIFY(board);
        const Finished f = check({"--serial", "SN-1", "--quiet"});
        QCOMPARE(f.exitCode, 0);
        QVERIFY2(f.out.startsWith("PASS  20 steps passed in "), qPrintable(f.out));
        QCOMPARE(f.err, "relay-board-check: recorded as run 1 in " + db + "\n");
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM steps"), 20LL);
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM measurements"), 8LL);

        const Finished report = run(CHECK_EXE, {"report", "--db", db, "--serial", "SN-1"}, env());
        QCOMPARE(report.exitCode, 0);
        QVERIFY2(report.out.contains("Runs: 1 (passed 1, failed 0") &&
                     report.out.contains("History of board SN-1:"),
                 qPrintable(report.out));
    }

    // What each kind of run is kept as.
    void outcomes_data() {
        QTest::addColumn<BoardSetup>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outcomes");  // outcome/burn-in run, in order
        QTest::addColumn<QString>("note");
        QTest::newRow("passed") << BoardSetup([](vboard::VirtualBoard&) {}) << QStringList{} << 0
                                << QStringList{"passed/0"} << "";
        // The operator saw FAIL: the board failed, whatever the cause.
        QTest::newRow("no board answers")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setFault(vboard::Fault::Silent); })
            << QStringList{} << 1 << QStringList{"failed/0"} << "no board answers: no answer";
        QTest::newRow("burn-in, each run kept")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setStuck(2, true); })
            << QStringList{"--repeat", "2"} << 1 << QStringList{"failed/1", "failed/2"} << "";
        QTest::newRow("echoing adapter")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setEcho(true); }) << QStringList{} << 0
            << QStringList{"passed/0"} << "the adapter echoes what it sends";
    }

    void outcomes() {
        QFETCH(BoardSetup, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outcomes);
        QFETCH(QString, note);
        auto board = startBoard();
        QVERIFY(board);
        setup(*board);
        const Finished f = check(arguments + QStringList{"--quiet"});
        QCOMPARE(f.exitCode, exitCode);
        QCOMPARE(kept(), outcomes);
        const QStringList notes = backend.column(db, "SELECT note FROM runs");
        QVERIFY2(!notes.isEmpty() && notes.first().startsWith(note), qPrintable(notes.join('|')));
    }

    // A run killed outright (kill -9, a power loss) leaves its "started" record, which the
    // report counts as aborted.
    void killedRunLeavesATrace() {
        auto board = startBoard();
        QVERIFY(board);
        QProcess process;
        process.setProcessEnvironment(env());
        process.start(CHECK_EXE, {"--port", "common", "--db", db, "--serial", "SN-K"});
        QVERIFY(process.waitForStarted(-1));
        // The started record is written beside the check, not before it: the run is killed
        // once it is there, in the timed switches' half second at the latest.
        QTRY_VERIFY_WITH_TIMEOUT(
            kept() == QStringList{"started/0"} || process.state() == QProcess::NotRunning, 60000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(-1);
        QCOMPARE(kept(), QStringList{"started/0"});
        const Finished report = run(CHECK_EXE, {"report", "--db", db}, env());
        QCOMPARE(report.exitCode, 0);
        QVERIFY2(report.out.contains("Runs: 1 (passed 0, failed 0, aborted 1, line problems 0)"),
                 qPrintable(report.out));
    }

    // Two stations write to one database at the same moment, the first of them making it.
    void twoWritersAtOnce() {
        QProcess a, b;
        for (QProcess* p : {&a, &b}) p->setProcessEnvironment(env());
        a.start(WRITER_EXE, {"--db", db, "--runs", "80", "--station", "a"});
        b.start(WRITER_EXE, {"--db", db, "--runs", "80", "--station", "b"});
        for (QProcess* p : {&a, &b}) {
            QVERIFY(p->waitForFinished(-1));
            QCOMPARE(p->exitCode(), 0);
            QCOMPARE(p->readAllStandardError(), QByteArray());
        }
        QCOMPARE(backend.scalar(db, "SELECT COUNT(DISTINCT uuid) FROM runs"), 160LL);
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM steps"), 160LL * 20);
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM runs WHERE station = 'b'"), 80LL);
        QVERIFY(!QFileInfo::exists(spoolPath()));
    }

    // A writer killed after writing its steps but before its commit leaves no trace, and
    // the database serves the next writer.
    void killedInTheMiddleOfAWrite() {
        QCOMPARE(writer({"--runs", "5"}).exitCode, 0);
        QProcess stopped;
        stopped.setProcessEnvironment(env());
        stopped.start(WRITER_EXE, {"--db", db, "--runs", "1", "--pause", "--station", "k"});
        QVERIFY(stopped.waitForStarted(-1));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += stopped.readAllStandardOutput())
                                         .contains("in "
                                                   "transaction") ||
                                     stopped.state() == QProcess::NotRunning,
                                 30000);
        QCOMPARE(stopped.state(), QProcess::Running);
        ::kill(pid_t(stopped.processId()), SIGKILL);
        stopped.waitForFinished(-1);

        QCOMPARE(writer({"--runs", "3"}).exitCode, 0);
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM runs"), 8LL);
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM runs WHERE station = 'k'"), 0LL);
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM steps"), 8LL * 20);
        if (!backend.isPostgres())
            QCOMPARE(backend.column(db, "PRAGMA integrity_check"), QStringList{"ok"});
    }

    // A database of another program is refused and left as it is; the run waits in the
    // spool.
    void foreignDatabaseRefused() {
        QCOMPARE(backend.direct(db, "CREATE TABLE inventory (part TEXT)"), 0LL);
        const Finished f = writer({"--runs", "1"});
        QCOMPARE(f.exitCode, 0);
        QVERIFY2(f.err.contains("holds tables of another program") &&
                     f.err.contains("it is left as it is"),
                 qPrintable(f.err));
        QCOMPARE(records::Spool(spoolPath()).pending(db), 1);
        QCOMPARE(backend.direct(db, backend.tablesQuery()), 1LL);
    }

    // A database made by an older version of the records is brought up to date, its runs
    // kept: a board that was checked and failed, whatever the cause, counts as failed from
    // version 3 on; a run that reached no board stays a line problem.
    void olderSchemaUpgraded_data() {
        QTest::addColumn<int>("from");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
    }

    void olderSchemaUpgraded() {
        QFETCH(int, from);
        const records::Target t = target(db);
        const Backend::Password password(backend.isPostgres());
        {
            QString error;
            auto old = records::TestAccess::openAtVersion(t, from, &error);
            QVERIFY2(old, qPrintable(error));
            QSqlQuery q(old->connection());
            for (const char* run :
                 {"('silent', 'SN-OLD', 'line problem', 'no board answers: no answer')",
                  "('no-port', 'SN-OLD', 'line problem', '/dev/ttyUSB9: No such file')",
                  "('passed', 'SN-OLD', 'passed', '')"})
                QVERIFY(q.exec(
                    QString("INSERT INTO runs (uuid, serial, outcome, note, station, "
                            "operator, version, port, baud, address, loopback, "
                            "burn_in_run, burn_in_runs, started_utc, ended_utc) "
                            "VALUES %1")
                        .arg(QString(run).replace(")",
                                                  ", 'st', 'op', '1.0', 'p', 9600, 1, 0, 0, 0, "
                                                  "'2025-01-02T03:04:05.000Z', "
                                                  "'2025-01-02T03:04:09.000Z')"))));
            QVERIFY(
                q.exec("INSERT INTO steps SELECT id, 0, 'board answers', 'failed', 'no answer', "
                       "1, 0, 0, 0, 0, 0 FROM runs WHERE uuid = 'silent'"));
        }
        QString error;
        auto current = records::Database::open(t, records::Database::Mode::Write, &error);
        QVERIFY2(current, qPrintable(error));
        QCOMPARE(current->schemaVersion(), records::kSchemaVersion);
        records::RunRecord fresh = fabricatedRun("SN-NEW", "st", records::Outcome::Failed,
                                                 QDateTime::currentDateTimeUtc());
        fresh.steps[12].measurements[0].value.reset();
        fresh.steps[12].measurements[0].missing = "did not return";
        QVERIFY2(current->write(fresh, &error), qPrintable(error));
        current.reset();
        QCOMPARE(scalar(t, "SELECT value FROM records_schema WHERE name = 'version'"),
                 qint64(records::kSchemaVersion));
        QCOMPARE(scalar(t, "SELECT COUNT(*) FROM runs WHERE session = uuid"), 4LL);
        QCOMPARE(scalar(t,
                        "SELECT COUNT(*) FROM runs WHERE uuid = 'silent' AND outcome = "
                        "'failed'"),
                 1LL);
        QCOMPARE(scalar(t,
                        "SELECT COUNT(*) FROM runs WHERE uuid = 'no-port' AND outcome = "
                        "'line problem'"),
                 1LL);
        QCOMPARE(scalar(t,
                        "SELECT COUNT(*) FROM measurements WHERE value IS NULL AND missing = "
                        "'did not return'"),
                 1LL);
        QCOMPARE(scalar(t, "SELECT COUNT(*) FROM measurements"), 8LL);
    }

    // A record that waits for another database is named when a writer reaches its own, and
    // stays for the database it was meant for.
    void recordsForAnotherDatabaseNamed() {
        const QString unreachable = backend.unreachable(*dir);
        const Finished spooled = writer({"--runs", "2"}, unreachable);
        QVERIFY2(spooled.err.contains("spooled: the record cannot be written"),
                 qPrintable(spooled.err));
        const Finished other = writer({"--runs", "1"});
        QCOMPARE(other.exitCode, 0);
        QCOMPARE(other.err, "record_writer: 2 spooled record(s) wait in " + spoolPath() + " for " +
                                unreachable + ", which this check does not reach\n");
        QCOMPARE(records::Spool(spoolPath()).pending(unreachable), 2);
        QCOMPARE(backend.scalar(db, "SELECT COUNT(*) FROM runs"), 1LL);
    }
};

QTEST_GUILESS_MAIN(RecordsCommonTest)
#include "tst_records_common.moc"
