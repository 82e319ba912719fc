// The check's records on a PostgreSQL server that the suite starts itself (initdb and
// pg_ctl into a temporary folder; as nobody when the suite runs as root, since the server
// refuses root): the real check writes there, the password comes from PGPASSWORD or
// ~/.pgpass and is never shown, two writers share the server, a writer killed inside its
// transaction leaves nothing, and a server that cannot be reached gets the spool.
#include <signal.h>

#include <QDirIterator>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

#include "records/spool.h"
#include "records_test_support.h"
#include "support/board_test_support.h"

using namespace boardtest;
using namespace recordstest;

namespace {

const QString kUser = QStringLiteral("tester");
const QString kPassword = QStringLiteral("pw-7Jq2-secret");

// A PostgreSQL server of the suite's own, in a temporary folder, on 127.0.0.1.
class Server {
  public:
    bool start() {
        bin_ = newestServerBin();
        if (bin_.isEmpty()) {
            why_ = "PostgreSQL's server is not installed (scripts/setup.sh installs postgresql)";
            return false;
        }
        if (!dir_.isValid()) return fail("no temporary folder");
        QFile pw(dir_.filePath("pw"));
        if (!pw.open(QIODevice::WriteOnly) || pw.write(kPassword.toUtf8()) < 0) return fail("pw");
        pw.close();
        if (runningAsRoot() &&
            QProcess::execute("chown", {"-R", "nobody:nogroup", dir_.path()}) != 0)
            return fail("cannot hand the folder to nobody");
        const Finished init =
            asOwner("initdb", {"-D", data(), "-U", kUser, "--pwfile", pw.fileName(),
                               "--auth=scram-sha-256", "-E", "UTF8", "--no-sync"});
        if (init.exitCode != 0) return fail("initdb failed: " + init.err.right(1500));
        // A port that another suite or server holds makes pg_ctl fail: the next is tried.
        for (int attempt = 0; attempt < 20; ++attempt) {
            port_ = 20000 + int((QCoreApplication::applicationPid() * 31 + attempt * 977) % 30000);
            const Finished started = asOwner(
                "pg_ctl", {"-D", data(), "-l", dir_.filePath("log"), "-w", "-t", "120", "-o",
                           QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                               .arg(port_)
                               .arg(dir_.path()),
                           "start"});
            if (started.exitCode == 0) {
                running_ = true;
                return true;
            }
            if (!contents(dir_.filePath("log")).contains("could not bind"))
                return fail("pg_ctl failed: " +
                            QString::fromUtf8(contents(dir_.filePath("log"))).right(1500));
        }
        return fail("no free port");
    }

    ~Server() {
        if (running_) asOwner("pg_ctl", {"-D", data(), "-m", "immediate", "stop"});
    }

    // A database of its own for each test.
    QString newDatabase() {
        const QString name = QString("checks%1").arg(++databases_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", kPassword);
        const Finished made =
            run(bin_ + "/createdb",
                {"-h", "127.0.0.1", "-p", QString::number(port_), "-U", kUser, name}, env);
        return made.exitCode == 0 ? url(name) : QString();
    }

    QString url(const QString& database) const {
        return QString("postgresql://%1@127.0.0.1:%2/%3").arg(kUser).arg(port_).arg(database);
    }
    const QString& why() const { return why_; }
    bool running() const { return running_; }

  private:
    static QString newestServerBin() {
        QStringList found;
        QDirIterator it("/usr/lib/postgresql", QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString bin = it.next() + "/bin";
            if (QFileInfo::exists(bin + "/initdb")) found << bin;
        }
        std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
            return QFileInfo(a).dir().dirName().toInt() < QFileInfo(b).dir().dirName().toInt();
        });
        return found.value(found.size() - 1);
    }

    Finished asOwner(const QString& tool, const QStringList& args) {
        if (!runningAsRoot()) return run(bin_ + "/" + tool, args);
        return run("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          "--", bin_ + "/" + tool} +
                                  args);
    }

    bool fail(const QString& why) {
        why_ = why;
        return false;
    }

    QString data() const { return dir_.filePath("data"); }

    QTemporaryDir dir_;
    QString bin_;
    QString why_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};

}  // namespace

class RecordsPostgresTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    Server server;
    std::unique_ptr<QTemporaryDir> dir;
    QString db;  // this test's database on the server

    QString spoolPath() const { return dir->filePath("data/relay-board-test/checks.spool"); }

    QProcessEnvironment env(const QString& password = kPassword) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_DATA_HOME", dir->filePath("data"));
        e.insert("HOME", dir->path());
        e.remove("PGPASSWORD");
        if (!password.isEmpty()) e.insert("PGPASSWORD", password);
        return e;
    }

    Finished check(const QStringList& arguments, const QProcessEnvironment& e) {
        return run(CHECK_EXE, QStringList{"--port", "pg", "--quiet"} + arguments, e);
    }

    std::unique_ptr<vboard::VirtualBoard> startBoard() {
        auto board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"pg", 1, 9600});
        return board->start() ? std::move(board) : nullptr;
    }

    // The test's own process reads the server with the right password.
    long long serverScalar(const QString& sql) {
        qputenv("PGPASSWORD", kPassword.toUtf8());
        const long long value = scalar(target(db), sql);
        qunsetenv("PGPASSWORD");
        return value;
    }

    // A statement on the test's database without the records' checks: its first value, 0
    // when it gives none, -1 when it fails.
    long long direct(const QString& sql) {
        long long value = -1;
        {
            const records::Target t = target(db);
            QSqlDatabase other = QSqlDatabase::addDatabase("QPSQL", "direct");
            other.setHostName(t.host);
            other.setPort(t.port);
            other.setUserName(t.user);
            other.setPassword(kPassword);
            other.setDatabaseName(t.database);
            if (other.open()) {
                QSqlQuery q(other);
                if (q.exec(sql)) value = q.next() ? q.value(0).toLongLong() : 0;
            }
        }
        QSqlDatabase::removeDatabase("direct");
        return value;
    }

  private slots:
    void initTestCase() {
        if (!server.start()) qWarning("PostgreSQL: %s", qPrintable(server.why()));
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        db.clear();
        const QString name = QTest::currentTestFunction();
        // These two need no server.
        if (name == QLatin1String("serverOutOfReach") || name == QLatin1String("passwordInAddress"))
            return;
        if (!server.running())
            QSKIP(qPrintable("no PostgreSQL server could be started: " + server.why()));
        db = server.newDatabase();
        QVERIFY(!db.isEmpty());
    }

    // The password from either place PostgreSQL's own tools take it.
    void checkWritesToTheServer_data() {
        QTest::addColumn<bool>("fromPgpass");
        QTest::newRow("PGPASSWORD") << false;
        QTest::newRow("~/.pgpass") << true;
    }

    void checkWritesToTheServer() {
        QFETCH(bool, fromPgpass);
        QProcessEnvironment e = env(fromPgpass ? QString() : kPassword);
        if (fromPgpass) {
            QFile pgpass(dir->filePath(".pgpass"));
            QVERIFY(pgpass.open(QIODevice::WriteOnly));
            pgpass.write(QString("127.0.0.1:*:*:%1:%2\n").arg(kUser, kPassword).toUtf8());
            pgpass.close();
            QVERIFY(pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        auto board = startBoard();
        QVERIFY(board);
        const Finished f = check({"--serial", "SN-PG", "--db", db}, e);
        QCOMPARE(f.exitCode, 0);
        QCOMPARE(f.err, "relay-board-check: recorded as run 1 in " + db + "\n");
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM steps"), 20LL);
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM measurements"), 8LL);

        const Finished report = run(CHECK_EXE, {"report", "--db", db, "--serial", "SN-PG"}, e);
        QCOMPARE(report.exitCode, 0);
        QVERIFY2(report.out.contains("Runs: 1 (passed 1, failed 0") &&
                     report.out.contains("History of board SN-PG:"),
                 qPrintable(report.out));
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
        QVERIFY(!refused.err.contains(wrong) && !refused.err.contains(kPassword));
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
            check({"--db", "postgresql://tester:" + kPassword + "@127.0.0.1/x"}, env());
        QCOMPARE(f.exitCode, 2);
        QVERIFY2(f.err.contains("the address holds a password") && f.err.contains("PGPASSWORD"),
                 qPrintable(f.err));
        QVERIFY(!f.err.contains(kPassword));
    }

    // Two stations at once, on a database that neither has seen: the schema is made once.
    void twoWritersAtOnce() {
        QProcess a, b;
        for (QProcess* p : {&a, &b}) p->setProcessEnvironment(env());
        a.start(WRITER_EXE, {"--db", db, "--runs", "100", "--station", "a"});
        b.start(WRITER_EXE, {"--db", db, "--runs", "100", "--station", "b"});
        for (QProcess* p : {&a, &b}) {
            QVERIFY(p->waitForFinished(-1));
            QCOMPARE(p->exitCode(), 0);
            QCOMPARE(p->readAllStandardError(), QByteArray());
        }
        QCOMPARE(serverScalar("SELECT COUNT(DISTINCT uuid) FROM runs"), 200LL);
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM steps"), 200LL * 20);
    }

    void killedInTheMiddleOfAWrite() {
        QCOMPARE(run(WRITER_EXE, {"--db", db, "--runs", "4"}, env()).exitCode, 0);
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

        QCOMPARE(run(WRITER_EXE, {"--db", db, "--runs", "2"}, env()).exitCode, 0);
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs"), 6LL);
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM runs WHERE station = 'k'"), 0LL);
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM steps"), 6LL * 20);
    }

    // A database of another program on the server is refused and left as it is.
    void foreignDatabaseRefused() {
        QVERIFY(direct("CREATE TABLE inventory (part TEXT)") == 0);
        const Finished f = run(WRITER_EXE, {"--db", db, "--runs", "1"}, env());
        QCOMPARE(f.exitCode, 0);
        QVERIFY2(f.err.contains("holds tables of another program") &&
                     f.err.contains("it is left as it is"),
                 qPrintable(f.err));
        QCOMPARE(records::Spool(spoolPath()).pending(db), 1);
        QCOMPARE(direct("SELECT COUNT(*) FROM information_schema.tables WHERE "
                        "table_schema = current_schema()"),
                 1LL);
    }

    void olderSchemaUpgraded() {
        qputenv("PGPASSWORD", kPassword.toUtf8());
        QString error;
        QVERIFY2(records::Database::openAtVersion(target(db), 1, &error), qPrintable(error));
        auto current = records::Database::open(target(db), records::Database::Mode::Write, &error);
        QVERIFY2(current, qPrintable(error));
        QCOMPARE(current->schemaVersion(), records::kSchemaVersion);
        QVERIFY2(current->write(fabricatedRun("SN-UP", "st", records::Outcome::Passed,
                                              QDateTime::currentDateTimeUtc()),
                                &error),
                 qPrintable(error));
        current.reset();
        qunsetenv("PGPASSWORD");
        QCOMPARE(serverScalar("SELECT COUNT(*) FROM measurements"), 8LL);
    }
};

QTEST_GUILESS_MAIN(RecordsPostgresTest)
#include "tst_records_postgres.moc"
