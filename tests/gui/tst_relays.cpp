// Relay switching in the three working modes, the all-relay commands and the
// intelligence test, against a virtual board whose journal shows what went on the wire.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <map>

#include "gui/kit/check_box.h"
#include "support/gui_test_support.h"

using guitest::journalHex;
using guitest::logMessages;
using guitest::ModalAnswerer;

namespace {

// Drives the relay commands of a linked main window through mouse clicks, menu actions and tool
// buttons, then compares four views of the result: the frames the virtual board received, the
// window's log, the ticks of the boxes and the board's own relay state. Each test builds its own
// Bench, so nothing carries over between tests or data rows. The usual order is to set mode and
// time, call mark(), act, then compare. The enum values double as indexes of the mode combo box,
// so their order must match its entries. Boxes and relays count from 1 while coil addresses on the
// wire count from 0, so relay 3 is coil 2.
enum Mode { Normal = 0, QuicklyClose = 1, QuicklyDisconnect = 2 };

// A linked window whose log and journal are read from a mark on, so that each check
// sees only what the command under test did.
struct Bench {
    guitest::LinkedRig rig;
    ModalAnswerer answerer;
    // Index of the first log message that belongs to the current check; log() returns everything
    // from here on.
    qsizetype logMark = 0;

    // Marks once the link is up, so whatever was sent or logged while connecting stays out of the
    // first check. Must succeed before any other member is used.
    bool start() {
        if (!rig.start()) return false;
        mark();
        return true;
    }
    // The journal is emptied, but the window keeps its log, so for that only the current length is
    // remembered. Frames and log thus start from the same moment.
    void mark() {
        rig.board.clearJournal();
        logMark = logMessages(*rig.form).size();
    }
    TForm1& form() { return *rig.form; }
    vboard::VirtualBoard& board() { return rig.board; }
    kit::CheckBox* box(int relay) { return guitest::relayBox(*rig.form, relay); }
    void click(int relay) { QTest::mouseClick(box(relay), Qt::LeftButton); }
    // Sets the controls without clicking a relay. The time is the raw text of the edit field in
    // tenths of a second, so the default "30" means 3 s; it stays a string so that invalid input
    // can be entered too.
    void setMode(Mode mode, const QString& time = QStringLiteral("30")) {
        guitest::find<QComboBox>(*rig.form, "ComboBoxMode")->setCurrentIndex(mode);
        guitest::find<QLineEdit>(*rig.form, "EditSwitchTime")->setText(time);
    }
    QStringList log() const { return logMessages(*rig.form).mid(logMark); }
    QStringList frames() const { return journalHex(rig.board); }
};

// Gives the boxes' state as words, so that a failed comparison prints readable values. Position 0
// is relay 1.
QStringList ticks(TForm1& form) {
    QStringList t;
    for (const kit::CheckBox* box : guitest::relayBoxes(form)) t << (box->tick() ? "on" : "off");
    return t;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to supply its rows. The names must therefore stay paired, and the column names must match
// the QFETCH names.
class Relays : public QObject {
    Q_OBJECT
  private slots:
    void normalMode();
    void timedSwitch_data();
    void timedSwitch();
    void overlappingTimedSwitches();
    void refusedSwitchingTime_data();
    void refusedSwitchingTime();
    void allRelays_data();
    void allRelays();
    void allRelaysSilentBoard();
    void intelligenceTest();
    void intelligenceTestSilentBoard();
    void intelligenceTestEndsWithItsLink_data();
    void intelligenceTestEndsWithItsLink();
    void intelligenceTestInsideAnother();
};

// Checks that one click gives one single-coil write carrying the box's new state. Relay 3 becomes
// address 00 02, with FF 00 for on and 00 00 for off.
void Relays::normalMode() {
    Bench bench;
    QVERIFY(bench.start());
    // The switching time is not read in Normal Mode, so a bad one does not matter.
    bench.setMode(Normal, QStringLiteral("ab"));

    bench.click(3);
    QCOMPARE(bench.frames(), QStringList{"01 05 00 02 FF 00 2D FA"});
    QVERIFY(bench.box(3)->tick());
    QVERIFY(bench.board().relay(3));
    bench.click(3);
    QCOMPARE(bench.frames(), (QStringList{"01 05 00 02 FF 00 2D FA", "01 05 00 02 00 00 6C 0A"}));
    QVERIFY(!bench.box(3)->tick());
    QVERIFY(!bench.board().relay(3));
    QCOMPARE(bench.log(), (QStringList{"Turn on the relay[3]", "Turn off the relay[3]"}));

    // A board that does not answer: the failure comes first, the box keeps the click's tick.
    bench.board().setFault(vboard::Fault::Silent);
    // Drops the two earlier frames and log lines; the expected frame below is identical to the
    // first one, so without the mark it could not be told apart.
    bench.mark();
    bench.click(3);
    QVERIFY(bench.board().waitForFrames(1, 5000));
    QCOMPARE(bench.frames(), QStringList{"01 05 00 02 FF 00 2D FA"});
    QCOMPARE(bench.log(),
             (QStringList{"Call Modbus 0x05 function failed!", "Turn on the relay[3]"}));
    QVERIFY(bench.box(3)->tick());
    QVERIFY(bench.box(3)->isEnabled());
    // Box and board now disagree on purpose: the box is ticked while the relay stayed off, because
    // the write was never carried out.
    QVERIFY(!bench.board().relay(3));
    // A failed request is reported in the log only, so no message box may have appeared.
    QVERIFY(bench.answerer.boxes.isEmpty());
}

// Each row gives the state before the click and the full expected write. In "close relay 2, 3 s",
// 00 08 is the first register, 00 02 the register count, 04 the byte count, 00 04 the value for a
// close and 00 1E the time, 30 tenths. timedTick is the tick shown while the switch runs; the box
// must end on its opposite.
void Relays::timedSwitch_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("relay");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("tickedBefore");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("timedTick");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("close relay 2, 3 s")
        << int(QuicklyClose) << 2 << "30" << false << false
        << "01 10 00 08 00 02 04 00 04 00 1E 33 C0" << true << QStringList{"Turn on the relay[2]"};
    // The click clears the ticked box, yet the timed close shows it ticked.
    QTest::newRow("close a ticked box")
        << int(QuicklyClose) << 2 << "3" << true << false
        << "01 10 00 08 00 02 04 00 04 00 03 F3 C9" << true << QStringList{"Turn on the relay[2]"};
    // The box starts clear, so the click itself ticks it, yet it must show clear for the timed
    // state and turn ticked on return.
    QTest::newRow("disconnect relay 8, 0.5 s") << int(QuicklyDisconnect) << 8 << "5" << false
                                               << false << "01 10 00 26 00 02 04 00 02 00 05 10 5E"
                                               << false << QStringList{"Turn off the relay[8]"};
    QTest::newRow("disconnect a ticked box") << int(QuicklyDisconnect) << 8 << "5" << true << false
                                             << "01 10 00 26 00 02 04 00 02 00 05 10 5E" << false
                                             << QStringList{"Turn off the relay[8]"};
    QTest::newRow("board silent") << int(QuicklyClose) << 1 << "5" << false << true
                                  << "01 10 00 03 00 02 04 00 04 00 05 32 78" << true
                                  << QStringList{"Call Modbus 0x10 function failed!",
                                                 "Turn on the relay[1]"};
}

void Relays::timedSwitch() {
    QFETCH(int, mode);
    QFETCH(int, relay);
    QFETCH(QString, time);
    QFETCH(bool, tickedBefore);
    QFETCH(bool, silent);
    QFETCH(QString, frame);
    QFETCH(bool, timedTick);
    QFETCH(QStringList, log);

    Bench bench;
    QVERIFY(bench.start());
    kit::CheckBox* box = bench.box(relay);
    if (tickedBefore) bench.click(relay);  // in Normal Mode, the mode at start
    QCOMPARE(box->tick(), tickedBefore);
    if (silent) bench.board().setFault(vboard::Fault::Silent);
    bench.setMode(Mode(mode), time);
    bench.mark();

    bench.click(relay);
    QElapsedTimer sinceSwitch;
    sinceSwitch.start();
    QVERIFY(bench.board().waitForFrames(1, 5000));
    QCOMPARE(bench.frames(), QStringList{frame});
    QCOMPARE(bench.log(), log);
    QCOMPARE(box->tick(), timedTick);
    QVERIFY(box->isEnabled());
    if (!silent) {
        const int reg = 5 * relay - 2;
        QCOMPARE(int(bench.board().holdingRegister(reg)), mode == QuicklyClose ? 4 : 2);
        QCOMPARE(int(bench.board().holdingRegister(reg + 1)), time.toInt());
        QCOMPARE(bench.board().relay(relay), timedTick);
    }

    // The board is in its timed state whatever the box is clicked to meanwhile, in the
    // same mode or another.
    bench.click(relay);
    QCOMPARE(box->tick(), timedTick);
    bench.setMode(Normal);
    bench.click(relay);
    QCOMPARE(box->tick(), timedTick);
    QVERIFY(box->isEnabled());
    QCOMPARE(bench.frames(), QStringList{frame});
    QCOMPARE(bench.log(), log);

    // The wait only guards against a hang; the lower bounds show the return was timed.
    // sinceSwitch started after the box's count did, so a return seen early was early; and
    // the count starts only once the request has reached the board, so the return, stamped
    // as it happens, comes a whole switching time after that.
    const int timeMs = time.toInt() * 100;
    std::chrono::steady_clock::time_point returned{};
    QObject stamper;  // gone, and its connection with it, before `returned` is
    QObject::connect(box, &QCheckBox::toggled, &stamper,
                     [&returned] { returned = std::chrono::steady_clock::now(); });
    QTRY_VERIFY_WITH_TIMEOUT(box->tick() != timedTick, timeMs + testsupport::kLongPastDueMs);
    QVERIFY2(sinceSwitch.elapsed() >= timeMs * 8 / 10,
             qPrintable(QStringLiteral("returned after %1 ms").arg(sinceSwitch.elapsed())));
    QVERIFY(returned - bench.board().journal().at(0).time >= std::chrono::milliseconds(timeMs));
    // The return is the board's own doing: nothing is sent or logged for it.
    QCOMPARE(bench.frames(), QStringList{frame});
    QCOMPARE(bench.log(), log);
    if (!silent) QTRY_COMPARE(bench.board().relay(relay), !timedTick);

    // Back in its ready state: a click is handled again.
    bench.board().setFault(vboard::Fault::None);
    bench.mark();
    bench.click(relay);
    QCOMPARE(box->tick(), timedTick);
    QCOMPARE(bench.frames().size(), 1);
    QCOMPARE(bench.board().journal()[0].function, 0x05);
    QCOMPARE(bench.board().relay(relay), timedTick);
    QVERIFY(bench.answerer.boxes.isEmpty());
}

void Relays::overlappingTimedSwitches() {
    Bench bench;
    QVERIFY(bench.start());
    // The later switch is the shorter one, so the earlier box is still pending when the
    // later one returns; each must come back at its own time. Each return is stamped as it
    // happens, so that order and times are the window's, not those of when a busy test
    // happened to look.
    using Clock = std::chrono::steady_clock;
    std::map<int, Clock::time_point> returned;
    QObject stamper;  // gone, and its connections with it, before `returned` is
    for (int relay : {1, 4})
        QObject::connect(bench.box(relay), &QCheckBox::toggled, &stamper,
                         [&returned, relay] { returned.emplace(relay, Clock::now()); });
    bench.setMode(QuicklyClose, QStringLiteral("20"));
    bench.click(1);
    bench.setMode(QuicklyDisconnect, QStringLiteral("5"));
    bench.click(4);
    returned.clear();  // the clicks' own ticks
    QCOMPARE(ticks(bench.form()),
             (QStringList{"on", "off", "off", "off", "off", "off", "off", "off"}));
    QCOMPARE(bench.frames().size(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(returned.size() == 2, 2000 + testsupport::kLongPastDueMs);
    QVERIFY(bench.box(4)->tick());
    QVERIFY(!bench.box(1)->tick());
    // Relay 4 came back while relay 1 was still on, and neither before its own time: each
    // count starts after its request reached the board.
    QVERIFY(returned[4] < returned[1]);
    const std::vector<vboard::Frame> starts = bench.board().journal();
    QVERIFY(returned[1] - starts[0].time >= std::chrono::milliseconds(2000));
    QVERIFY(returned[4] - starts[1].time >= std::chrono::milliseconds(500));
    QCOMPARE(bench.frames().size(), 2);

    // Both have their handler back.
    bench.setMode(Normal);
    bench.mark();
    bench.click(1);
    bench.click(4);
    QCOMPARE(bench.frames(), (QStringList{"01 05 00 00 FF 00 8C 3A", "01 05 00 03 00 00 3D CA"}));
    QCOMPARE(bench.log(), (QStringList{"Turn on the relay[1]", "Turn off the relay[4]"}));
}

// Two kinds of refusal with different messages: text that is no integer, the empty field included,
// and integers that are zero or negative. Both timed modes are covered.
void Relays::refusedSwitchingTime_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << int(QuicklyClose) << ""
                           << "'' is not a valid integer value.";
    QTest::newRow("not a number") << int(QuicklyClose) << "ab"
                                  << "'ab' is not a valid integer value.";
    QTest::newRow("zero") << int(QuicklyClose) << "0"
                          << "'0' is not a valid switching time.";
    QTest::newRow("negative") << int(QuicklyDisconnect) << "-5"
                              << "'-5' is not a valid switching time.";
    QTest::newRow("not a number, disconnect") << int(QuicklyDisconnect) << "ab"
                                              << "'ab' is not a valid integer value.";
}

// A refused time must stop the command before anything is sent, logged or timed, leaving just one
// error box.
void Relays::refusedSwitchingTime() {
    QFETCH(int, mode);
    QFETCH(QString, time);
    QFETCH(QString, message);
    Bench bench;
    QVERIFY(bench.start());
    bench.setMode(Mode(mode), time);

    bench.click(5);
    QCOMPARE(bench.answerer.texts(), QStringList{message});
    QCOMPARE(bench.answerer.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(bench.frames().isEmpty());
    QCOMPARE(bench.log(), QStringList());
    QVERIFY(bench.box(5)->isEnabled());
    // The tick from the click stays even though no command went out.
    QVERIFY(bench.box(5)->tick());
    // A box left pending would ignore later clicks, so the refusal has to come before the box is
    // handed to the timer.
    QVERIFY(!guitest::find<ModeTimer>(bench.form(), "TimerMode")->isPending(bench.box(5)));

    // The box stays ready: with Normal Mode the next click clears it on the board.
    bench.setMode(Normal, time);
    bench.click(5);
    QCOMPARE(bench.frames(), QStringList{"01 05 00 04 00 00 8C 0B"});
    QCOMPARE(bench.log(), QStringList{"Turn off the relay[5]"});
    QCOMPARE(bench.answerer.boxes.size(), 1);
}

// Menu entry and tool button must give the same frame and log line. The frame is one write of 8
// coils from address 0, with a single data byte holding a bit per relay: FF for all on, 00 for all
// off.
void Relays::allRelays_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("line");
    QTest::newRow("on, menu") << true << false << "01 0F 00 00 00 08 01 FF BE D5"
                              << "Open all relays!";
    QTest::newRow("on, button") << true << true << "01 0F 00 00 00 08 01 FF BE D5"
                                << "Open all relays!";
    QTest::newRow("off, menu") << false << false << "01 0F 00 00 00 08 01 00 FE 95"
                               << "Close all relays!";
    QTest::newRow("off, button") << false << true << "01 0F 00 00 00 08 01 00 FE 95"
                                 << "Close all relays!";
}

// Besides switching everything, the command must cancel a pending timed switch; otherwise relay
// 7's box would change later without any command.
void Relays::allRelays() {
    QFETCH(bool, on);
    QFETCH(bool, byButton);
    QFETCH(QString, frame);
    QFETCH(QString, line);
    Bench bench;
    QVERIFY(bench.start());
    // A mixed start: two boxes ticked, and relay 7 in a timed switch whose return
    // (0.3 s later) would tick it.
    bench.click(2);
    bench.click(5);
    bench.setMode(QuicklyDisconnect, QStringLiteral("3"));
    bench.click(7);
    QVERIFY(guitest::find<ModeTimer>(bench.form(), "TimerMode")->isPending(bench.box(7)));
    // Leaves out the three preparing clicks, so that the one frame expected next is the all-relay
    // write.
    bench.mark();

    if (byButton)
        (on ? guitest::find<QToolButton>(bench.form(), "SpeedButtonAllOn")
            : guitest::find<QToolButton>(bench.form(), "SpeedButtonAllOff"))
            ->click();
    else
        (on ? guitest::find<QAction>(bench.form(), "Menu_Operate_AllOn")
            : guitest::find<QAction>(bench.form(), "Menu_Operate_AllOff"))
            ->trigger();

    const QString expected = on ? "on" : "off";
    const QStringList all(8, expected);
    QCOMPARE(bench.frames(), QStringList{frame});
    QCOMPARE(ticks(bench.form()), all);
    for (int n = 1; n <= 8; ++n) QCOMPARE(bench.board().relay(n), on);
    QCOMPARE(bench.log(), QStringList{line});
    // No box may be left pending, so the timer has nothing to run for.
    QVERIFY(!guitest::find<ModeTimer>(bench.form(), "TimerMode")->isActive());

    // The old timer of relay 7 must not flip the box once its time has gone by: 0.3 s
    // from its click, which this wait outlasts with the event loop turning all along.
    QTest::qWait(500);
    QCOMPARE(ticks(bench.form()), all);
    QCOMPARE(bench.frames().size(), 1);

    // Relay 7 answers clicks again, in whatever mode.
    bench.setMode(Normal);
    bench.click(7);
    // After the command every box equals "on", so a click turns box 7 to the opposite, which is
    // why the log word below is "off" when "on" is true.
    QCOMPARE(bench.box(7)->tick(), !on);
    QCOMPARE(bench.frames().size(), 2);
    QCOMPARE(bench.board().relay(7), !on);
    QCOMPARE(bench.log().last(), QStringLiteral("Turn %1 the relay[7]").arg(on ? "off" : "on"));
    QVERIFY(bench.answerer.boxes.isEmpty());
}

// Without an answer the boxes still follow the command, and each failure is logged ahead of the
// command's own line. The second command goes out although the first one failed.
void Relays::allRelaysSilentBoard() {
    Bench bench;
    QVERIFY(bench.start());
    bench.board().setFault(vboard::Fault::Silent);
    guitest::find<QAction>(bench.form(), "Menu_Operate_AllOn")->trigger();
    QCOMPARE(ticks(bench.form()), QStringList(8, "on"));
    guitest::find<QToolButton>(bench.form(), "SpeedButtonAllOff")->click();
    QCOMPARE(ticks(bench.form()), QStringList(8, "off"));
    QVERIFY(bench.board().waitForFrames(2, 5000));
    QCOMPARE(bench.frames(),
             (QStringList{"01 0F 00 00 00 08 01 FF BE D5", "01 0F 00 00 00 08 01 00 FE 95"}));
    QCOMPARE(bench.log(), (QStringList{"Call Modbus 0x0F function failed!", "Open all relays!",
                                       "Call Modbus 0x0F function failed!", "Close all relays!"}));
}

namespace {

// The sixteen steps: coil 0 on up to coil 7 on, then coil 7 off down to coil 0 off.
QList<std::pair<int, int>> intelligenceSteps() {
    QList<std::pair<int, int>> steps;
    for (int coil = 0; coil < 8; ++coil) steps.append({coil, 1});
    for (int coil = 7; coil >= 0; --coil) steps.append({coil, 0});
    return steps;
}

// Reduces the journal to pairs of coil address and value for comparison with intelligenceSteps().
// One frame that is not a single-coil write empties the whole result, so a stray request fails the
// comparison instead of being skipped.
QList<std::pair<int, int>> writtenCoils(const std::vector<vboard::Frame>& frames) {
    QList<std::pair<int, int>> coils;
    for (const vboard::Frame& f : frames) {
        if (f.function != 0x05 || f.values.size() != 1) return {};
        coils.append({f.address, f.values[0]});
    }
    return coils;
}

}  // namespace

// Checks the full sequence, its pacing and that it leaves the window's own state alone. Relay 3 is
// switched on beforehand so that box and board have something to disagree about.
void Relays::intelligenceTest() {
    Bench bench;
    QVERIFY(bench.start());
    bench.click(3);
    bench.mark();

    guitest::find<QAction>(bench.form(), "Menu_Operate_SmartTest")->trigger();
    // The trigger returns only after the test has run to its end, so the journal is complete here
    // without waiting.
    const std::vector<vboard::Frame> frames = bench.board().journal();
    QCOMPARE(writtenCoils(frames), intelligenceSteps());
    // Starts at 1 because each step is measured against the one before it, which gives 15 gaps for
    // 16 steps.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(frames[i].time -
                                                                               frames[i - 1].time);
        QVERIFY2(gap.count() >= 90,
                 qPrintable(
                     QStringLiteral("step %1 came %2 ms after the last").arg(i).arg(gap.count())));
    }
    QCOMPARE(bench.log(), QStringList());
    // Box 3 keeps its tick although the sequence ended by switching coil 2 off: the test writes
    // coils without touching the boxes.
    QCOMPARE(ticks(bench.form()),
             (QStringList{"off", "off", "on", "off", "off", "off", "off", "off"}));
    for (int n = 1; n <= 8; ++n) QVERIFY(!bench.board().relay(n));
    QVERIFY(bench.answerer.boxes.isEmpty());
}

// A failed step does not end the test: all sixteen writes go out, and each logs its own failure.
void Relays::intelligenceTestSilentBoard() {
    Bench bench;
    QVERIFY(bench.start());
    bench.board().setFault(vboard::Fault::Silent);
    guitest::find<QToolButton>(bench.form(), "SpeedButtonSmartTest")->click();
    QVERIFY(bench.board().waitForFrames(16, 5000));
    QCOMPARE(writtenCoils(bench.board().journal()), intelligenceSteps());
    QCOMPARE(bench.log(), QStringList(16, "Call Modbus 0x05 function failed!"));
}

void Relays::intelligenceTestEndsWithItsLink_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("link closed") << "close link";
    QTest::newRow("link closed and opened again") << "reopen link";
    QTest::newRow("window closed") << "close window";
}

// Breaks the link in the middle of a running test, in three ways, and checks that the rest of the
// steps are dropped, even when a new link is available straight away.
void Relays::intelligenceTestEndsWithItsLink() {
    QFETCH(QString, how);
    Bench bench;
    QVERIFY(bench.start());
    TForm1& form = bench.form();
    form.show();
    // Taken while the link is up, as the reference for the count of open descriptors at the end.
    const int whileLinked = testsupport::descriptorsOn(bench.board().ttyPath());
    // Runs inside one of the test's steps, which let the message loop run.
    QTimer::singleShot(350, &form, [&] {
        if (how == "close window") {
            form.close();
        } else {
            // The same button closes an open link and opens a closed one, so a second click makes
            // a new link before the interrupted step resumes.
            guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
            if (how == "reopen link") guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
        }
    });

    guitest::find<QAction>(form, "Menu_Operate_SmartTest")->trigger();
    const qsizetype sent = bench.frames().size();
    // At least one step must have gone out and at least one must be missing, otherwise the
    // interruption missed the test. This also keeps the next comparison from passing on two empty
    // lists.
    QVERIFY2(sent >= 1 && sent < 16, qPrintable(QString::number(sent)));
    QCOMPARE(writtenCoils(bench.board().journal()), intelligenceSteps().mid(0, sent));
    // No step after the end: they come 0.1 s apart, so four would have come by now.
    QTest::qWait(400);
    QCOMPARE(bench.frames().size(), sent);

    QStringList expectedLog{"Device disconnected successfully!"};
    if (how == "reopen link") expectedLog << "Successfully connected device!";
    QCOMPARE(bench.log(), expectedLog);
    // The port is let go of, or held once again by the new link.
    QCOMPARE(testsupport::descriptorsOn(bench.board().ttyPath()),
             how == "reopen link" ? whileLinked : whileLinked - 1);
    QVERIFY(bench.answerer.boxes.isEmpty());
}

// Checks that two nested runs do not disturb each other: the journal must hold one unbroken run of
// 16 inside another run split in two.
void Relays::intelligenceTestInsideAnother() {
    Bench bench;
    QVERIFY(bench.start());
    // A second test started from the tool button while the first runs goes to its end
    // inside one step of the first, which then carries on.
    QTimer::singleShot(250, &bench.form(), [&] {
        guitest::find<QToolButton>(bench.form(), "SpeedButtonSmartTest")->click();
    });
    guitest::find<QAction>(bench.form(), "Menu_Operate_SmartTest")->trigger();

    const QList<std::pair<int, int>> coils = writtenCoils(bench.board().journal());
    QCOMPARE(coils.size(), 32);
    const QList<std::pair<int, int>> steps = intelligenceSteps();
    // Coil 0 on is the first step of a run and occurs once in it. Searching from index 1 skips the
    // outer run's start and so finds the inner one's.
    const qsizetype inner = coils.indexOf(std::pair<int, int>{0, 1}, 1);
    QVERIFY2(inner > 0 && inner < 16, qPrintable(QString::number(inner)));
    QCOMPARE(coils.mid(inner, 16), steps);
    // Cutting out the inner run must leave the outer one whole. If the inner run began at index 3,
    // entries 0 to 2 and 19 to 31 would join to 3 + 13 = 16 steps.
    QCOMPARE(coils.mid(0, inner) + coils.mid(inner + 16), steps);
    QCOMPARE(bench.log(), QStringList());
}

QTEST_MAIN(Relays)
#include "tst_relays.moc"
