// The check's records on a PostgreSQL server that the suite starts itself, where they
// differ from a file's (what both do is in tst_records_common): the password comes from
// PGPASSWORD or ~/.pgpass and is never shown, the address's settings are heeded or refused,
// a server that cannot be reached gets the spool, one that stops answering holds up no
// check, and the spool knows the database however its address is spelled.
#include <QtTest>
#include <memory>

#include "records/spool.h"
#include "records_backend.h"
#include "support/board_test_support.h"

using namespace boardtest;
using namespace recordstest;

class RecordsPostgresTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    Backend backend{Backend::Kind::Postgres};
    PostgresServer& server() { return backend.server(); }
    std::unique_ptr<QTemporaryDir> dir;
    QString db;  // this test's database on the server

    QString spoolPath() const { return dir->filePath("data/relay-board-test/checks.spool"); }

    QProcessEnvironment env(const QString& password = kPgPassword) const {
        return backend.env(*dir, password);
    }

    Finished check(const QStringList& arguments, const QProcessEnvironment& e) {
        return run(CHECK_EXE, QStringList{"--port", "pg", "--quiet"} + arguments, e);
    }

    std::unique_ptr<vboard::VirtualBoard> startBoard() {
        auto board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"pg", 1, 9600});
        return board->start() ? std::move(board) : nullptr;
    }

    long long serverScalar(const QString& sql) const { return backend.scalar(db, sql); }

  private slots:
    void initTestCase() {
        if (!backend.start()) qWarning("PostgreSQL: %s", qPrintable(backend.why()));
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        db.clear();
        const QString name = QTest::currentTestFunction();
        // These two need no server.
        if (name == QLatin1String("serverOutOfReach") || name == QLatin1String("passwordInAddress"))
            return;
        if (!server().running())
            QSKIP(qPrintable("no PostgreSQL server could be started: " + server().why()));
        db = server().newDatabase();
        QVERIFY(!db.isEmpty());
    }

    // The password from ~/.pgpass, as PostgreSQL's own tools take it (PGPASSWORD: every
    // test of tst_records_common).
    void passwordFromPgpass() {
        QFile pgpass(dir->filePath(".pgpass"));
        QVERIFY(pgpass.open(QIODevice::WriteOnly));
        pgpass.write(QString("127.0.0.1:*:*:%1:%2\n").arg(kPgUser, kPgPassword).toUtf8());
        pgpass.close();
        QVERIFY(pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        auto board = startBoard();
        QVERIFY(board);
        const Finished f = check({"--serial", "SN-PG", "--db", db}, env(QString()));
        QCOMPARE(f.exitCode, 0);
        QCOMPARE(f.err, "relay-board-check: recorded as run 1 in " + db + "\n");
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM steps"), 20LL);
    }

    // A wrong password: the verdict stands, the reason is said once without any password,
    // and the run waits in the spool until a run gets in, which sends it exactly once.
    void wrongPasswordThenRight() {
        auto board = startBoard();
        QVERIFY(board);
        const QString wrong = "wrong-Zx81-pass";
        const Finished refused = check({"--db", db}, env(wrong));
        QCOMPARE(refused.exitCode, 0);
        QCOMPARE(refused.err.count("cannot be written"), 1);
        QVERIFY2(refused.err.contains("password authentication failed"), qPrintable(refused.err));
        QVERIFY(!refused.err.contains(wrong) && !refused.err.contains(kPgPassword));
        QCOMPARE(records::Spool(spoolPath()).pending(db), 1);
        QVERIFY(!contents(spoolPath()).contains(wrong.toUtf8()));

        const Finished admitted = check({"--db", db}, env());
        QCOMPARE(admitted.exitCode, 0);
        QVERIFY2(admitted.err.contains("sent 1 spooled record(s) to " + db),
                 qPrintable(admitted.err));
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs"), 2LL);
        QCOMPARE(records::Spool(spoolPath()).pending(db), 0);

        QCOMPARE(run(WRITER_EXE, {"--db", db, "--runs", "1"}, env()).err, QString());
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs"), 3LL);
    }

    void serverOutOfReach() {
        auto board = startBoard();
        QVERIFY(board);
        // Port 1 on this machine: nothing listens there.
        const QString nowhere = "postgresql://tester@127.0.0.1:1/checks";
        const Finished f = check({"--db", nowhere, "--repeat", "2"}, env());
        QCOMPARE(f.exitCode, 0);
        QCOMPARE(f.err.count("relay-board-check: "), 1);
        QVERIFY2(f.err.contains("the record cannot be written (" + nowhere), qPrintable(f.err));
        QCOMPARE(records::Spool(spoolPath()).pending(nowhere), 2);
    }

    // The address's connection settings are heeded or refused, never dropped: the suite's
    // server offers no encryption, so a check that asks for it is refused by libpq and
    // spools its run, where a dropped sslmode would have connected in the clear.
    void addressSettings_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("exitCode");  // 1: the check ran (on a silent board)
        QTest::addColumn<QString>("message");
        QTest::newRow("sslmode=require heeded")
            << "?sslmode=require" << 1 << "server does not support SSL";
        QTest::newRow("sslmode=disable")
            << "?sslmode=disable&connect_timeout=5" << 1 << "recorded as run 1 in";
        QTest::newRow("unknown setting")
            << "?application_name=x" << 2 << "the setting 'application_name' is not taken here";
        QTest::newRow("bad sslmode") << "?sslmode=maybe" << 2 << "sslmode=maybe: not one of";
        QTest::newRow("bad time-out")
            << "?connect_timeout=0" << 2 << "connect_timeout=0: not seconds from 1 to 3600";
    }

    void addressSettings() {
        QFETCH(QString, query);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        auto board = startBoard();
        QVERIFY(board);
        board->setFault(vboard::Fault::Silent);  // over after the first step
        const Finished f = check({"--db", db + query}, env());
        QCOMPARE(f.exitCode, exitCode);
        QVERIFY2(f.err.contains(message), qPrintable(f.err));
    }

    void passwordInAddress() {
        const Finished f =
            check({"--db", "postgresql://tester:" + kPgPassword + "@127.0.0.1/x"}, env());
        QCOMPARE(f.exitCode, 2);
        QVERIFY2(f.err.contains("the address holds a password") && f.err.contains("PGPASSWORD"),
                 qPrintable(f.err));
        QVERIFY(!f.err.contains(kPgPassword));
    }

    // A server that stops answering in the middle of a burn-in, every process of it
    // stopped: the runs go on, their records wait in the spool, said once; once it answers
    // again the burn-in goes back to it, says so once and sends it the spool. No run is
    // lost or kept twice.
    void frozenServerInABurnIn() {
        auto board = startBoard();
        QVERIFY(board);
        QProcess process;
        process.setProcessEnvironment(env());
        process.start(CHECK_EXE, {"--port", "pg", "--quiet", "--repeat", "100000", "--db",
                                  db + "?connect_timeout=3"});
        QVERIFY(process.waitForStarted(-1));
        QString err;
        const auto said = [&](const QString& text) {
            err += QString::fromUtf8(process.readAllStandardError());
            return err.contains(text);
        };
        const auto runsBegun = [&] {
            int count = 0;
            for (const vboard::Frame& f : board->journal()) count += f.slave == 0;
            return count;
        };
        QTRY_VERIFY_WITH_TIMEOUT(said("recorded as run 1 in"), 60000);
        {
            const auto frozen = server().freeze();
            QVERIFY(frozen->valid());
            QTRY_VERIFY_WITH_TIMEOUT(said("spooled: "), 120000);
            // Still stopped, and the burn-in goes on.
            const int before = runsBegun();
            QTRY_VERIFY_WITH_TIMEOUT(runsBegun() >= before + 3, 60000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(said(" answers again"), 120000);
        const auto passed = [&] {
            return serverScalar("SELECT COUNT(*) FROM runs WHERE outcome = 'passed'");
        };
        const long long back = passed();
        QTRY_VERIFY_WITH_TIMEOUT(passed() > back, 60000);
        process.terminate();
        process.waitForFinished(-1);
        QCOMPARE(process.exitCode(), 2);
        said({});

        const QStringList lines = err.trimmed().split('\n');
        QCOMPARE(lines.size(), 5);
        const QString prefix = "relay-board-check: ";
        QCOMPARE(lines[0], prefix + "recorded as run 1 in " + db);
        QVERIFY2(lines[1].startsWith(prefix + "spooled: the record cannot be written (" + db) &&
                     lines[1].endsWith("waits in " + spoolPath() +
                                       " for the next run that reaches the database"),
                 qPrintable(lines[1]));
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(prefix + db) +
                                    " answers again; the records go there again; sent \\d+ "
                                    "spooled record\\(s\\) to " +
                                    QRegularExpression::escape(db) + "$")
                     .match(lines[2])
                     .hasMatch(),
                 qPrintable(lines[2]));
        const auto ended = QRegularExpression(
                               "^relay-board-check: interrupted after (\\d+) of "
                               "100000 runs; relays off$")
                               .match(lines[3]);
        QVERIFY2(ended.hasMatch(), qPrintable(lines[3]));
        QVERIFY2(lines[4].startsWith(prefix) && lines[4].endsWith(" runs recorded in " + db),
                 qPrintable(lines[4]));
        // Every run that ended is kept once, and the one stopped as aborted; none is left
        // as started or in the spool.
        QCOMPARE(passed(), ended.captured(1).toLongLong());
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs WHERE outcome = 'aborted'"), 1LL);
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs WHERE outcome NOT IN ('passed', "
                              "'aborted')"),
                 0LL);
        QCOMPARE(records::Spool(spoolPath()).pending(db), 0);
    }

    // A single check against a server that has stopped: its verdict and exit status come at
    // once, and its run waits in the spool; the minute of connect_timeout that the address
    // allows is not waited out (the reason says that the check ended first). Once the
    // server answers, the next check sends the run.
    void frozenServerHoldsUpNoCheck() {
        auto board = startBoard();
        QVERIFY(board);
        {
            const auto frozen = server().freeze();
            QVERIFY(frozen->valid());
            const Finished f = check({"--db", db + "?connect_timeout=60"}, env());
            QCOMPARE(f.exitCode, 0);
            QVERIFY2(f.out.startsWith("PASS  20 steps passed in "), qPrintable(f.out));
            QCOMPARE(f.err, "relay-board-check: spooled: the record cannot be written (" + db +
                                ": no answer yet when the check ended); it waits in " +
                                spoolPath() + " for the next run that reaches the database\n");
            QCOMPARE(records::Spool(spoolPath()).pending(db), 1);
        }
        const Finished after = check({"--db", db}, env());
        QCOMPARE(after.exitCode, 0);
        QCOMPARE(after.err, "relay-board-check: sent 1 spooled record(s) to " + db +
                                "\nrelay-board-check: recorded as run 2 in " + db + "\n");
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs WHERE outcome = 'passed'"), 2LL);
        QCOMPARE(records::Spool(spoolPath()).pending(db), 0);
    }

    // The spool knows the database, not how its address was spelled: runs spooled for
    // localhost go to the same database reached as 127.0.0.1, and are not named as waiting
    // for another.
    void spoolKnowsTheDatabaseNotItsSpelling() {
        const QString local = server().url(QUrl(db).path().mid(1), "localhost");
        QCOMPARE(run(WRITER_EXE, {"--db", local, "--runs", "1"}, env()).err, QString());
        const Finished refused =
            run(WRITER_EXE, {"--db", local, "--runs", "2"}, env("wrong-Zx81-pass"));
        QVERIFY2(refused.err.contains("spooled: the record cannot be written (" + local),
                 qPrintable(refused.err));
        QCOMPARE(records::Spool(spoolPath()).pending(local), 2);

        const Finished sent = run(WRITER_EXE, {"--db", db, "--runs", "1"}, env());
        QCOMPARE(sent.err, "record_writer: sent 2 spooled record(s) to " + db + "\n");
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs"), 4LL);
        QCOMPARE(records::Spool(spoolPath()).pending(local), 0);
    }
};

QTEST_GUILESS_MAIN(RecordsPostgresTest)
#include "tst_records_postgres.moc"
