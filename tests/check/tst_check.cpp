// The production check as a production line's script runs it: the real program, started
// as a process, against a virtual board in this process; its exit code, its text, its
// JUnit XML and JSON, and the requests the board received.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <functional>

#include "support/board_test_support.h"

using namespace boardtest;

namespace {

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

Finished runCheck(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(CHECK_EXE), arguments);
    process.waitForFinished(-1);
    Finished f;
    f.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    f.out = QString::fromUtf8(process.readAllStandardOutput());
    f.err = QString::fromUtf8(process.readAllStandardError());
    return f;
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

// The journal as text, one token per frame: "01:05:0002=1" is slave 1, Write Single
// Coil, coil 2, on; "00:03:0000=1" reads one register at address 0.
QString wire(const std::vector<vboard::Frame>& journal) {
    QStringList tokens;
    for (const vboard::Frame& f : journal) {
        QStringList values;
        for (auto v : f.values) values << QString::number(v);
        tokens << QStringLiteral("%1:%2:%3=%4")
                      .arg(f.slave, 2, 16, QChar('0'))
                      .arg(f.function, 2, 16, QChar('0'))
                      .arg(f.address, 4, 16, QChar('0'))
                      .arg(values.join(','))
                      .toUpper();
    }
    return tokens.join(' ');
}

using BoardSetup = std::function<void(vboard::VirtualBoard&)>;

}  // namespace

Q_DECLARE_METATYPE(BoardSetup)

class CheckTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    QTemporaryDir reports;

    std::unique_ptr<vboard::VirtualBoard> startBoard(int address = 1) {
        auto board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"bench", address, 9600});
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

    // Each fault must fail exactly the steps it touches, and the JSON and the JUnit report
    // must say the same as the exit code.
    void faults_data() {
        QTest::addColumn<BoardSetup>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QStringList>("skipped");
        const BoardSetup healthy = [](vboard::VirtualBoard&) {};
        const QStringList afterGate = stepNames(false).mid(1);
        QTest::newRow("healthy board")
            << healthy << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("healthy board in the loopback fixture")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setLoopback(true); })
            << QStringList{"--loopback"} << QStringList{} << QStringList{};
        QTest::newRow("stuck relay 3")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setStuck(3, true); }) << QStringList{}
            << QStringList{"relay 3 alone", "all relays", "timed switch 3"} << QStringList{};
        QTest::newRow("stuck relay 8 in the loopback fixture")
            << BoardSetup([](vboard::VirtualBoard& b) {
                   b.setStuck(8, true);
                   b.setLoopback(true);
               })
            << QStringList{"--loopback"}
            << QStringList{"relay 8 alone", "all relays", "timed switch 8", "inputs follow relays"}
            << QStringList{};
        QTest::newRow("relay 5 never returns from a timed switch")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setNoReturn(5, true); }) << QStringList{}
            << QStringList{"timed switch 5"} << QStringList{};
        QTest::newRow("loopback fixture not wired")
            << healthy << QStringList{"--loopback"} << QStringList{"inputs follow relays"}
            << QStringList{};
        QTest::newRow("silent board")
            << BoardSetup([](vboard::VirtualBoard& b) { b.setFault(vboard::Fault::Silent); })
            << QStringList{} << QStringList{"board answers"} << afterGate;
        QTest::newRow("board at another address") << healthy << QStringList{"--address", "2"}
                                                  << QStringList{"board answers"} << afterGate;
    }

    void faults() {
        QFETCH(BoardSetup, setup);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, failing);
        QFETCH(QStringList, skipped);
        auto board = startBoard();
        QVERIFY(board);
        setup(*board);
        const QString report = reports.filePath(QTest::currentDataTag() + QStringLiteral(".xml"));
        const Finished f =
            runCheck(QStringList{"--port", "bench", "--json", "--report", report} + arguments);
        QCOMPARE(f.exitCode, failing.isEmpty() ? 0 : 1);

        const Outcomes expected =
            expectedOutcomes(stepNames(arguments.contains("--loopback")), failing, skipped);
        QJsonParseError parseError;
        const QJsonObject root = QJsonDocument::fromJson(f.out.toUtf8(), &parseError).object();
        QVERIFY2(parseError.error == QJsonParseError::NoError,
                 qPrintable(parseError.errorString()));
        QCOMPARE(root["result"].toString(), failing.isEmpty() ? "pass" : "fail");
        QCOMPARE(root["port"].toString(), QString::fromStdString(board->portPath()));
        const QJsonArray runs = root["runs"].toArray();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(jsonOutcomes(runs[0].toObject()), expected);
        for (const QJsonValue& step : runs[0].toObject()["steps"].toArray())
            if (step["outcome"].toString() == "failed")
                QVERIFY2(!step["detail"].toString().isEmpty(), qPrintable(step["name"].toString()));

        QFile xml(report);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QString xmlError;
        QCOMPARE(junitOutcomes(xml.readAll(), &xmlError), expected);
        QVERIFY2(xmlError.isEmpty(), qPrintable(xmlError));

        // Whatever failed, the check leaves the board with every relay off.
        if (!arguments.contains("--address"))
            for (int n = 1; n <= 8; ++n) QVERIFY(!board->relay(n));
    }

    // The right requests go out, in the right order, to the right address.
    void requestsOnTheWire() {
        auto board = startBoard(7);
        QVERIFY(board);
        QCOMPARE(runCheck({"--port", "bench", "--address", "7", "--quiet"}).exitCode, 0);

        const QString off8 = "0,0,0,0,0,0,0,0", on8 = "1,1,1,1,1,1,1,1";
        QString pattern = "07:03:0000=1 00:03:0000=1";
        for (int n = 1; n <= 8; ++n)
            pattern +=
                QStringLiteral(" 07:0F:0000=%1 07:05:%2=1 07:01:0000=8 07:05:%2=0 07:01:0000=8")
                    .arg(off8)
                    .arg(n - 1, 4, 10, QChar('0'));
        pattern +=
            QStringLiteral(" 07:0F:0000=%1 07:01:0000=8 07:0F:0000=%2 07:01:0000=8").arg(on8, off8);
        // A timed switch of half a second (mode 4: on for the time), then the coils polled
        // until the relay is back: many reads, never fewer than two.
        for (int n = 1; n <= 8; ++n)
            pattern += QStringLiteral(" 07:10:%1=4,5( 07:01:0000=8){2,}")
                           .arg(5 * n - 2, 4, 16, QChar('0'))
                           .toUpper();
        pattern += " 07:02:0000=8";
        const QString sent = wire(board->journal());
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
        // Caught in the second run's timed switches, while a relay is on.
        QTRY_VERIFY_WITH_TIMEOUT(runsBegun() >= 2 && (board->relay(4) || board->relay(5)), 60000);
        process.terminate();
        process.waitForFinished(-1);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        for (int n = 1; n <= 8; ++n) QVERIFY(!board->relay(n));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains("relay-board-check: interrupted after 1 of 1000 runs; relays off"),
                 qPrintable(err));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.contains("Runs: 1, passed: 1, failed: 0\n"), qPrintable(out));
    }

    // The address register at address 0 gives the board away at the first rate tried.
    void scanFindsTheBoard() {
        auto board = startBoard(37);
        QVERIFY(board);
        const Finished f = runCheck({"--scan", "--port", "bench"});
        QCOMPARE(f.exitCode, 0);
        QCOMPARE(wire(board->journal()), "00:03:0000=1");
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
        vboard::VirtualBoard silent(vboard::Config{"a-silent", 1, 9600});
        QVERIFY(silent.start());
        silent.setFault(vboard::Fault::Silent);
        auto board = startBoard(37);
        QVERIFY(board);
        const Finished f = runCheck({"--scan", "--baud", "9600"});
        QCOMPARE(f.exitCode, 0);
        QCOMPARE(silent.journal().size(), std::size_t(248));
        QCOMPARE(wire(board->journal()), "00:03:0000=1");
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
        const QString plainWire = wire(plainBoard->journal());
        plainBoard.reset();

        auto board = startBoard(37);
        QVERIFY(board);
        board->setEcho(true);
        const Finished scan = runCheck({"--scan", "--port", "bench"});
        QCOMPARE(scan.exitCode, 0);
        QCOMPARE(wire(board->journal()), "00:03:0000=1");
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
        QCOMPARE(withoutRepeats(wire(board->journal())), withoutRepeats(plainWire));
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
        QCOMPARE(wire(board->journal()), expected.join(' '));
        QVERIFY2(f.err.contains("scan 248/248"), qPrintable(f.err));
    }
};

QTEST_GUILESS_MAIN(CheckTest)
#include "tst_check.moc"
