// Every command that talks to the board, against every way a board or its line can fail:
// the window must report the failure with exactly its own failure lines, show nothing it
// did not read, never open a second box, and work again once the board is healthy.
// The suite prints the whole matrix at the end, each cell "ok" or what went wrong.
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <atomic>
#include <optional>
#include <thread>

#include "gui/kit/check_box.h"
#include "gui/kit/command_gate.h"
#include "gui/setting_form.h"
#include "support/board_rig.h"
#include "support/gui_test_support.h"
#include "support/stall_meter.h"

using guitest::journalHex;
using guitest::logMessages;
using guitest::ModalAnswerer;
using guitest::PrivateRuntimeDir;

namespace {

using Command = guitest::WindowCommand;
using guitest::kConsoleText;
using guitest::Trouble;

const QString kReadRequest = QStringLiteral("01 02 00 00 00 08 79 CC");
const QString kAutoOn =
    QStringLiteral("Turn on the automatic scanning optocoupler input status function!");
const QString kAutoOff =
    QStringLiteral("Turn off the automatic scanning optocoupler input status function!");

QString statusLine(const QList<int>& on) {
    QString line;
    for (int n = 1; n <= 8; ++n)
        line += QStringLiteral("Optocoupler[%1]%2").arg(n).arg(on.contains(n) ? "Open," : "Close,");
    return line;
}

QList<int> ticked(const std::array<kit::CheckBox*, 8>& boxes) {
    QList<int> on;
    for (int i = 0; i < 8; ++i)
        if (boxes[i]->tick()) on << i + 1;
    return on;
}

using Rig = guitest::BoardRig;

// The cells' outcomes, printed as a table when the suite ends.
QMap<QString, QMap<QString, QString>> matrix;
QStringList rowOrder, columnOrder;

}  // namespace

class FaultMatrix : public QObject {
    Q_OBJECT
  private slots:
    void cell_data();
    void cell();
    void echoLineAsPlain_data();
    void echoLineAsPlain();
    void lateReplyNeverAnswersALaterRequest_data();
    void lateReplyNeverAnswersALaterRequest();
    void cleanup();
    void cleanupTestCase();

  private:
    QString row_, column_, outcome_;
};

void FaultMatrix::cell_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<int>("param");
    QTest::addColumn<QString>("rowName");
    QTest::addColumn<QString>("columnName");
    const QList<QPair<QString, Command>> rows{
        {"Open", Command::Open},
        {"Relay, Normal", Command::RelayNormal},
        {"Relay, Quickly Close", Command::RelayQuickClose},
        {"Relay, Quickly Disconnect", Command::RelayQuickDisconnect},
        {"Open All Relays", Command::AllOn},
        {"Close All Relays", Command::AllOff},
        {"Intelligence Test step", Command::SmartTest},
        {"Read inputs (F5)", Command::ReadInputs},
        {"Automatic reading tick", Command::AutoReadTick},
        {"Console Send", Command::ConsoleSend},
        {"Address read", Command::AddressRead},
        {"Address Save", Command::AddressSave},
    };
    struct Column {
        QString name;
        Trouble trouble;
        int param;
    };
    const QList<Column> columns{
        {"silent", Trouble::Silent, 0},
        {"bad CRC", Trouble::BadCrc, 0},
        {"exc 01", Trouble::Exception, 1},
        {"exc 02", Trouble::Exception, 2},
        {"exc 03", Trouble::Exception, 3},
        {"exc 04", Trouble::Exception, 4},
        {"late", Trouble::Late, 800},
        {"garbage", Trouble::Garbage, 7},
        {"port gone", Trouble::PortGone, 0},
        {"back again", Trouble::BackAgain, 0},
        {"echo, silent", Trouble::EchoSilent, 0},
    };
    rowOrder.clear();
    columnOrder.clear();
    for (const Column& c : columns) columnOrder << c.name;
    for (const auto& [rowName, command] : rows) {
        rowOrder << rowName;
        for (const Column& c : columns)
            QTest::newRow(qPrintable(rowName + " / " + c.name))
                << command << c.trouble << c.param << rowName << c.name;
    }
}

void FaultMatrix::cell() {
    QFETCH(Command, command);
    QFETCH(Trouble, trouble);
    QFETCH(int, param);
    QFETCH(QString, rowName);
    QFETCH(QString, columnName);
    row_ = rowName;
    column_ = columnName;
    outcome_.clear();

    Rig rig;
    QVERIFY(rig.startBoard());
    TForm1& form = rig.makeWindow();
    ModalAnswerer answerer;
    QCOMPARE(guitest::find<PortComboBox>(form, "ComboBoxPort")->currentText(), rig.port());
    if (trouble == Trouble::EchoSilent) {
        rig.board->setEcho(true);
        guitest::find<QAction>(form, "Menu_Setting_Echo")->setChecked(true);
    }
    if (command != Command::Open) {
        rig.toggleLink();
        QVERIFY(rig.linked());
    }

    // A first healthy read, so that the input boxes have something real to keep showing.
    if (command == Command::ReadInputs || command == Command::AutoReadTick) {
        rig.board->setInput(2, true);
        guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
        QCOMPARE(ticked(guitest::inputBoxes(form)), QList<int>{2});
        rig.board->setInput(2, false);
        rig.board->setInput(5, true);
    }

    auto applyTrouble = [&] { rig.applyTrouble(trouble, param); };
    auto healBoard = [&] { rig.heal(trouble); };

    const int linesBefore = int(logMessages(form).size());
    QStringList expected;
    QElapsedTimer elapsed;
    elapsed.start();
    guitest::StallMeter stall;
    stall.start();
    int waitedForTick = 0;
    int slaveAfter = 0;  // where the link must point after an address command
    const bool portLost = trouble == Trouble::PortGone || trouble == Trouble::BackAgain;
    switch (command) {
        case Command::Open:
            applyTrouble();
            rig.toggleLink();
            if (trouble == Trouble::PortGone) {
                expected << "Failed to connect device!"
                         << rig.port() + ": No such file or directory";
                QVERIFY(!rig.linked());
            } else {
                // Opening only opens the port: the board's own faults show at its first command.
                expected << "Successfully connected device!";
                QVERIFY(rig.linked());
            }
            break;
        case Command::RelayNormal:
        case Command::RelayQuickClose:
        case Command::RelayQuickDisconnect: {
            const int mode = command == Command::RelayNormal       ? 0
                             : command == Command::RelayQuickClose ? 1
                                                                   : 2;
            applyTrouble();
            guitest::give(form, command);
            const bool on = command != Command::RelayQuickDisconnect;
            expected << (mode == 0 ? "Call Modbus 0x05 function failed!"
                                   : "Call Modbus 0x10 function failed!")
                     << (on ? "Turn on the relay[3]" : "Turn off the relay[3]");
            // The box shows what was asked of the relay, as after any click.
            QCOMPARE(ticked(guitest::relayBoxes(form)), on ? QList<int>{3} : QList<int>{});
            QVERIFY(guitest::relayBox(form, 3)->isEnabled());
            break;
        }
        case Command::AllOn:
        case Command::AllOff:
            applyTrouble();
            guitest::give(form, command);
            expected << "Call Modbus 0x0F function failed!"
                     << (command == Command::AllOn ? "Open all relays!" : "Close all relays!");
            QCOMPARE(ticked(guitest::relayBoxes(form)).size(), command == Command::AllOn ? 8 : 0);
            break;
        case Command::SmartTest: {
            // The fault hits the fourth of the sixteen steps only (or, for a lost port,
            // every step from the fourth on).
            QTimer watch;
            bool applied = false, healed = false;
            // Between two steps only: the event loop runs while a step waits for its reply
            // too, and a port pulled out then would take that reply with it.
            const auto* gate = form.findChild<kit::CommandGate*>();
            QVERIFY(gate);
            connect(&watch, &QTimer::timeout, [&] {
                if (gate->waiting()) return;
                const std::size_t frames = rig.board->journal().size();
                if (!applied && frames >= 3) {
                    applied = true;
                    applyTrouble();
                } else if (applied && !healed && !portLost && frames >= 4) {
                    healed = true;
                    rig.board->setFault(vboard::Fault::None);
                }
            });
            watch.start(0);
            guitest::give(form, command);
            watch.stop();
            QVERIFY(applied);
            const int failing = portLost ? 13 : 1;
            for (int i = 0; i < failing; ++i) expected << "Call Modbus 0x05 function failed!";
            if (!portLost) {
                // Every step went out, each once, and the relays end where the test leaves them.
                QCOMPARE(rig.board->journal().size(), std::size_t(16));
                for (int n = 1; n <= 8; ++n) QVERIFY(!rig.board->relay(n));
            }
            break;
        }
        case Command::ReadInputs:
            applyTrouble();
            guitest::give(form, command);
            expected << "Call Modbus 0x02 function failed!";
            QCOMPARE(ticked(guitest::inputBoxes(form)), QList<int>{2});
            break;
        case Command::AutoReadTick: {
            applyTrouble();
            guitest::give(form, command);
            waitedForTick = guitest::find<QTimer>(form, "Timer1")->interval();
            expected << kAutoOn << "Call Modbus 0x02 function failed!" << kAutoOff;
            QCOMPARE(ticked(guitest::inputBoxes(form)), QList<int>{2});
            break;
        }
        case Command::ConsoleSend: {
            applyTrouble();
            guitest::give(form, command);
            const QString shown = guitest::find<QLineEdit>(form, "EditRecv")->text();
            // An exception reply is a whole, good frame: the console shows it as it came.
            // So are noise bytes whose first byte names another slave: the library passes
            // those on unchecked, and the console shows what the line carried.
            if (trouble == Trouble::Exception)
                QVERIFY2(shown.startsWith(
                             QStringLiteral("01 82 %1 ").arg(param, 2, 10, QLatin1Char('0'))),
                         qPrintable(shown));
            else if (trouble != Trouble::Garbage)
                QVERIFY2(shown.isEmpty(), qPrintable(shown));
            if (portLost) expected << "modbus_send_raw_request";
            expected << "Query Message => " + kConsoleText << "Response Message <= " + shown;
            break;
        }
        case Command::AddressRead: {
            QString shown;
            answerer.onDialog = [&](QDialog* dialog) {
                auto* settings = qobject_cast<TSettingForm*>(dialog);
                shown = guitest::find<QLineEdit>(*settings, "EditSlave")->text();
                guitest::find<QPushButton>(*settings, "ButtonClose")->click();
            };
            applyTrouble();
            guitest::give(form, command);
            QCOMPARE(shown, QStringLiteral("-1"));
            expected << "Failed to read device ID!";
            slaveAfter = 1;
            break;
        }
        case Command::AddressSave: {
            answerer.onDialog = [&](QDialog* dialog) {
                auto* settings = qobject_cast<TSettingForm*>(dialog);
                QCOMPARE(guitest::find<QLineEdit>(*settings, "EditSlave")->text(),
                         QStringLiteral("1"));
                applyTrouble();
                elapsed.restart();
                guitest::find<QLineEdit>(*settings, "EditSlave")->setText(QStringLiteral("5"));
                guitest::find<QPushButton>(*settings, "ButtonSave")->click();
            };
            guitest::give(form, command);
            expected << "Failed to write device ID!";
            // The write may have been taken with only its answer lost: the window goes on
            // with the address it asked for.
            QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->text(), QStringLiteral("5"));
            slaveAfter = 5;
            break;
        }
        case Command::AutoReadTenSeconds:
            QFAIL("the matrix has no cell for ten seconds of automatic reading");
    }
    const qint64 ms = elapsed.elapsed() - waitedForTick;
    const double stallMs = stall.stopMs();
    QCOMPARE(logMessages(form).mid(linesBefore), expected);
    QCOMPARE(answerer.boxes.size(), 0);
    QVERIFY(answerer.modalCount <= 1);

    // Healthy again: close, open, and the next command gets its own answer.
    healBoard();
    // Where a line is left, the link's next request shows the address it points at: the
    // board's again after a read through address 0, the one asked for after a save.
    if (slaveAfter && !portLost) {
        rig.board->clearJournal();
        QCOMPARE(guitest::slaveOfNextRequest(form, *rig.board), slaveAfter);
    }
    rig.board->clearJournal();
    rig.board->setInput(6, true);
    if (rig.linked()) rig.toggleLink();
    QVERIFY(!rig.linked());
    // A write the board carried out though its reply was lost has moved it.
    guitest::find<QLineEdit>(form, "EditSlave")->setText(QString::number(rig.board->address()));
    guitest::find<PortComboBox>(form, "ComboBoxPort")->refresh();
    guitest::find<PortComboBox>(form, "ComboBoxPort")
        ->setCurrentIndex(guitest::find<PortComboBox>(form, "ComboBoxPort")->findText(rig.port()));
    rig.toggleLink();
    QVERIFY(rig.linked());
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    const QString readRequest =
        rig.board->address() == 5 ? QStringLiteral("05 02 00 00 00 08 78 48") : kReadRequest;
    QTRY_COMPARE(journalHex(*rig.board).value(0), readRequest);
    QCOMPARE(journalHex(*rig.board).size(), 1);
    QList<int> on{6};
    if ((command == Command::ReadInputs || command == Command::AutoReadTick) && !portLost)
        on = {5, 6};  // a board that came back is a new one, input 5 off
    QCOMPARE(logMessages(form).last(), statusLine(on));
    QCOMPARE(ticked(guitest::inputBoxes(form)), on);
    QCOMPARE(answerer.boxes.size(), 0);
    outcome_ = QStringLiteral("ok %1ms/%2").arg(ms).arg(qRound(stallMs));
}

namespace {

// What a command left to see: the log lines it added, the boxes, the console, the dialog,
// and the board itself.
struct Seen {
    QStringList lines;
    QList<int> relays, inputs, boardRelays;
    QString received, dialogSlave;
    int boardAddress = 0, boxes = 0;
    std::size_t frames = 0;
};

// Runs `command` on a healthy board, through an adapter that echoes or not.
void runHealthy(Command command, bool echo, Seen& seen) {
    Rig rig;
    QVERIFY(rig.startBoard());
    rig.board->setEcho(echo);
    rig.board->setInput(2, true);
    TForm1& form = rig.makeWindow();
    guitest::find<QAction>(form, "Menu_Setting_Echo")->setChecked(echo);
    ModalAnswerer answerer;
    const int before = command == Command::Open ? int(logMessages(form).size()) : 0;
    rig.toggleLink();
    const int first = command == Command::Open ? before : int(logMessages(form).size());
    answerer.onDialog = [&](QDialog* dialog) {
        auto* settings = qobject_cast<TSettingForm*>(dialog);
        seen.dialogSlave = guitest::find<QLineEdit>(*settings, "EditSlave")->text();
        if (command == Command::AddressSave) {
            guitest::find<QLineEdit>(*settings, "EditSlave")->setText(QStringLiteral("5"));
            guitest::find<QPushButton>(*settings, "ButtonSave")->click();
        } else {
            guitest::find<QPushButton>(*settings, "ButtonClose")->click();
        }
    };
    if (command != Command::Open) guitest::give(form, command);
    seen.lines = logMessages(form).mid(first);
    seen.relays = ticked(guitest::relayBoxes(form));
    seen.inputs = ticked(guitest::inputBoxes(form));
    seen.received = guitest::find<QLineEdit>(form, "EditRecv")->text();
    seen.boxes = int(answerer.boxes.size());
    seen.boardAddress = rig.board->address();
    for (int n = 1; n <= 8; ++n)
        if (rig.board->relay(n)) seen.boardRelays << n;
    seen.frames = rig.board->journal().size();
}

}  // namespace

// The column "echo": every command through an adapter that hands back what it sends, the
// window's setting ticked, leaves exactly what it leaves on a plain line.
void FaultMatrix::echoLineAsPlain_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("rowName");
    const QList<Command> commands{
        Command::Open,
        Command::RelayNormal,
        Command::RelayQuickClose,
        Command::RelayQuickDisconnect,
        Command::AllOn,
        Command::AllOff,
        Command::SmartTest,
        Command::ReadInputs,
        Command::AutoReadTick,
        Command::ConsoleSend,
        Command::AddressRead,
        Command::AddressSave,
    };
    columnOrder << QStringLiteral("echo");
    for (int i = 0; i < commands.size(); ++i)
        QTest::newRow(qPrintable(rowOrder.value(i) + " / echo"))
            << commands[i] << rowOrder.value(i);
}

void FaultMatrix::echoLineAsPlain() {
    QFETCH(Command, command);
    QFETCH(QString, rowName);
    row_ = rowName;
    column_ = QStringLiteral("echo");
    outcome_.clear();
    Seen plain, echoed;
    runHealthy(command, false, plain);
    if (QTest::currentTestFailed()) return;
    runHealthy(command, true, echoed);
    if (QTest::currentTestFailed()) return;
    // Lines that carry a time differ between runs anyway; none of these do.
    QCOMPARE(echoed.lines, plain.lines);
    QCOMPARE(echoed.relays, plain.relays);
    QCOMPARE(echoed.inputs, plain.inputs);
    QCOMPARE(echoed.received, plain.received);
    QCOMPARE(echoed.dialogSlave, plain.dialogSlave);
    QCOMPARE(echoed.boxes, 0);
    QCOMPARE(echoed.boardRelays, plain.boardRelays);
    QCOMPARE(echoed.boardAddress, plain.boardAddress);
    QCOMPARE(echoed.frames, plain.frames);  // each request went out once
    outcome_ = QStringLiteral("ok");
}

namespace {

// Makes every reply tell which request it answers: after the board has received its
// n-th frame, its inputs show the number n (input k is bit k-1). The board reads its
// inputs as it receives a request, so the reply to frame n shows n-1.
class RequestNumbering {
  public:
    explicit RequestNumbering(vboard::VirtualBoard& board) : board_(board) {
        thread_ = std::thread([this] {
            std::size_t seen = 0;
            while (!stop_) {
                if (!board_.waitForFrames(seen + 1, 20)) continue;
                seen = board_.journal().size();
                for (int k = 1; k <= 8; ++k) board_.setInput(k, (seen >> (k - 1)) & 1);
                numbered_ = seen;
            }
        });
    }
    ~RequestNumbering() {
        stop_ = true;
        thread_.join();
    }
    // True once the inputs show the number of every frame received so far.
    bool caughtUp() const { return numbered_ == board_.journal().size(); }
    static QString statusFor(std::size_t number) {
        QList<int> on;
        for (int k = 1; k <= 8; ++k)
            if ((number >> (k - 1)) & 1) on << k;
        return statusLine(on);
    }

  private:
    vboard::VirtualBoard& board_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> numbered_{0};
    std::thread thread_;
};

}  // namespace

void FaultMatrix::lateReplyNeverAnswersALaterRequest_data() {
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<bool>("automatic");
    for (int late : {600, 1200, 3000}) {
        QTest::newRow(qPrintable(QStringLiteral("once %1 ms late, then F5").arg(late)))
            << late << false;
        QTest::newRow(qPrintable(QStringLiteral("always %1 ms late, automatic reading").arg(late)))
            << late << true;
    }
}

void FaultMatrix::lateReplyNeverAnswersALaterRequest() {
    QFETCH(int, lateMs);
    QFETCH(bool, automatic);
    Rig rig;
    QVERIFY(rig.startBoard());
    rig.form = std::make_unique<TForm1>();
    TForm1& form = *rig.form;
    ModalAnswerer answerer;
    guitest::openLink(form, rig.port());
    QVERIFY(rig.linked());
    const int first = int(logMessages(form).size());
    RequestNumbering numbering(*rig.board);

    rig.board->setFault(vboard::Fault::Late, lateMs);
    const QString failed = QStringLiteral("Call Modbus 0x02 function failed!");
    auto results = [&] { return logMessages(form).mid(first); };
    if (automatic) {
        guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(results().size() >= 5, 60000);  // switched on, then four reads
        guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    } else {
        guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
        QCOMPARE(results(), QStringList{failed});
        rig.board->setFault(vboard::Fault::None);
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY(numbering.caughtUp());
            guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
        }
    }

    // The n-th read logged went out as the board's n-th frame: a status line there must
    // show that request's own answer, never an earlier one's.
    QStringList reads = results();
    if (automatic) reads = reads.mid(1, 4);
    const auto journal = rig.board->journal();
    QVERIFY(std::size_t(reads.size()) <= journal.size());
    int successes = 0;
    for (int n = 0; n < reads.size(); ++n) {
        QCOMPARE(guitest::hex(journal[std::size_t(n)].bytes), kReadRequest);
        if (reads[n] == failed) continue;
        ++successes;
        QCOMPARE(reads[n], RequestNumbering::statusFor(std::size_t(n)));
    }
    // A board that is always later than the time-out never gets a read through; once it
    // is healthy, a read does, within the three that follow.
    QCOMPARE(successes > 0, !automatic);
    if (!automatic)
        QCOMPARE(reads.last(), RequestNumbering::statusFor(std::size_t(reads.size() - 1)));
    QCOMPARE(answerer.boxes.size(), 0);
}

void FaultMatrix::cleanup() {
    if (row_.isEmpty()) return;
    matrix[row_][column_] = QTest::currentTestFailed() || outcome_.isEmpty() ? "FAILED" : outcome_;
    row_.clear();
}

void FaultMatrix::cleanupTestCase() {
    // The time is that of the failing command itself, from the fault to its last line.
    int rowWidth = 0;
    for (const QString& r : rowOrder) rowWidth = std::max(rowWidth, int(r.size()));
    QString table = QString(rowWidth + 2, QLatin1Char(' '));
    for (const QString& c : columnOrder) table += c.leftJustified(14);
    table += QLatin1Char('\n');
    for (const QString& r : rowOrder) {
        table += r.leftJustified(rowWidth + 2);
        for (const QString& c : columnOrder) table += matrix[r].value(c, "-").leftJustified(14);
        table += QLatin1Char('\n');
    }
    std::fprintf(stdout,
                 "\nFault matrix (cell: outcome, the failing command's time / the longest the "
                 "window's event loop stood still meanwhile, in ms)\n%s\n",
                 qPrintable(table));
    std::fflush(stdout);
}

QTEST_MAIN(FaultMatrix)
#include "tst_fault_matrix.moc"
