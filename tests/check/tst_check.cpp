// The production check as a production line's script runs it: the real program, started
// as a process, against a virtual board in this process; its exit code, its text, its
// JUnit XML and JSON, and the requests the board received.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "check/board_check.h"
#include "support/board_test_support.h"
#include "support/run_program.h"
#include "support/sqlite_rows.h"

using namespace boardtest;

namespace {

using testsupport::Finished;

Finished runCheck(const QStringList& arguments) {
    return testsupport::run(QStringLiteral(CHECK_EXE), arguments);
}

// The steps of a check, in order, as the reports must name them.
QStringList stepNames(bool loopback) {
    QStringList names{"board answers", "address register"};
    for (int n = 1; n <= 8; ++n) names << QStringLiteral("relay %1 alone").arg(n);
    names << "all relays";
    for (int n = 1; n <= 8; ++n) names << QStringLiteral("timed switch %1").arg(n);
    names << "inputs";
    if (loopback) names << "inputs follow relays";
    return names;
}

// Step name -> "pass", "fail" or "skipped", in the order of the document.
using Outcomes = QList<QPair<QString, QString>>;

// A run's record in the JSON, in the words of the JUnit cases.
Outcomes jsonOutcomes(const QJsonObject& run) {
    const QMap<QString, QString> words{
        {"passed", "pass"}, {"failed", "fail"}, {"skipped", "skipped"}};
    Outcomes outcomes;
    for (const QJsonValue& step : run["steps"].toArray())
        outcomes << qMakePair(step["name"].toString(), words.value(step["outcome"].toString()));
    return outcomes;
}

Outcomes junitOutcomes(const QByteArray& xml, QString* error) {
    Outcomes outcomes;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("testcase")) continue;
        const QString name = reader.attributes().value("name").toString();
        QString result = "pass";
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("failure")) result = "fail";
            if (reader.name() == QLatin1String("skipped")) result = "skipped";
            reader.skipCurrentElement();
        }
        outcomes << qMakePair(name, result);
    }
    if (reader.hasError()) *error = reader.errorString();
    return outcomes;
}

Outcomes expectedOutcomes(const QStringList& names, const QStringList& failing,
                          const QStringList& skipped) {
    Outcomes outcomes;
    for (const QString& name : names)
        outcomes << qMakePair(name, failing.contains(name)   ? QString("fail")
                                    : skipped.contains(name) ? QString("skipped")
                                                             : QString("pass"));
    return outcomes;
}

// The board's journal as text, a token per frame.
using boardtest::wireText;

// A board on a pseudo-terminal of its own, at 9600 baud.
vboard::Config boardConfig(const std::string& name, int address = 1) {
    vboard::Config config;
    config.name = name;
    config.address = address;
    return config;
}

// Boards on ports of their own, named slot1, slot2, ...
class Slots {
  public:
    explicit Slots(int count) {
        for (int i = 0; i < count; ++i) {
            boards_.push_back(
                std::make_unique<vboard::VirtualBoard>(boardConfig(name(i).toStdString())));
            started_ = boards_.back()->start() && started_;
        }
    }
    bool started() const { return started_; }
    vboard::VirtualBoard& operator[](int i) { return *boards_[std::size_t(i)]; }
    static QString name(int i) { return QStringLiteral("slot%1").arg(i + 1); }
    QString path(int i) const {
        return QString::fromStdString(boards_[std::size_t(i)]->portPath());
    }
    // "--port slot1 --port slot2 ..."
    QStringList ports() const {
        QStringList arguments;
        for (std::size_t i = 0; i < boards_.size(); ++i) arguments << "--port" << name(int(i));
        return arguments;
    }

  private:
    std::vector<std::unique_ptr<vboard::VirtualBoard>> boards_;
    bool started_ = true;
};

using testsupport::queryRows;

using BoardSetup = std::function<void(vboard::VirtualBoard&)>;
// The steps a fault fails, each with the words its detail must match.
using Caught = QList<QPair<QString, QString>>;

}  // namespace

Q_DECLARE_METATYPE(BoardSetup)

class CheckTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    QTemporaryDir reports;

    std::unique_ptr<vboard::VirtualBoard> startBoard(int address = 1) {
        auto board = std::make_unique<vboard::VirtualBoard>(boardConfig("bench", address));
        std::string error;
        if (!board->start(&error)) {
            qWarning("%s", error.c_str());
            return {};
        }
        return board;
    }

  private slots:
    void helpAndVersion() {
        const Finished help = runCheck({"--help"});
        QCOMPARE(help.exitCode, 0);
        for (const char* option : {"--port", "--baud", "--address", "--repeat", "--report",
                                   "--json", "--loopback", "--quiet", "--scan", "--version"})
            QVERIFY2(help.out.contains(option), option);
        QVERIFY(help.out.contains("9600, 14400, 19200, 28800, 38400, 57600, 115200"));

        const Finished version = runCheck({"--version"});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out.trimmed(), QStringLiteral("relay-board-check " PROJECT_VERSION_TEXT));
    }

    void badOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--colour"} << "unknown option '--colour'";
        QTest::newRow("baud not in the list")
            << QStringList{"--baud", "12345"} << "--baud 12345: not one of 9600, 14400";
        QTest::newRow("baud not a number")
            << QStringList{"--baud=fast"} << "--baud fast: not one of";
        QTest::newRow("address 0")
            << QStringList{"--address", "0"} << "--address 0: not a slave address from 1 to 247";
        QTest::newRow("address 248")
            << QStringList{"--address", "248"} << "--address 248: not a slave address";
        QTest::newRow("repeat 0") << QStringList{"--repeat", "0"}
                                  << "--repeat 0: not a count of 1 or more";
        QTest::newRow("value missing") << QStringList{"--port"} << "--port needs a value";
        QTest::newRow("value where none is taken")
            << QStringList{"--json=yes"} << "--json takes no value";
        QTest::newRow("a serial too few")
            << QStringList{"--port", "a", "--port", "b", "--port", "c", "--serial", "SN-1,SN-2"}
            << "--serial gives 2 serials for 3 ports";
        QTest::newRow("a port twice")
            << QStringList{"--port", "a", "--port", "a"} << "--port a is given twice";
        QTest::newRow("scan with repeat")
            << QStringList{"--scan", "--repeat", "3"} << "--scan finds the board";
    }

    void badOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        auto board = startBoard();
        QVERIFY(board);
        const Finished f = runCheck(arguments);
        QCOMPARE(f.exitCode, 2);
        QVERIFY2(f.err.startsWith("relay-board-check: " + message), qPrintable(f.err));
        QVERIFY(f.err.contains("--help"));
        QVERIFY(f.out.isEmpty());
        // A bad command line reaches no board.
        QCOMPARE(board->journal().size(), std::size_t(0));
    }

    void portThatCannotBeOpened() {
        const QString missing = reports.filePath("no-such-tty");
        const Finished f = runCheck({"--port", missing});
        QCOMPARE(f.exitCode, 2);
        QCOMPARE(f.err.trimmed(), "relay-board-check: " + missing + ": No such file or directory");
        QVERIFY(f.out.isEmpty());

        // A script that asked for JSON gets the reason as JSON too.
        const Finished json = runCheck({"--port", missing, "--json"});
        QCOMPARE(json.exitCode, 2);
        const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(root["result"].toString(), "error");
        QCOMPARE(root["error"].toString(), missing + ": No such file or directory");

        // A plain name that no running board has says what --port takes.
        const Finished unknown = runCheck({"--port", "no-such-board"});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY2(unknown.err.contains("no virtual port \"no-such-board\""),
                 qPrintable(unknown.err));
    }

    // The table of faults: each must fail exactly the steps it touches, each with the words a
    // person reads, and the JSON and the JUnit report must say the same as the exit code. The
    // check of one step after another caught each of them with these words; the timed
    // switches, now all at once, no longer see a relay that switches another along (all are
    // on together then): the relay alone catches it.
    void faults_data() {
        QTest::addColumn<BoardSetup>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Caught>("caught");  // failing step -> its detail (a pattern)
        QTest::addColumn<QStringList>("skipped");
        const BoardSetup healthy = [](vboard::VirtualBoard&) {};
        const QStringList afterGate = stepNames(false).mid(1);
        const QString back = " expected back after 0\\.50 s \\+- 0\\.10 s";
        QTest::newRow("healthy board") << healthy << QStringList{} << Caught{} << QStringList{};
        QTest::newRow("healthy board in the loopback fixture")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setLoopback(true); })
            << QStringList{"--loopback"} << Caught{} << QStringList{};
        QTest::newRow("stuck relay 3")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setStuck(3, true); }) << QStringList{}
            << Caught{{"relay 3 alone", "relay 3 on: read back 00000000, expected 00100000"},
                      {"all relays", "all on: read back 11011111, expected 11111111"},
                      {"timed switch 3", "relay 3 did not switch on"}}
            << QStringList{};
        QTest::newRow("relay 4 stuck on")
            << BoardSetup([](vboard::VirtualBoard& b) {
                   auto master = connectMaster(b.portPath(), 1);
                   QVERIFY(master && modbus_write_bit(master.get(), 3, 1) == 1);
                   b.setStuck(4, true);
               })
            << QStringList{}
            << Caught{{"relay 1 alone", "relay 1 on: read back 10010000, expected 10000000"},
                      {"relay 2 alone", "relay 2 on: read back 01010000, expected 01000000"},
                      {"relay 3 alone", "relay 3 on: read back 00110000, expected 00100000"},
                      {"relay 4 alone", "relay 4 off: read back 00010000, expected 00000000"},
                      {"relay 5 alone", "relay 5 on: read back 00011000, expected 00001000"},
                      {"relay 6 alone", "relay 6 on: read back 00010100, expected 00000100"},
                      {"relay 7 alone", "relay 7 on: read back 00010010, expected 00000010"},
                      {"relay 8 alone", "relay 8 on: read back 00010001, expected 00000001"},
                      {"all relays", "all off: read back 00010000, expected 00000000"},
                      {"timed switch 4", "still on after 0\\.\\d\\d s," + back}}
            << QStringList{};
        QTest::newRow("relay 2 switches relay 5 as well")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setCoupled(2, 5); }) << QStringList{}
            << Caught{{"relay 2 alone", "relay 2 on: read back 01001000, expected 01000000"}}
            << QStringList{};
        QTest::newRow("stuck relay 8 in the loopback fixture")
            << BoardSetup([](vboard::VirtualBoard& b) {
                   b.setStuck(8, true);
                   b.setLoopback(true);
               })
            << QStringList{"--loopback"}
            << Caught{{"relay 8 alone", "relay 8 on: read back 00000000, expected 00000001"},
                      {"all relays", "all on: read back 11111110, expected 11111111"},
                      {"timed switch 8", "relay 8 did not switch on"},
                      {"inputs follow relays",
                       "relay 8 on: inputs read 00000000, expected 00000001"}}
            << QStringList{};
        QTest::newRow("timed switch 4 returns early (at 0.25 s)")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setTimerPercent(4, 50); })
            << QStringList{} << Caught{{"timed switch 4", "returned after 0\\.\\d\\d s," + back}}
            << QStringList{};
        QTest::newRow("timed switch 7 returns late (at 0.8 s)")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setTimerPercent(7, 160); })
            << QStringList{} << Caught{{"timed switch 7", "still on after 0\\.\\d\\d s," + back}}
            << QStringList{};
        QTest::newRow("timed switch 5 never returns")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setNoReturn(5, true); }) << QStringList{}
            << Caught{{"timed switch 5", "still on after 0\\.\\d\\d s," + back}} << QStringList{};
        QTest::newRow("loopback fixture not wired")
            << healthy << QStringList{"--loopback"}
            << Caught{{"inputs follow relays",
                       "relay 1 on: inputs read 00000000, expected 10000000"}}
            << QStringList{};
        QTest::newRow("wrong address register")
            << BoardSetup(
                   [](vboard::VirtualBoard& b) { b.setFault(vboard::Fault::WrongAddress, 9); })
            << QStringList{}
            << Caught{{"board answers", "answers at address 1, but its address register reads 9"}}
            << afterGate;
        QTest::newRow("silent board")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setFault(vboard::Fault::Silent); })
            << QStringList{}
            << Caught{{"board answers",
                       "no answer at address 1, 9600 baud: no reply \\(time-out\\)"}}
            << afterGate;
        QTest::newRow("board at another address")
            << healthy << QStringList{"--address", "2"}
            << Caught{{"board answers",
                       "no answer at address 2, 9600 baud: no reply \\(time-out\\)"}}
            << afterGate;
        // The echo is a fact of the line, which no step fails on; with no board behind the
        // adapter only the echo comes back.
        QTest::newRow("echoing line")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setEcho(true); }) << QStringList{}
            << Caught{} << QStringList{};
        QTest::newRow("echoing line, no board")
            << BoardSetup([](vboard::VirtualBoard& b) {
                   b.setEcho(true);
                   b.setFault(vboard::Fault::Silent);
               })
            << QStringList{}
            << Caught{{"board answers",
                       "no answer at address 1, 9600 baud: no reply \\(time-out\\)"}}
            << afterGate;
    }

    void faults() {
        QFETCH(BoardSetup, setup);
        QFETCH(QStringList, arguments);
        QFETCH(Caught, caught);
        QFETCH(QStringList, skipped);
        auto board = startBoard();
        QVERIFY(board);
        setup(*board);
        if (QTest::currentTestFailed()) return;
        const QString report = reports.filePath(QTest::currentDataTag() + QStringLiteral(".xml"));
        const Finished f =
            runCheck(QStringList{"--port", "bench", "--json", "--report", report} + arguments);
        QCOMPARE(f.exitCode, caught.isEmpty() ? 0 : 1);

        QStringList failing;
        for (const auto& [step, words] : caught) failing << step;
        const Outcomes expected =
            expectedOutcomes(stepNames(arguments.contains("--loopback")), failing, skipped);
        QJsonParseError parseError;
        const QJsonObject root = QJsonDocument::fromJson(f.out.toUtf8(), &parseError).object();
        QVERIFY2(parseError.error == QJsonParseError::NoError,
                 qPrintable(parseError.errorString()));
        QCOMPARE(root["result"].toString(), caught.isEmpty() ? "pass" : "fail");
        QCOMPARE(root["port"].toString(), QString::fromStdString(board->portPath()));
        QCOMPARE(root["adapterEchoes"].toBool(), board->echo());
        const QJsonArray runs = root["runs"].toArray();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(jsonOutcomes(runs[0].toObject()), expected);
        for (const QJsonValue& step : runs[0].toObject()["steps"].toArray()) {
            const QString name = step["name"].toString(), detail = step["detail"].toString();
            if (step["outcome"].toString() == "failed")
                QVERIFY2(!detail.isEmpty(), qPrintable(name));
            for (const auto& [failed, words] : caught)
                if (failed == name)
                    QVERIFY2(QRegularExpression("^" + words + "$").match(detail).hasMatch(),
                             qPrintable(name + ": " + detail));
        }

        QFile xml(report);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QString xmlError;
        QCOMPARE(junitOutcomes(xml.readAll(), &xmlError), expected);
        QVERIFY2(xmlError.isEmpty(), qPrintable(xmlError));

        // Whatever failed, the check leaves the board with every relay off (a stuck one aside).
        if (!arguments.contains("--address"))
            for (int n = 1; n <= 8; ++n) QVERIFY(!board->relay(n) || board->stuck(n));
    }

    // The right requests go out, in the right order, to the right address.
    void requestsOnTheWire() {
        auto board = startBoard(7);
        QVERIFY(board);
        QCOMPARE(runCheck({"--port", "bench", "--address", "7", "--quiet"}).exitCode, 0);

        const QString off8 = "0,0,0,0,0,0,0,0", on8 = "1,1,1,1,1,1,1,1";
        // Every relay off once; then each relay on and off alone, the coils read after each
        // write: a passed step leaves them all off for the next.
        QString pattern = "07:03:0000=1 00:03:0000=1 07:0F:0000=" + off8;
        for (int n = 1; n <= 8; ++n)
            pattern += QStringLiteral(" 07:05:%1=1 07:01:0000=8 07:05:%1=0 07:01:0000=8")
                           .arg(n - 1, 4, 10, QChar('0'));
        pattern +=
            QStringLiteral(" 07:0F:0000=%1 07:01:0000=8 07:0F:0000=%2 07:01:0000=8").arg(on8, off8);
        // Every timed switch of half a second (mode 4: on for the time) started before the
        // coils are first read, then the coils read until every relay is back: the board
        // times the eight at once.
        for (int n = 1; n <= 8; ++n)
            pattern += QStringLiteral(" 07:10:%1=4,5").arg(5 * n - 2, 4, 16, QChar('0')).toUpper();
        pattern += "( 07:01:0000=8){2,} 07:02:0000=8";
        const QString sent = wireText(board->journal());
        QVERIFY2(QRegularExpression("^" + pattern + "$").match(sent).hasMatch(), qPrintable(sent));
    }

    void textOutput() {
        auto board = startBoard();
        QVERIFY(board);
        const Finished healthy = runCheck({"--port", QString::fromStdString(board->portPath())});
        QCOMPARE(healthy.exitCode, 0);
        const QStringList lines = healthy.out.split('\n', Qt::SkipEmptyParts);
        const QStringList names = stepNames(false);
        QCOMPARE(lines.size(), 1 + names.size() + 1);  // heading, one per step, verdict
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(QRegularExpression("^PASS  " + QRegularExpression::escape(names[i]) +
                                        " +[\\d.]+ ms  \\S")
                         .match(lines[1 + i])
                         .hasMatch(),
                     qPrintable(lines[1 + i]));
        QVERIFY2(
            lines.last().startsWith(QStringLiteral("PASS  %1 steps passed in ").arg(names.size())),
            qPrintable(lines.last()));

        board->setStuck(3, true);
        const Finished stuck = runCheck({"--port", "bench"});
        QCOMPARE(stuck.exitCode, 1);
        QVERIFY2(stuck.out.contains(QRegularExpression(
                     "^FAIL  relay 3 alone +[\\d.]+ ms  relay 3 on: read back 00000000, "
                     "expected 00100000$",
                     QRegularExpression::MultilineOption)),
                 qPrintable(stuck.out));
        QVERIFY(stuck.out.trimmed().endsWith(
            "FAIL  3 of 20 steps failed: relay 3 alone, all relays, timed switch 3"));

        const Finished quiet = runCheck({"--port", "bench", "--quiet"});
        QCOMPARE(quiet.exitCode, 1);
        QCOMPARE(quiet.out.trimmed(),
                 "FAIL  3 of 20 steps failed: relay 3 alone, all relays, timed switch 3");
    }

    // With no --port the check takes the port the window would select: here the only
    // virtual board.
    void defaultPort() {
        auto board = startBoard();
        QVERIFY(board);
        const Finished f = runCheck({"--quiet"});
        QCOMPARE(f.exitCode, 0);
        QVERIFY(board->journal().size() > 0);
    }

    void burnIn() {
        auto board = startBoard();
        QVERIFY(board);
        const Finished f = runCheck({"--port", "bench", "--repeat", "3", "--json"});
        QCOMPARE(f.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(f.out.toUtf8()).object();
        QCOMPARE(root["runs"].toArray().size(), 3);
        const QJsonObject summary = root["summary"].toObject();
        QCOMPARE(summary["runs"].toInt(), 3);
        QCOMPARE(summary["passes"].toInt(), 3);
        // Every request the check counted reached the board, and no other.
        QCOMPARE(summary["requests"].toInteger(), qint64(board->journal().size()));
        QCOMPARE(summary["timeouts"].toInt(), 0);
        const QJsonObject times = summary["responseMs"].toObject();
        QVERIFY(times["min"].toDouble() > 0);
        QVERIFY(times["min"].toDouble() <= times["median"].toDouble());
        QVERIFY(times["median"].toDouble() <= times["max"].toDouble());
        // The progress went to standard error, leaving standard output to the JSON.
        QVERIFY2(f.err.contains("burn-in 3/3"), qPrintable(f.err));
    }

    // The summary counts each kind of failed request apart.
    void burnInCounts_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("counter");
        QTest::newRow("silent") << int(vboard::Fault::Silent) << "timeouts";
        QTest::newRow("bad CRC") << int(vboard::Fault::BadCrc) << "crcErrors";
        QTest::newRow("busy") << int(vboard::Fault::Exception) << "exceptions";
    }

    void burnInCounts() {
        QFETCH(int, fault);
        QFETCH(QString, counter);
        auto board = startBoard();
        QVERIFY(board);
        board->setFault(vboard::Fault(fault), 6);
        const Finished f = runCheck({"--port", "bench", "--repeat", "3", "--json"});
        QCOMPARE(f.exitCode, 1);
        const QJsonObject summary =
            QJsonDocument::fromJson(f.out.toUtf8()).object()["summary"].toObject();
        QCOMPARE(summary["passes"].toInt(), 0);
        QCOMPARE(summary["failuresPerStep"].toObject()["board answers"].toInt(), 3);
        QCOMPARE(summary["requests"].toInt(), 3);
        for (const char* kind : {"timeouts", "crcErrors", "exceptions"})
            QCOMPARE(summary[kind].toInt(), counter == kind ? 3 : 0);
        QVERIFY(!summary.contains("responseMs"));
    }

    void burnInText() {
        auto board = startBoard();
        QVERIFY(board);
        board->setNoReturn(2, true);
        const QString report = reports.filePath("burn-in.xml");
        const Finished f = runCheck({"--port", "bench", "--repeat", "2", "--report", report});
        QCOMPARE(f.exitCode, 1);
        QVERIFY2(f.out.contains("run 1: FAIL  timed switch 2") &&
                     f.out.contains("run 2: FAIL  timed switch 2"),
                 qPrintable(f.out));
        QVERIFY(f.out.contains("Runs: 2, passed: 0, failed: 2\n"));
        QVERIFY(f.out.contains("Failures per step: timed switch 2 2\n"));
        QVERIFY(f.out.contains(
            QRegularExpression("Requests: \\d+, time-outs: 0, CRC errors: 0, exceptions: 0")));
        QVERIFY(f.out.contains(QRegularExpression(
            "Response time: min [\\d.]+ ms, median [\\d.]+ ms, max [\\d.]+ ms")));
        QVERIFY(f.out.trimmed().endsWith("FAIL  2 of 2 runs failed"));

        // The report keeps one test case per step, the failure giving each run's reason.
        QFile xml(report);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&xml);
        QString suiteTests, suiteFailures, message, text;
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement()) continue;
            if (reader.name() == QLatin1String("testsuite")) {
                suiteTests = reader.attributes().value("tests").toString();
                suiteFailures = reader.attributes().value("failures").toString();
            } else if (reader.name() == QLatin1String("failure")) {
                message = reader.attributes().value("message").toString();
                text = reader.readElementText();
            }
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(suiteTests, "20");
        QCOMPARE(suiteFailures, "1");
        QVERIFY2(message.startsWith("failed in 2 of 2 runs: still on after"), qPrintable(message));
        QVERIFY2(QRegularExpression("^run 1: still on after .*\nrun 2: still on after ")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }

    // Stopping a burn-in (a script's kill, Ctrl-C) waits for the step in hand, leaves no
    // relay on, and still gives the summary of the runs that ended.
    void burnInStopped() {
        auto board = startBoard();
        QVERIFY(board);
        QProcess process;
        process.start(QStringLiteral(CHECK_EXE), {"--port", "bench", "--repeat", "1000"});
        QVERIFY(process.waitForStarted(-1));
        const auto runsBegun = [&] {
            int count = 0;
            for (const vboard::Frame& f : board->journal()) count += f.slave == 0;
            return count;
        };
        // Caught in the second run's timed switches, while a relay is on: stopped by the
        // board as the relay switches, so that the run cannot have gone further while a
        // busy test looked.
        const StopOnBoard stop(*board, process.processId(), [&] {
            return runsBegun() >= 2 && (board->relay(4) || board->relay(5));
        });
        QTRY_VERIFY_WITH_TIMEOUT(stop.sent(), 60000);
        const Finished f = testsupport::finished(process);
        QCOMPARE(f.exitCode, 2);
        for (int n = 1; n <= 8; ++n) QVERIFY(!board->relay(n));
        QVERIFY2(f.err.contains("relay-board-check: interrupted after 1 of 1000 runs; relays off"),
                 qPrintable(f.err));
        QVERIFY2(f.out.contains("Runs: 1, passed: 1, failed: 0\n"), qPrintable(f.out));
    }

    // Several boards at once, each on its own port: every line names its board's port, each
    // board gets its own suite in the JUnit report, its own record with its own serial, and
    // the whole check on its own line, at the same time as the others.
    void severalBoardsAtOnce() {
        Slots boards(4);
        QVERIFY(boards.started());
        boards[2].setStuck(3, true);
        const QString report = reports.filePath("several.xml"),
                      db = reports.filePath("several.sqlite");
        const Finished f = runCheck(boards.ports() + QStringList{"--serial", "SN-1, SN-2,SN-3,SN-4",
                                                                 "--report", report, "--db", db});
        QCOMPARE(f.exitCode, 1);
        QVERIFY2(f.err.isEmpty(), qPrintable(f.err));

        // One heading, one line per step and a verdict for each board, then the verdict on all.
        const QStringList lines = f.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4 * (1 + 20 + 1) + 1);
        for (int i = 0; i < 4; ++i) {
            const QString prefix = boards.name(i) + "  ";
            QStringList own;
            for (const QString& line : lines)
                if (line.startsWith(prefix)) own << line.mid(prefix.size());
            QCOMPARE(own.size(), 22);
            QVERIFY2(own.first().contains(boards.path(i)), qPrintable(own.first()));
            if (i == 2)
                QCOMPARE(own.last(),
                         "FAIL  3 of 20 steps failed: relay 3 alone, all relays, timed switch 3");
            else
                QVERIFY2(own.last().startsWith("PASS  20 steps passed in "),
                         qPrintable(own.last()));
        }
        QCOMPARE(lines.last(), "FAIL  3 of 4 boards passed; failed: slot3");

        // Each board had the whole check, and each check began before any other ended.
        for (int i = 0; i < 4; ++i) {
            const std::vector<vboard::Frame> journal = boards[i].journal();
            QVERIFY2(wireText(journal).startsWith(
                         "01:03:0000=1 00:03:0000=1 01:0F:0000=0,0,0,0,0,0,0,0"),
                     qPrintable(wireText(journal)));
            QCOMPARE(std::count_if(journal.begin(), journal.end(),
                                   [](const vboard::Frame& fr) { return fr.function == 0x10; }),
                     8);
            for (int j = 0; j < 4; ++j)
                QVERIFY(journal.front().time < boards[j].journal().back().time);
        }

        // The report holds one suite per board, in the order of the ports.
        QFile xml(report);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&xml);
        QStringList suites;
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement()) continue;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (reader.name() == QLatin1String("testsuite"))
                suites << attributes.value("name").toString() + "/" +
                              attributes.value("failures").toString();
            else if (reader.name() == QLatin1String("property") &&
                     attributes.value("name") == QLatin1String("serial"))
                suites.last() += "/" + attributes.value("value").toString();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QStringList expected;
        for (int i = 0; i < 4; ++i)
            expected << QStringLiteral("relay board at %1/%2/SN-%3")
                            .arg(boards.path(i))
                            .arg(i == 2 ? 3 : 0)
                            .arg(i + 1);
        QCOMPARE(suites, expected);

        // Every board has its own record, naming its port and its serial.
        QStringList records;
        for (const QString& row :
             queryRows(db, "SELECT serial, port, outcome FROM runs ORDER BY serial"))
            records << row;
        QStringList expectedRecords;
        for (int i = 0; i < 4; ++i)
            expectedRecords << QStringLiteral("SN-%1|%2|%3")
                                   .arg(i + 1)
                                   .arg(boards.path(i), i == 2 ? "failed" : "passed");
        QCOMPARE(records, expectedRecords);

        // JSON: one object per board, in the order of the ports.
        const Finished json = runCheck(boards.ports() + QStringList{"--json", "--no-record"});
        QCOMPARE(json.exitCode, 1);
        const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(root["result"].toString(), "fail");
        const QJsonArray array = root["boards"].toArray();
        QCOMPARE(array.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(array[i]["port"].toString(), boards.path(i));
            QCOMPARE(array[i]["result"].toString(), i == 2 ? "fail" : "pass");
            QCOMPARE(array[i]["runs"].toArray().size(), 1);
        }
    }

    // 0 only when every board passed, 1 when any failed or could not be checked while
    // another could, 2 when none could be checked.
    void severalBoardsExitStatus_data() {
        QTest::addColumn<BoardSetup>("setup");  // for the second of two boards
        QTest::addColumn<QStringList>("more");  // ports beyond the two boards
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("last");  // the last line
        const BoardSetup healthy = [](vboard::VirtualBoard&) {};
        QTest::newRow("every board passes")
            << healthy << QStringList{} << 0 << "PASS  all 2 boards passed";
        QTest::newRow("one board fails")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setNoReturn(1, true); }) << QStringList{}
            << 1 << "FAIL  1 of 2 boards passed; failed: slot2";
        QTest::newRow("one silent board")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setFault(vboard::Fault::Silent); })
            << QStringList{} << 1 << "FAIL  1 of 2 boards passed; failed: slot2";
        QTest::newRow("a port that is none")
            << healthy << QStringList{"--port", "no-such-board"} << 1
            << "FAIL  2 of 3 boards passed; not checked: no-such-board";
    }

    void severalBoardsExitStatus() {
        QFETCH(BoardSetup, setup);
        QFETCH(QStringList, more);
        QFETCH(int, exitCode);
        QFETCH(QString, last);
        Slots boards(2);
        QVERIFY(boards.started());
        setup(boards[1]);
        const Finished f = runCheck(boards.ports() + more + QStringList{"--quiet", "--no-record"});
        QCOMPARE(f.exitCode, exitCode);
        QCOMPARE(f.out.trimmed().split('\n').last(), last);
    }

    void noBoardCanBeChecked() {
        const Finished f = runCheck({"--port", reports.filePath("no-tty-1"), "--port",
                                     reports.filePath("no-tty-2"), "--json", "--no-record"});
        QCOMPARE(f.exitCode, 2);
        const QJsonObject root = QJsonDocument::fromJson(f.out.toUtf8()).object();
        QCOMPARE(root["result"].toString(), "error");
        const QJsonArray array = root["boards"].toArray();
        QCOMPARE(array.size(), 2);
        QCOMPARE(array[1]["error"].toString(),
                 reports.filePath("no-tty-2") + ": No such file or directory");
        QVERIFY2(f.err.contains(reports.filePath("no-tty-1") + ": No such file or directory"),
                 qPrintable(f.err));
    }

    // A gateway's address is a port like any other among several: the board behind it is
    // checked through the gateway, its lines and its record name the gateway, and a run
    // that fails there is a failed run, not a port that went away.
    void gatewayAmongThePorts() {
        Slots boards(1);
        QVERIFY(boards.started());
        vboard::Config config = boardConfig("behind-gateway");
        config.pty = false;
        config.rtuTcp = vboard::ListenAddress{};  // 127.0.0.1, a free port
        vboard::VirtualBoard behind(config);
        std::string error;
        QVERIFY2(behind.start(&error), error.c_str());
        behind.setStuck(3, true);
        const QString gateway =
            "rtu+tcp://" +
            QString::fromStdString(behind.boundAddress(vboard::Transport::RtuOverTcp));
        const QString db = reports.filePath("gateway.sqlite");
        const Finished f =
            runCheck(boards.ports() + QStringList{"--port", gateway, "--quiet", "--db", db});
        QCOMPARE(f.exitCode, 1);
        QVERIFY2(f.out.contains(gateway + "  FAIL  3 of 20 steps failed: relay 3 alone"),
                 qPrintable(f.out));
        QVERIFY2(f.out.trimmed().endsWith("FAIL  1 of 2 boards passed; failed: " + gateway),
                 qPrintable(f.out));
        QCOMPARE(queryRows(db, "SELECT port, outcome FROM runs ORDER BY port"),
                 (QStringList{boards.path(0) + "|passed", gateway + "|failed"}));
        QVERIFY(wireText(behind.journal()).startsWith("01:03:0000=1 00:03:0000=1"));
    }

    // Stopping a check of several boards stops every one between two steps, leaves every
    // relay off and records each board's run in hand as aborted.
    void severalBoardsStopped() {
        Slots boards(3);
        QVERIFY(boards.started());
        const QString db = reports.filePath("stopped.sqlite");
        QProcess process;
        process.start(QStringLiteral(CHECK_EXE),
                      boards.ports() + QStringList{"--repeat", "1000", "--db", db});
        QVERIFY(process.waitForStarted(-1));
        const auto secondRunOn = [&](int i) {
            int runs = 0;
            for (const vboard::Frame& f : boards[i].journal()) runs += f.slave == 0;
            return runs >= 2 && boards[i].relay(4);
        };
        QTRY_VERIFY_WITH_TIMEOUT(secondRunOn(0) || secondRunOn(1) || secondRunOn(2), 60000);
        process.terminate();
        const Finished f = testsupport::finished(process);
        QCOMPARE(f.exitCode, 2);
        for (int i = 0; i < 3; ++i) {
            for (int n = 1; n <= 8; ++n) QVERIFY(!boards[i].relay(n));
            QVERIFY2(f.err.contains(boards.name(i) + ": interrupted after "), qPrintable(f.err));
            // The runs that ended passed; the one in hand is kept as aborted.
            const QStringList outcomes = queryRows(
                db, QStringLiteral("SELECT outcome FROM runs WHERE port = '%1' ORDER BY id")
                        .arg(boards.path(i)));
            QVERIFY2(!outcomes.isEmpty() && outcomes.last() == "aborted" &&
                         outcomes.count("passed") == outcomes.size() - 1,
                     qPrintable(outcomes.join(',')));
        }
    }

    // The engine a window runs for each of its slots: one board's check on a thread of its
    // own, each step heard in order as soon as it is known, stopped from another thread
    // between two steps with every relay off.
    void engineOnAThreadOfItsOwn() {
        auto board = startBoard();
        QVERIFY(board);
        check::BoardCheck engine(QString::fromStdString(board->portPath()), {1, 9600, false},
                                 false);
        QCOMPARE(engine.open(), QString());
        QCOMPARE(engine.stepNames(), stepNames(false));

        std::mutex mutex;
        std::condition_variable changed;
        QStringList heard;
        bool hold = false, stopAsked = false;
        check::RunResult result;
        auto runOnce = [&] {
            result = engine.run([&](const check::StepResult& step) {
                std::unique_lock lock(mutex);
                heard << step.name;
                changed.notify_all();
                // Holds the run here until the other thread has asked it to stop.
                if (step.name == "relay 4 alone")
                    changed.wait(lock, [&] { return !hold || stopAsked; });
            });
        };
        std::thread first(runOnce);
        first.join();
        QCOMPARE(heard, stepNames(false));
        QVERIFY(result.passed() && result.outcome != records::Outcome::Aborted);

        heard.clear();
        hold = true;
        std::thread second(runOnce);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return heard.contains("relay 4 alone"); });
            engine.requestStop();
            stopAsked = true;
            changed.notify_all();
        }
        second.join();
        // The relays alone stop between two of them.
        QVERIFY(result.outcome == records::Outcome::Aborted);
        QCOMPARE(heard, stepNames(false).mid(0, 6));
        for (int n = 1; n <= 8; ++n) QVERIFY(!board->relay(n));
        QCOMPARE(wireText(board->journal()).split(' ').last(), "01:0F:0000=0,0,0,0,0,0,0,0");
    }

    // The address register at address 0 gives the board away at the first rate tried.
    void scanFindsTheBoard() {
        auto board = startBoard(37);
        QVERIFY(board);
        const Finished f = runCheck({"--scan", "--port", "bench"});
        QCOMPARE(f.exitCode, 0);
        QCOMPARE(wireText(board->journal()), "00:03:0000=1");
        const QString port = QString::fromStdString(board->portPath());
        const QString settings = "relay-board-check --port " + port + " --baud 9600 --address 37";
        QVERIFY2(f.out.contains(settings), qPrintable(f.out));

        // The settings it prints reach the board.
        board->clearJournal();
        QCOMPARE(runCheck(settings.split(' ').mid(1) << "--quiet").exitCode, 0);
    }

    // The frames in order, a run of the same frame once: how often the check polls a timed
    // switch depends on the machine's pace.
    static QString withoutRepeats(const QString& frames) {
        QStringList kept;
        for (const QString& frame : frames.split(' '))
            if (kept.isEmpty() || kept.last() != frame) kept << frame;
        return kept.join(' ');
    }

    // With no port named, the search goes over every port: past one whose board is silent,
    // to the one that answers.
    void scanGoesOverEveryPort() {
        vboard::VirtualBoard silent(boardConfig("a-silent"));
        QVERIFY(silent.start());
        silent.setFault(vboard::Fault::Silent);
        auto board = startBoard(37);
        QVERIFY(board);
        const Finished f = runCheck({"--scan", "--baud", "9600"});
        QCOMPARE(f.exitCode, 0);
        QCOMPARE(silent.journal().size(), std::size_t(248));
        QCOMPARE(wireText(board->journal()), "00:03:0000=1");
        const QString settings = "relay-board-check --port " +
                                 QString::fromStdString(board->portPath()) +
                                 " --baud 9600 --address 37";
        QVERIFY2(f.out.contains(settings), qPrintable(f.out));
        QVERIFY2(f.err.contains("scan " + QString::fromStdString(silent.portPath())),
                 qPrintable(f.err));
    }

    // Through an adapter that echoes: the scan finds the board and says so, and the check it
    // suggests passes with the very requests of a plain line, the echo a fact of the line.
    void echoingAdapter() {
        auto plainBoard = startBoard(37);
        QVERIFY(plainBoard);
        QCOMPARE(runCheck({"--port", "bench", "--address", "37", "--quiet"}).exitCode, 0);
        const QString plainWire = wireText(plainBoard->journal());
        plainBoard.reset();

        auto board = startBoard(37);
        QVERIFY(board);
        board->setEcho(true);
        const Finished scan = runCheck({"--scan", "--port", "bench"});
        QCOMPARE(scan.exitCode, 0);
        QCOMPARE(wireText(board->journal()), "00:03:0000=1");
        const QString echoLine =
            "LINE  the serial adapter echoes every byte sent; the check read past the echo";
        QVERIFY2(scan.out.contains(echoLine), qPrintable(scan.out));
        const QString port = QString::fromStdString(board->portPath());
        const QString settings =
            "relay-board-check --port " + port + " --baud 9600 --address 37 --echo";
        QVERIFY2(scan.out.contains(settings), qPrintable(scan.out));

        board->clearJournal();
        const Finished check = runCheck(settings.split(' ').mid(1));
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.contains(echoLine + "\nPASS"), qPrintable(check.out));
        QCOMPARE(withoutRepeats(wireText(board->journal())), withoutRepeats(plainWire));
    }

    // A board that stays silent is asked at address 0, then at every address in turn.
    void scanFindsNothing() {
        auto board = startBoard();
        QVERIFY(board);
        board->setFault(vboard::Fault::Silent);
        const Finished f = runCheck({"--scan", "--port", "bench", "--baud", "19200", "--json"});
        QCOMPARE(f.exitCode, 1);
        const QJsonObject root = QJsonDocument::fromJson(f.out.toUtf8()).object();
        QCOMPARE(root["result"].toString(), "not found");
        QCOMPARE(root["requests"].toInt(), 248);
        QStringList expected;
        for (int address = 0; address <= 247; ++address)
            expected << QStringLiteral("%1:03:0000=1").arg(address, 2, 16, QChar('0')).toUpper();
        QCOMPARE(wireText(board->journal()), expected.join(' '));
        QVERIFY2(f.err.contains("scan 248/248"), qPrintable(f.err));
    }
};

QTEST_GUILESS_MAIN(CheckTest)
#include "tst_check.moc"
