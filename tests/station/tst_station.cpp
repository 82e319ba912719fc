// The station's window as an operator drives it: serials typed into the scan field as a
// barcode reader types them, against four virtual boards on pseudo-terminals of their own,
// one of them with a stuck relay. What counts is what the boards received, what the records
// hold and what the window says in words; then the command line and its kept settings.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <memory>

#include "station/settings.h"
#include "station/slot_view.h"
#include "station/station_window.h"
#include "support/board_test_support.h"
#include "support/sqlite_rows.h"

using namespace boardtest;

namespace {

// Long enough for a check on a busy machine shared with other builds; a pass ends far
// sooner.
constexpr int kRunMs = 60000;

// The board's journal as text, a token per frame.
using boardtest::wireText;

const QString kAllOff = QStringLiteral("01:0F:0000=0,0,0,0,0,0,0,0");

using testsupport::queryRows;

// Four boards, st1 to st4, and a station whose slots "Slot 1" to "Slot 4" are their ports,
// recording into a file of the test's own.
class Rig {
  public:
    Rig() {
        for (int i = 0; i < 4; ++i) {
            boards_.push_back(makeBoard(i));
            started_ = boards_.back()->start() && started_;
            settings_.slotList.push_back({QStringLiteral("Slot %1").arg(i + 1), name(i)});
        }
        settings_.check.db = db();
        settings_.check.station = QStringLiteral("line1-st1");
        settings_.check.operatorName = QStringLiteral("anna");
    }
    bool started() const { return started_; }
    vboard::VirtualBoard& board(int i) { return *boards_[std::size_t(i)]; }
    // A pulled adapter that is plugged in again: a board of the same name.
    bool plugBackIn(int i) {
        boards_[std::size_t(i)] = makeBoard(i);
        return boards_[std::size_t(i)]->start();
    }
    QString db() const { return dir_.filePath("checks.sqlite"); }

    station::StationWindow& window() {
        if (!window_) {
            window_ = std::make_unique<station::StationWindow>(settings_);
            window_->show();
            // The keys an operator presses reach a window that has the keyboard.
            window_->activateWindow();
            if (!QTest::qWaitForWindowActive(window_.get())) qWarning("the window is not active");
        }
        return *window_;
    }
    station::SlotView& slot(int i) {
        return *window().findChild<station::SlotView*>(QStringLiteral("slot%1").arg(i + 1));
    }
    QString message() { return window().findChild<QLabel*>("message")->text(); }
    QString figures() { return window().findChild<QLabel*>("figures")->text(); }

    // As a barcode reader does it: the characters, then Enter.
    void scan(const QString& text) {
        auto* field = window().findChild<QLineEdit*>("scan");
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window().findChild<QLineEdit*>("scan"), Qt::Key(key), modifiers);
    }
    // The step shown in slot i, once its check has passed step `atLeast`.
    bool pastStep(int i, int atLeast) {
        static const QRegularExpression step(QStringLiteral("^Step (\\d+) of 20: "));
        const auto match = step.match(slot(i).stateText());
        return match.hasMatch() && match.captured(1).toInt() >= atLeast;
    }

    QStringList runs(const QString& columns) {
        return queryRows(db(), "SELECT " + columns + " FROM runs ORDER BY serial, id");
    }

  private:
    static QString name(int i) { return QStringLiteral("st%1").arg(i + 1); }
    static std::unique_ptr<vboard::VirtualBoard> makeBoard(int i) {
        vboard::Config config;
        config.name = name(i).toStdString();
        return std::make_unique<vboard::VirtualBoard>(config);
    }

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<vboard::VirtualBoard>> boards_;
    station::Settings settings_;
    bool started_ = true;
    std::unique_ptr<station::StationWindow> window_;
};

// The station's figures count its own local day, from midnight to midnight. A test that
// counts runs across several readings would see them drop to nothing if its local midnight
// passed meanwhile, so while it lives the process keeps the time in a fixed zone in which
// it is now about noon. Restored, with the zone's cache, when it goes.
class NoonZone {
  public:
    NoonZone() : had_(qEnvironmentVariableIsSet("TZ")), was_(qgetenv("TZ")) {
        const int east = 12 - QDateTime::currentDateTimeUtc().time().hour();  // -11 to 12
        // POSIX writes the offset west of UTC: "<+05>-5" is five hours east.
        qputenv("TZ", QStringLiteral("<%1%2>%3")
                          .arg(east < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                          .arg(qAbs(east), 2, 10, QLatin1Char('0'))
                          .arg(-east)
                          .toLatin1());
        tzset();
    }
    ~NoonZone() {
        if (had_)
            qputenv("TZ", was_);
        else
            qunsetenv("TZ");
        tzset();
    }
    NoonZone(const NoonZone&) = delete;
    NoonZone& operator=(const NoonZone&) = delete;

  private:
    bool had_;
    QByteArray was_;
};

QString accessibleText(QWidget* widget, QAccessible::Text which) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(which) : QString();
}

}  // namespace

class StationTest : public QObject {
    Q_OBJECT
    PrivateRuntimeDir runtime_;

  private slots:
    // Four boards scanned one after another, each into the next idle slot; each slot
    // shows its progress, then its verdict in words, kept until a serial is scanned into
    // that slot again. The records hold every run, and the head counts them together with
    // a run of the command-line check at the same station.
    void scanProgressAndVerdicts() {
        const NoonZone noon;
        QVERIFY2(QTime::currentTime().hour() == 12, qPrintable(QTime::currentTime().toString()));
        Rig rig;
        QVERIFY(rig.started());
        rig.board(2).setStuck(3, true);
        // Paced like a wire, slot 1's check lasts long enough to be seen under way.
        rig.board(0).setWireSpeed(true);
        auto& window = rig.window();
        QCOMPARE(window.target(), 0);

        // A reader's stray space and the Enter are no part of the serial.
        rig.scan(QStringLiteral(" SN-1001 "));
        QCOMPARE(window.target(), 1);
        rig.scan(QStringLiteral("SN-1001"));
        QCOMPARE(rig.message(), QStringLiteral("SN-1001 is already being checked in Slot 1."));
        QCOMPARE(window.target(), 1);
        for (const char* serial : {"SN-1002", "SN-1003", "SN-1004"}) rig.scan(serial);
        QTRY_VERIFY_WITH_TIMEOUT(rig.pastStep(0, 1), kRunMs);

        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(!rig.slot(i).verdictText().isEmpty(), kRunMs);
        const QStringList verdicts{"PASS", "PASS", "FAIL", "PASS"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rig.slot(i).verdictText(), verdicts[i]);
            QCOMPARE(rig.slot(i).stateText(),
                     QStringLiteral("Done: scan the next board's serial number"));
            for (int n = 1; n <= 8; ++n) QVERIFY(!rig.board(i).relay(n));
            // One check each: its address register read once, at address 0.
            QCOMPARE(wireText(rig.board(i).journal()).count("00:03:0000=1"), 1);
        }
        const QString failed = rig.slot(2).detailText();
        for (const QString& words :
             {QStringLiteral("3 of 20 steps failed:"),
              QStringLiteral("relay 3 alone: relay 3 on: read back 00000000, expected 00100000"),
              QStringLiteral("all relays: all on: read back 11011111, expected 11111111"),
              QStringLiteral("timed switch 3: relay 3 did not switch on")})
            QVERIFY2(failed.contains(words), qPrintable(failed));
        auto* verdict = rig.slot(2).findChild<QLabel*>("verdict");
        QCOMPARE(accessibleText(verdict, QAccessible::Name),
                 QStringLiteral("Slot 3: FAIL, board SN-1003"));
        QVERIFY(accessibleText(verdict, QAccessible::Description).contains("relay 3 alone"));
        QCOMPARE(accessibleText(rig.slot(0).findChild<QLabel*>("state"), QAccessible::Name),
                 QStringLiteral("Slot 1: Done: scan the next board's serial number"));

        QTRY_COMPARE_WITH_TIMEOUT(
            rig.runs("serial, fixture, outcome, operator, station, port LIKE '%/st' || "
                     "substr(fixture, 6)"),
            (QStringList{"SN-1001|Slot 1|passed|anna|line1-st1|1",
                         "SN-1002|Slot 2|passed|anna|line1-st1|1",
                         "SN-1003|Slot 3|failed|anna|line1-st1|1",
                         "SN-1004|Slot 4|passed|anna|line1-st1|1"}),
            kRunMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.figures().contains("runs: 4, passed: 3, failed: 1,"), kRunMs);
        QVERIFY2(rig.figures().contains("first-pass yield 75.0 % (3 of 4 boards)"),
                 qPrintable(rig.figures()));

        // A check run from the command line at this station is counted at the next reading.
        QProcess check;
        check.start(CHECK_EXE, {"--port", "st2", "--serial", "SN-CLI", "--db", rig.db(),
                                "--station", "line1-st1", "--quiet"});
        QVERIFY(check.waitForFinished(-1));
        QCOMPARE(check.exitCode(), 0);
        rig.key(Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(rig.figures().contains("runs: 5, passed: 4, failed: 1,"), kRunMs);
        QVERIFY2(rig.figures().contains("80.0 % (4 of 5 boards)"), qPrintable(rig.figures()));

        // Slot 3 chosen from the keyboard; its verdict goes with the next scan into it, the
        // others' stay.
        rig.board(2).setStuck(3, false);
        rig.key(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(window.target(), 2);
        QCOMPARE(rig.message(), QStringLiteral("The next scan goes to Slot 3."));
        rig.scan(QStringLiteral("SN-1003"));
        QVERIFY(rig.slot(2).verdictText().isEmpty());
        QCOMPARE(rig.slot(0).verdictText(), QStringLiteral("PASS"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.slot(2).verdictText(), QStringLiteral("PASS"), kRunMs);
    }

    // What a scan is refused for, in words; nothing starts and the scan field keeps the
    // text selected, so that the next scan replaces it.
    void refusedScans_data() {
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("words");
        QTest::newRow("nothing but spaces")
            << "   "
            << "No serial number in what was scanned (only spaces, or a control "
               "character).";
        QTest::newRow("not this station's serial")
            << "XX-1"
            << "XX-1 is not a serial number of this station (SN-[0-9]+).";
    }
    void refusedScans() {
        QFETCH(QString, scanned);
        QFETCH(QString, words);
        station::Settings settings;
        settings.slotList.push_back({"Slot 1", "st-refused"});
        settings.check.noRecord = true;
        settings.check.serialPattern = "SN-[0-9]+";
        station::StationWindow window(settings);
        auto* field = window.findChild<QLineEdit*>("scan");
        QTest::keyClicks(field, scanned);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(window.findChild<QLabel*>("message")->text(), words);
        QCOMPARE(field->selectedText(), field->text());
        QVERIFY(window.findChild<station::SlotView*>("slot1")->verdictText().isEmpty());
    }

    // A slot whose adapter goes away during a check says so, the run is kept as aborted,
    // the next scan passes it by, and once the adapter is back the slot checks again.
    void pulledAdapter() {
        Rig rig;
        QVERIFY(rig.started());
        rig.board(1).setWireSpeed(true);
        // Once the first relay has switched, the board stops answering, as a line does whose
        // adapter is on its way out: every step after that waits out its time-out, so the
        // run is still under way however late a busy test comes to pull the adapter.
        rig.board(1).setEventSink(
            [&board = rig.board(1)](const std::string&) { board.setFault(vboard::Fault::Silent); });
        auto& window = rig.window();
        rig.key(Qt::Key_2, Qt::ControlModifier);
        rig.scan(QStringLiteral("SN-2001"));
        QTRY_VERIFY2_WITH_TIMEOUT(rig.pastStep(1, 3),
                                  qPrintable(rig.message() + " / " + rig.slot(1).stateText()),
                                  kRunMs);
        const QString device = QString::fromStdString(rig.board(1).portPath());
        rig.board(1).stop();

        QTRY_COMPARE_WITH_TIMEOUT(rig.slot(1).verdictText(), QStringLiteral("NO VERDICT"), kRunMs);
        QCOMPARE(rig.slot(1).stateText(),
                 QStringLiteral("No adapter: %1 is not there. Plug it in; the slot is ready "
                                "again as soon as it is back.")
                     .arg(device));
        QVERIFY(rig.slot(1).detailText().contains("The adapter went away during the check"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.runs("serial, outcome, note"),
                                  QStringList{"SN-2001|aborted|the port went away during the run"},
                                  kRunMs);
        QVERIFY(window.target() != 1);
        rig.key(Qt::Key_2, Qt::ControlModifier);
        rig.scan(QStringLiteral("SN-2001"));
        QCOMPARE(rig.message(),
                 QStringLiteral("Slot 2 has no adapter (%1): plug it in, or choose another slot.")
                     .arg(device));

        QVERIFY(rig.plugBackIn(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.slot(1).stateText(),
                                  QStringLiteral("Ready: scan a board's serial number"), kRunMs);
        rig.scan(QStringLiteral("SN-2001"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.slot(1).verdictText(), QStringLiteral("PASS"), kRunMs);
        QCOMPARE(wireText(rig.board(1).journal()).count("00:03:0000=1"), 1);
    }

    // Esc stops the run in hand between two steps: every relay goes off on the wire, the
    // slot says so, and the run is kept as aborted.
    void escapeStops() {
        Rig rig;
        QVERIFY(rig.started());
        rig.board(0).setWireSpeed(true);
        // Once the first relay has switched, every reply comes 300 ms late, well inside the
        // time-out: the run goes on as before, only slowly enough that a busy test still
        // finds it under way, and before its timed switches, when it presses Esc.
        rig.board(0).setEventSink([&board = rig.board(0)](const std::string&) {
            board.setFault(vboard::Fault::Late, 300);
        });
        rig.window();
        rig.scan(QStringLiteral("SN-3001"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.pastStep(0, 4), kRunMs);
        rig.key(Qt::Key_Escape);

        QTRY_COMPARE_WITH_TIMEOUT(rig.slot(0).verdictText(), QStringLiteral("STOPPED"), kRunMs);
        QVERIFY(rig.slot(0).detailText().contains("every relay is off"));
        QCOMPARE(wireText(rig.board(0).journal()).split(' ').last(), kAllOff);
        for (int n = 1; n <= 8; ++n) QVERIFY(!rig.board(0).relay(n));
        QTRY_COMPARE_WITH_TIMEOUT(rig.runs("serial, outcome"), QStringList{"SN-3001|aborted"},
                                  kRunMs);
        // The check had not come to the timed switches: no relay was left running one.
        QVERIFY(!wireText(rig.board(0).journal()).contains("01:10:"));
    }

    // The command line and the station file: slots, the check's options as the check
    // judges them, and what is refused.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stationFile");  // its text; empty: none given
        QTest::addColumn<QString>("expected");     // the settings, or "error: ..." (a part)

        const QString file =
            "[station]\nname=st-7\nbaud=19200\ndb=/tmp/x.sqlite\n"
            "[slots]\nsize=2\n1\\name=Front\n1\\port=/dev/ttyUSB0\n"
            "2\\name=Back\n2\\port=tcp://10.0.0.7\n";
        QTest::newRow("named and numbered slots")
            << QStringList{"--slot", "Left=/dev/ttyUSB0", "--slot=/dev/ttyUSB1", "--baud", "19200"}
            << QString() << "Left=/dev/ttyUSB0, Slot 2=/dev/ttyUSB1; station=; baud=19200; db=";
        QTest::newRow("a station file, the command line over it")
            << QStringList{"--baud", "38400"} << file
            << "Front=/dev/ttyUSB0, Back=tcp://10.0.0.7; station=st-7; baud=38400; "
               "db=/tmp/x.sqlite";
        QTest::newRow("--no-record over the file's database")
            << QStringList{"--no-record"} << file
            << "Front=/dev/ttyUSB0, Back=tcp://10.0.0.7; station=st-7; baud=19200; db=none";
        QTest::newRow("the file's rate judged as the check judges it")
            << QStringList{} << "[station]\nbaud=1234\n[slots]\nsize=1\n1\\port=/dev/ttyS0\n"
            << "error: --baud 1234: not one of";
        QTest::newRow("no slot") << QStringList{"--baud", "9600"} << QString()
                                 << "error: no slot: give each fixture slot's port";
        QStringList nine;
        for (int i = 0; i < 9; ++i) nine << "--slot" << QStringLiteral("/dev/ttyUSB%1").arg(i);
        QTest::newRow("nine slots")
            << nine << QString() << "error: 9 slots: a station has at most 8";
        QTest::newRow("one port twice")
            << QStringList{"--slot", "A=/dev/ttyUSB0", "--slot", "B=/dev/ttyUSB0"} << QString()
            << "error: two slots use the port /dev/ttyUSB0";
        QTest::newRow("one name twice")
            << QStringList{"--slot", "A=/dev/ttyUSB0", "--slot", "a=/dev/ttyUSB1"} << QString()
            << "error: two slots are named a";
        QTest::newRow("a gateway mistyped")
            << QStringList{"--slot", "A=tcp://"} << QString() << "error: slot A: ";
        QTest::newRow("the check's own option")
            << QStringList{"--slot", "/dev/ttyUSB0", "--repeat", "3"} << QString()
            << "error: --repeat is the command-line check's option";
        QTest::newRow("a pattern that is none")
            << QStringList{"--slot", "/dev/ttyUSB0", "--serial-pattern", "(SN"} << QString()
            << "error: --serial-pattern (SN: not a regular expression";
        QTest::newRow("a password in the database's address")
            << QStringList{"--slot", "/dev/ttyUSB0", "--db", "postgresql://u:secret@h/db"}
            << QString() << "error: ";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stationFile);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (!stationFile.isEmpty()) {
            QFile file(dir.filePath("station.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stationFile.toUtf8());
            arguments << "--station-file" << file.fileName();
        }
        QSettings kept(dir.filePath("kept.ini"), QSettings::IniFormat);
        const station::CommandLine line = station::parseCommandLine(arguments, kept);
        if (expected.startsWith("error: ")) {
            QCOMPARE(int(line.action), int(station::CommandLine::Action::Error));
            QVERIFY2(line.error.contains(expected.mid(7)), qPrintable(line.error));
            QVERIFY(!line.error.contains("secret"));
            return;
        }
        QVERIFY2(line.action == station::CommandLine::Action::Run, qPrintable(line.error));
        QStringList slotList;
        for (const station::Slot& s : line.settings.slotList) slotList << s.name + "=" + s.port;
        const check::Options& o = line.settings.check;
        QCOMPARE(QStringLiteral("%1; station=%2; baud=%3; db=%4")
                     .arg(slotList.join(", "), o.station)
                     .arg(o.baud)
                     .arg(o.noRecord ? QStringLiteral("none") : o.db),
                 expected);
    }

    // Without a station file the program starts the next time with what it was given; a
    // station file is read and never written, and leaves the kept settings alone.
    void keptSettings() {
        QTemporaryDir dir;
        QSettings kept(dir.filePath("kept.ini"), QSettings::IniFormat);
        const QStringList given{"--slot",
                                "Left=/dev/ttyUSB0",
                                "--slot",
                                "Right=tcp://10.0.0.7",
                                "--station",
                                "st-3",
                                "--db",
                                "/tmp/y.sqlite",
                                "--serial-pattern",
                                "SN-[0-9]+",
                                "--operator",
                                "bob"};
        QCOMPARE(int(station::parseCommandLine(given, kept).action),
                 int(station::CommandLine::Action::Run));
        const station::CommandLine again = station::parseCommandLine({}, kept);
        QCOMPARE(int(again.action), int(station::CommandLine::Action::Run));
        QCOMPARE(again.settings.slotList.size(), std::size_t(2));
        QCOMPARE(again.settings.slotList[1].name + "=" + again.settings.slotList[1].port,
                 QStringLiteral("Right=tcp://10.0.0.7"));
        QCOMPARE(again.settings.check.station, QStringLiteral("st-3"));
        QCOMPARE(again.settings.check.db, QStringLiteral("/tmp/y.sqlite"));
        QCOMPARE(again.settings.check.serialPattern, QStringLiteral("SN-[0-9]+"));
        // Each shift has its own operator.
        QVERIFY(again.settings.check.operatorName.isEmpty());

        QFile file(dir.filePath("station.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[slots]\nsize=1\n1\\port=/dev/ttyACM0\n");
        file.close();
        QFile keptFile(kept.fileName());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        const QByteArray keptBefore = keptFile.readAll();
        keptFile.close();
        const station::CommandLine fromFile =
            station::parseCommandLine({"--station-file", file.fileName(), "--baud", "19200"}, kept);
        QCOMPARE(fromFile.settings.slotList.size(), std::size_t(1));
        QCOMPARE(fromFile.settings.slotList[0].name, QStringLiteral("Slot 1"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[slots]\nsize=1\n1\\port=/dev/ttyACM0\n"));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), keptBefore);
    }

    // The program answers --help without a display, and a wrong option with the reason on
    // standard error and exit status 2, before any window.
    void programAnswers() {
        QProcess help;
        help.start(STATION_EXE, {"--help"});
        QVERIFY(help.waitForFinished(-1));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        QVERIFY2(text.startsWith("Usage: relay-board-station") && text.contains("--slot NAME=PORT"),
                 qPrintable(text));

        QProcess wrong;
        wrong.start(STATION_EXE, {"--slot", "/dev/ttyUSB0", "--json"});
        QVERIFY(wrong.waitForFinished(-1));
        QCOMPARE(wrong.exitCode(), 2);
        QVERIFY(wrong.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromUtf8(wrong.readAllStandardError())
                    .startsWith("relay-board-station: --json is the command-line check's option"));
    }
};

QTEST_MAIN(StationTest)
#include "tst_station.moc"
