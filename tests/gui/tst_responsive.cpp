// The window while a request waits for a board that does not answer: it goes on running
// its event loop, every command given meanwhile runs afterwards in the order given, and
// closing the window then ends it once that request is done.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "gui/kit/check_box.h"
#include "support/gui_test_support.h"

using guitest::journalHex;
using guitest::LinkedRig;
using guitest::ModalAnswerer;

namespace {

const QString kReadFailed = QStringLiteral("Call Modbus 0x02 function failed!");
const QString kAllInputsOff = QStringLiteral(
    "Optocoupler[1]Close,Optocoupler[2]Close,Optocoupler[3]Close,Optocoupler[4]Close,"
    "Optocoupler[5]Close,Optocoupler[6]Close,Optocoupler[7]Close,Optocoupler[8]Close,");
const QString kRead = QStringLiteral("01 02 00 00 00 08 79 CC");

// What the window did, in order: each line it logged, and each time relay box 1 changed
// its tick by itself.
struct Recorder {
    QStringList events;
    Recorder(TForm1& form) {
        QObject::connect(&form, &TForm1::logged, &form,
                         [this](const QString& message) { events << message; });
        QObject::connect(guitest::relayBox(form, 1), &QCheckBox::toggled, &form, [this](bool on) {
            events << QStringLiteral("box 1 %1").arg(on ? "on" : "off");
        });
    }
};

}  // namespace

class Responsive : public QObject {
    Q_OBJECT
  private slots:
    void commandsGivenDuringARequestRunAfterIt_data();
    void commandsGivenDuringARequestRunAfterIt();
    void closingTheWindowDuringARequest();
    void eventLoopRunsWhileARequestWaits();
};

void Responsive::commandsGivenDuringARequestRunAfterIt_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("logged");  // after the read that waits
    QTest::addColumn<QStringList>("sent");    // after the read that waits
    const QString relay3 = QStringLiteral("Turn on the relay[3]");
    const QString allOn = QStringLiteral("Open all relays!");
    const QString closed = QStringLiteral("Device disconnected successfully!");
    const QString coil3 = QStringLiteral("01 05 00 02 FF 00 2D FA");
    const QString allCoilsOn = QStringLiteral("01 0F 00 00 00 08 01 FF BE D5");
    QTest::newRow("click") << QStringList{"click"} << QStringList{relay3} << QStringList{coil3};
    QTest::newRow("F5") << QStringList{"F5"} << QStringList{kAllInputsOff} << QStringList{kRead};
    // All on ticks every box, box 1 among them, before it logs.
    QTest::newRow("menu") << QStringList{"menu"} << QStringList{"box 1 on", allOn}
                          << QStringList{allCoilsOn};
    // A timed switch of relay 1 returns while the read waits: the box turns back after it.
    QTest::newRow("tick") << QStringList{} << QStringList{"box 1 off"} << QStringList{};
    QTest::newRow("Close") << QStringList{"Close"} << QStringList{closed} << QStringList{};
    QTest::newRow("all, in the order given")
        << QStringList{"click", "F5", "menu", "Close"}
        << QStringList{relay3, kAllInputsOff, "box 1 on", allOn, closed}
        << QStringList{coil3, kRead, allCoilsOn};
}

void Responsive::commandsGivenDuringARequestRunAfterIt() {
    QFETCH(QStringList, given);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, sent);
    LinkedRig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));  // F5 reaches an active window
    ModalAnswerer answerer;
    if (QTest::currentDataTag() == QByteArray("tick")) {
        // Relay 1 on for a tenth of a second, starting just before the read.
        guitest::find<QComboBox>(form, "ComboBoxMode")->setCurrentIndex(1);
        guitest::find<QLineEdit>(form, "EditSwitchTime")->setText(QStringLiteral("1"));
        guitest::relayBox(form, 1)->click();
        QVERIFY(guitest::relayBox(form, 1)->tick());
    }
    Recorder recorder(form);
    rig.board.clearJournal();

    rig.board.setFault(vboard::Fault::Silent);
    int loggedWhenGiven = -1;
    QTimer::singleShot(100, &form, [&] {
        loggedWhenGiven = int(recorder.events.size());
        rig.board.setFault(vboard::Fault::None);
        for (const QString& command : given) {
            if (command == "click") guitest::relayBox(form, 3)->click();
            if (command == "F5") QTest::keyClick(&form, Qt::Key_F5);
            if (command == "menu") guitest::find<QAction>(form, "Menu_Operate_AllOn")->trigger();
            if (command == "Close") guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
        }
    });
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    // Given while the read waited, none ran inside it.
    QCOMPARE(loggedWhenGiven, 0);
    QCOMPARE(recorder.events, QStringList{kReadFailed});

    const QStringList expected = QStringList{kReadFailed} + logged;
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= expected.size(), 10000);
    // Nothing runs twice: a command run again would follow the others at once, and a
    // round trip to the board takes milliseconds.
    QTest::qWait(300);
    QCOMPARE(recorder.events, expected);
    QCOMPARE(journalHex(rig.board), QStringList{kRead} + sent);
    QVERIFY(answerer.boxes.isEmpty());
}

void Responsive::closingTheWindowDuringARequest() {
    LinkedRig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    const int whileLinked = testsupport::descriptorsOn(rig.board.ttyPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));  // F5 reaches an active window
    ModalAnswerer answerer;
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    Recorder recorder(form);
    QSignalSpy closed(&form, &TForm1::closed);

    rig.board.setFault(vboard::Fault::Silent);
    QTimer::singleShot(100, &form, [&] { form.close(); });
    QTest::keyClick(&form, Qt::Key_F5);

    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!form.isVisible());
    QCOMPARE(testsupport::descriptorsOn(rig.board.ttyPath()), whileLinked - 1);  // port closed
    const qsizetype frames = rig.board.journal().size();
    QTest::qWait(1500);  // automatic reading, every second, would have read again by now
    QCOMPARE(rig.board.journal().size(), frames);
    QCOMPARE(recorder.events,
             (QStringList{kReadFailed, QStringLiteral("Device disconnected successfully!")}));
    QVERIFY(answerer.boxes.isEmpty());
}

void Responsive::eventLoopRunsWhileARequestWaits() {
    LinkedRig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    form.show();
    rig.board.setFault(vboard::Fault::Silent);
    // Someone else's timer: it fires only where the event loop runs.
    int beats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    heartbeat.start();
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    QVERIFY2(beats > 0, "the event loop stood still while the read waited");
    QCOMPARE(guitest::logMessages(form).last(), kReadFailed);
}

QTEST_MAIN(Responsive)
#include "tst_responsive.moc"
