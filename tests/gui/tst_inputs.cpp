// Reading the eight optocoupler inputs: on demand (menu, F5) and every second, against a
// virtual board on a real pseudo-terminal.
#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "gui/kit/check_box.h"
#include "support/gui_test_support.h"

using guitest::journalHex;
using guitest::LinkedRig;
using guitest::logMessages;
using guitest::ModalAnswerer;
using namespace std::chrono_literals;

namespace {

// Log texts are compared whole with the window's log, so a change of wording or of the final
// exclamation mark breaks these tests.
const QString kTurnOn =
    QStringLiteral("Turn on the automatic scanning optocoupler input status function!");
const QString kTurnOff =
    QStringLiteral("Turn off the automatic scanning optocoupler input status function!");
const QString kReadFailed = QStringLiteral("Call Modbus 0x02 function failed!");

// Gives the log line of one successful read: all eight inputs in order, each followed by a comma,
// the last one too. {1, 3} gives "Optocoupler[1]Open,Optocoupler[2]Close,Optocoupler[3]Open," and
// then five more "Close," entries; an empty list gives eight of them.
QString statusLine(const QList<int>& onInputs) {
    QString line;
    for (int n = 1; n <= 8; ++n)
        line += QStringLiteral("Optocoupler[%1]%2")
                    .arg(n)
                    .arg(onInputs.contains(n) ? "Open," : "Close,");
    return line;
}

// The numbers come out rising from 1 to 8. QList compares in order, so expected lists must be
// written in rising order as well.
QList<int> tickedInputs(const TForm1& form) {
    QList<int> on;
    for (int i = 0; i < 8; ++i)
        if (guitest::inputBox(form, i + 1)->tick()) on << i + 1;
    return on;
}

}  // namespace

// The tests trigger the window's own actions and then compare what the board received (its
// journal), what the boxes show and what the log says. Except for the last test, which has no
// link, each starts a LinkedRig of its own, so journals and logs begin afresh. Faults and input
// levels are set on the board before the read that is to meet them.
class Inputs : public QObject {
    Q_OBJECT
  private slots:
    void readShowsEachInput_data();
    void readShowsEachInput();
    void failedReadKeepsTheBoxes();
    void lateReplyDoesNotSpoilTheNextRead();
    void automaticReadingEverySecond();
    void closingTheLinkStopsAutomaticReading();
    void noSecondGuardBoxWhileTicking();
    void automaticReadingWithoutLink();
};

void Inputs::readShowsEachInput_data() {
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QList<int>>("on");
    // Modbus packs the first input into the lowest bit, so inputs 1 and 3 travel as 0x05 and input
    // 8 alone as 0x80; a reversed bit order would fail both.
    QTest::newRow("F5, inputs 1 and 3") << true << QList<int>{1, 3};
    QTest::newRow("menu, inputs 1 and 3") << false << QList<int>{1, 3};
    QTest::newRow("menu, all on") << false << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("F5, input 8 only") << true << QList<int>{8};
}

void Inputs::readShowsEachInput() {
    QFETCH(bool, byKey);
    QFETCH(QList<int>, on);
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    for (int n : on) rig.board.setInput(n, true);
    if (byKey) {
        rig.form->show();
        // Qt fires a window's shortcut only while that window is active, so F5 sent earlier could
        // be lost. The menu action needs no visible window.
        QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
        QTest::keyClick(rig.form.get(), Qt::Key_F5);
    } else {
        guitest::find<QAction>(*rig.form, "Menu_Operate_Read_Input")->trigger();
    }
    // Slave 1, function 02, start address 0, eight inputs, then the checksum. Nothing waits before
    // this line: the read is finished when the key press or trigger() returns.
    QCOMPARE(journalHex(rig.board), QStringList{"01 02 00 00 00 08 79 CC"});
    QCOMPARE(tickedInputs(*rig.form), on);
    QCOMPARE(logMessages(*rig.form),
             (QStringList{"Successfully connected device!", statusLine(on)}));
    QVERIFY(answerer.boxes.isEmpty());
}

// After a read that gets no answer the boxes keep the last known state. Input 1 goes off and 5
// comes on in between, so boxes following the board would show {3, 5} and cleared ones nothing;
// {1, 3} is neither.
void Inputs::failedReadKeepsTheBoxes() {
    LinkedRig rig;
    QVERIFY(rig.start());
    rig.board.setInput(1, true);
    rig.board.setInput(3, true);
    guitest::find<QAction>(*rig.form, "Menu_Operate_Read_Input")->trigger();
    QCOMPARE(tickedInputs(*rig.form), (QList<int>{1, 3}));

    // The inputs change, but the board no longer answers: the boxes must not pretend to
    // know anything new.
    rig.board.setInput(1, false);
    rig.board.setInput(5, true);
    rig.board.setFault(vboard::Fault::Silent);
    guitest::find<QAction>(*rig.form, "Menu_Operate_Read_Input")->trigger();
    // The second request did reach the board, so what failed is the missing reply and not the
    // sending.
    QCOMPARE(rig.board.journal().size(), std::size_t(2));
    QCOMPARE(tickedInputs(*rig.form), (QList<int>{1, 3}));
    QCOMPARE(logMessages(*rig.form),
             (QStringList{"Successfully connected device!", statusLine({1, 3}), kReadFailed}));
}

void Inputs::lateReplyDoesNotSpoilTheNextRead() {
    LinkedRig rig;
    QVERIFY(rig.start());
    rig.board.setInput(1, true);
    // Answered after the library has given up waiting: the reply lands in the line's buffer.
    rig.board.setFault(vboard::Fault::Late, 800);
    guitest::find<QAction>(*rig.form, "Menu_Operate_Read_Input")->trigger();
    QCOMPARE(logMessages(*rig.form).last(), kReadFailed);
    QTRY_VERIFY_WITH_TIMEOUT(guitest::replied(rig.board.journal().back()),
                             800 + testsupport::kLongPastDueMs);

    rig.board.setFault(vboard::Fault::None);
    rig.board.setInput(1, false);
    rig.board.setInput(6, true);
    guitest::find<QAction>(*rig.form, "Menu_Operate_Read_Input")->trigger();
    QCOMPARE(tickedInputs(*rig.form), QList<int>{6});
    QCOMPARE(logMessages(*rig.form).last(), statusLine({6}));
}

void Inputs::automaticReadingEverySecond() {
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    rig.board.setInput(2, true);

    const auto switchedOn = std::chrono::steady_clock::now();
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    QVERIFY(guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isChecked());
    QVERIFY(guitest::find<QTimer>(form, "Timer1")->isActive());
    QCOMPARE(logMessages(form), (QStringList{"Successfully connected device!", kTurnOn}));

    // Three ticks' reads, the last one handled: a tick's read runs inside the test's wait.
    QTRY_VERIFY_WITH_TIMEOUT(rig.board.journal().size() >= 3 && logMessages(form).size() >= 5,
                             3 * 1000 + testsupport::kLongPastDueMs);
    const std::vector<vboard::Frame> reads = rig.board.journal();
    const auto ms = [](auto d) {
        return QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // No sooner than a second a tick, counted from the switch: nothing at once, the first
        // read comes with the first tick, and a late tick only makes the ones after it late.
        const auto since = reads[i].time - switchedOn;
        QVERIFY2(since >= int(i + 1) * 900ms, qPrintable(ms(since)));
        // And no tick lost: within two intervals of the last read.
        if (i > 0)
            QVERIFY2(reads[i].time - reads[i - 1].time < 2000ms,
                     qPrintable(ms(reads[i].time - reads[i - 1].time)));
    }
    for (const vboard::Frame& f : reads)
        QCOMPARE(guitest::hex(f.bytes), QStringLiteral("01 02 00 00 00 08 79 CC"));
    QCOMPARE(tickedInputs(form), QList<int>{2});

    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    QVERIFY(!guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isChecked());
    QVERIFY(!guitest::find<QTimer>(form, "Timer1")->isActive());
    const std::size_t readsWhenOff = rig.board.journal().size();
    // A tick still due would come within one interval; 300 ms more let its read reach the
    // board. Nothing may come.
    QTest::qWait(1300);
    QCOMPARE(rig.board.journal().size(), readsWhenOff);

    QStringList expected{"Successfully connected device!", kTurnOn};
    for (std::size_t i = 0; i < readsWhenOff; ++i) expected << statusLine({2});
    expected << kTurnOff;
    QCOMPARE(logMessages(form), expected);
    QVERIFY(answerer.boxes.isEmpty());
}

// Closing the link does not stop the timer itself; the next tick finds no link and switches the
// mode off. Hence the wait for the timer, and the log order: first disconnected, then turned off.
void Inputs::closingTheLinkStopsAutomaticReading() {
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    // The event loop must run for the timer to tick.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.board.journal().empty(), 3000);

    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QVERIFY(!guitest::linkOpen(form));
    QTRY_VERIFY_WITH_TIMEOUT(!guitest::find<QTimer>(form, "Timer1")->isActive(), 3000);
    QVERIFY(!guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isChecked());
    QCOMPARE(logMessages(form).mid(logMessages(form).size() - 2),
             (QStringList{"Device disconnected successfully!", kTurnOff}));
    QVERIFY(answerer.boxes.isEmpty());
    // The tick that finds the link closed ends the mode silently, without the box that a person's
    // own request would get.
    QCOMPARE(answerer.modalCount, 0);
}

// A tick that comes while the guard box is open must switch the mode off without opening a second
// box.
void Inputs::noSecondGuardBoxWhileTicking() {
    LinkedRig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    // no tick yet since the link closed
    QVERIFY(guitest::find<QTimer>(form, "Timer1")->isActive());

    // F5 without a link opens the guard box; the timer keeps ticking behind it.
    ModalAnswerer answerer(2500);
    // trigger() returns once the box is answered, and no event loop runs after it here. The timer
    // found stopped below was therefore stopped by a tick behind the open box.
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    QCOMPARE(answerer.texts(), QStringList{"Please connect the slave device!"});
    QCOMPARE(answerer.modalCount, 1);
    QVERIFY(!guitest::find<QTimer>(form, "Timer1")->isActive());
    QVERIFY(!guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isChecked());
    QCOMPARE(logMessages(form).last(), kTurnOff);
}

// Switching on without a link is refused. Qt ticks a checkable action before its handler runs, so
// the window has to take the tick back; the log stays empty because the mode never began.
void Inputs::automaticReadingWithoutLink() {
    guitest::PrivateRuntimeDir runtime;
    TForm1 form;
    ModalAnswerer answerer;
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    QCOMPARE(answerer.texts(), QStringList{"Please connect the slave device!"});
    QCOMPARE(answerer.modalCount, 1);
    QVERIFY(!guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isChecked());
    QVERIFY(!guitest::find<QTimer>(form, "Timer1")->isActive());
    QCOMPARE(logMessages(form), QStringList());
}

QTEST_MAIN(Inputs)
#include "tst_inputs.moc"
