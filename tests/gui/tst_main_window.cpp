// The main window as it starts, the guard every board command runs without a link, the
// event log's lines, and the check box whose handler can be detached.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "gui/crc_form.h"
#include "gui/kit/check_box.h"
#include "gui/kit/picture_label.h"
#include "support/gui_test_support.h"

using guitest::logMessages;
using guitest::ModalAnswerer;

// Drives the real main window, TForm1, mostly through controls looked up by object name, and
// compares what they show with literal expected values. Tests that need a window build their own,
// so ticks, log lines and timers do not carry over from one to the next; the runtime directory in
// runtime_ is the one thing they share. Qt Test calls the private slots in the order declared,
// with initTestCase first. Where a command may open a message box, a ModalAnswerer is created
// before the command so that it can record the box.
class MainWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void stateAtStart();
    void layoutAndMenu();
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once for each
    // row, so the two names must change together.
    void controlNames_data();
    void controlNames();
    void guardRefusesEveryBoardCommand_data();
    void guardRefusesEveryBoardCommand();
    void sendWithoutLinkDoesNothing();
    void logLineFormat();
    void detachableCheckBox();
    void exitClosesWindow();

  private:
    // Filled by initTestCase and kept until the test object is destroyed, so it outlives the
    // windows and boards that the tests create as locals.
    std::unique_ptr<guitest::PrivateRuntimeDir> runtime_;
};

// Runs once before the first test. The directory must be in place before a window or a virtual
// board is made, which is why it is not left to the single tests.
void MainWindow::initTestCase() { runtime_ = std::make_unique<guitest::PrivateRuntimeDir>(); }

// Checks the window just as its constructor leaves it: it is neither shown nor given an event loop
// run before the values are read.
void MainWindow::stateAtStart() {
    // A board that is running when the program starts is the port selected.
    vboard::VirtualBoard board(vboard::Config{"start", 1, 9600});
    // The board has to run before the form is built: the port list is not refreshed here, so the
    // constructor must find the port by itself.
    QVERIFY(board.start());
    // A baseline taken before the form exists. The board may hold descriptors on its terminal
    // itself, so the later check asks for the same count, not for zero.
    const int boardsOwn = testsupport::descriptorsOn(board.ttyPath());
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEMORA(ZM) Modbus RTU Test Program"));
    QCOMPARE(guitest::find<logview::LogView>(form, "RichEditDebug")->toPlainText(),
             QStringLiteral("ZEMORA(ZM) Modbus RTU Test Program V1.0"));
    QCOMPARE(guitest::find<QPushButton>(form, "ButtonOpenModbus")->text(), QStringLiteral("Open"));
    QCOMPARE(testsupport::descriptorsOn(board.ttyPath()), boardsOwn);  // the port stays closed
    // AUTO is the first entry, yet the current one is the board's port: a port that was found wins
    // over the entry at index 0.
    QCOMPARE(guitest::find<PortComboBox>(form, "ComboBoxPort")->itemText(0),
             QStringLiteral("AUTO"));
    QCOMPARE(guitest::find<PortComboBox>(form, "ComboBoxPort")->currentText(),
             QString::fromStdString(board.portPath()));
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxBaud")->currentText(), QStringLiteral("9600"));
    QStringList bauds;
    for (int i = 0; i < guitest::find<QComboBox>(form, "ComboBoxBaud")->count(); ++i)
        bauds << guitest::find<QComboBox>(form, "ComboBoxBaud")->itemText(i);
    // Comparing whole lists fixes the number and the order of the rates, not just their presence.
    QCOMPARE(bauds, (QStringList{"9600", "14400", "19200", "28800", "38400", "57600", "115200"}));
    QVERIFY(!guitest::find<QComboBox>(form, "ComboBoxBaud")->isEditable());
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->text(), QStringLiteral("1"));
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->maxLength(), 3);
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxMode")->currentText(),
             QStringLiteral("Normal Mode"));
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxMode")->count(), 3);
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxMode")->itemText(2),
             QStringLiteral("Quickly Disconnect Mode"));
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSwitchTime")->text(), QStringLiteral("30"));
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSwitchTime")->maxLength(), 3);
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxSend")->currentText(), QString());
    // The box starts empty although it has entries: its frames are offers to pick from, and other
    // text can be typed.
    QVERIFY(guitest::find<QComboBox>(form, "ComboBoxSend")->isEditable());
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxSend")->itemText(0),
             QStringLiteral("01 0F 00 00 00 08 01 FF BE D5"));
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxSend")->itemText(1),
             QStringLiteral("01 0F 00 00 00 08 01 00 FE 95"));
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), QString());
    QVERIFY(guitest::find<QLineEdit>(form, "EditRecv")->isReadOnly());
    // The helpers number boxes from 1 and the loop counts from 0, hence i + 1: at i = 0 the box is
    // number 1, its text "Relay1" and its tag 1. The tag must match the number in the caption.
    for (int i = 0; i < 8; ++i) {
        QVERIFY(!guitest::relayBox(form, i + 1)->isChecked());
        QVERIFY(guitest::relayBox(form, i + 1)->isEnabled());
        QVERIFY(guitest::relayBox(form, i + 1)->hasOnClick());
        QCOMPARE(guitest::relayBox(form, i + 1)->text(), QStringLiteral("Relay%1").arg(i + 1));
        QCOMPARE(guitest::relayBox(form, i + 1)->tag(), i + 1);
        QVERIFY(!guitest::inputBox(form, i + 1)->isChecked());
        QCOMPARE(guitest::inputBox(form, i + 1)->text(),
                 QStringLiteral("Optocoupler%1").arg(i + 1));
        QCOMPARE(guitest::inputBox(form, i + 1)->tag(), i + 1);
        QVERIFY(!guitest::inputBox(form, i + 1)->isEnabled());  // the group is disabled
    }
    QVERIFY(!guitest::find<QGroupBox>(form, "GroupBoxOC")->isEnabled());
    QVERIFY(guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isCheckable());
    QVERIFY(!guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isChecked());
    QVERIFY(!guitest::find<QTimer>(form, "Timer1")->isActive());
    QCOMPARE(guitest::find<QTimer>(form, "Timer1")->interval(), 1000);
    QVERIFY(!guitest::find<ModeTimer>(form, "TimerMode")->isActive());
    // The pointer is tested first, so a form that was never created fails the check instead of
    // crashing the test.
    QVERIFY(guitest::crcForm() && !guitest::crcForm()->isVisible());
}

void MainWindow::layoutAndMenu() {
    TForm1 form;
    form.show();
    // Sizes are read only once the window is on screen; before that the menu bar and the central
    // widget need not have their final geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Fixed size with a 1008 x 710 client area below the menu; no maximise button.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.centralWidget()->width(), 1008);
    // The menu bar's height depends on font and style, so it is subtracted rather than fixed: a
    // bar of 22 pixels would mean a window 732 high.
    QCOMPARE(form.height() - form.menuBar()->height(), 710);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(guitest::find<logview::LogView>(form, "RichEditDebug")->geometry(),
             QRect(0, 313, 1008, 378));
    QCOMPARE(guitest::relayBox(form, 3)->geometry(), QRect(281, 32, 97, 17));
    QCOMPARE(guitest::inputBox(form, 8)->geometry(), QRect(864, 32, 97, 17));
    QCOMPARE(guitest::find<QPushButton>(form, "ButtonOpenModbus")->geometry(),
             QRect(424, 14, 75, 25));
    QCOMPARE(guitest::statusPanel(form, 1)->width(), 280);
    QCOMPARE(guitest::statusPanel(form, 2)->width(), 100);
    QCOMPARE(guitest::statusPanel(form, 3)->width(), 50);
    QVERIFY(!guitest::statusPanel(form, 1)->text().isEmpty());

    // Every caption fits its control; the labels' colons are the full-width ones.
    for (QLabel* label :
         {guitest::find<QLabel>(form, "LabelPort"), guitest::find<QLabel>(form, "LabelBaud"),
          guitest::find<QLabel>(form, "Label3"), guitest::find<QLabel>(form, "LabelMode"),
          guitest::find<QLabel>(form, "LabelSwitchTime"), guitest::find<QLabel>(form, "Label1"),
          guitest::find<QLabel>(form, "Label2")}) {
        QVERIFY2(label->text().endsWith(QStringLiteral("：")), qPrintable(label->text()));
        // sizeHint() is the room the text needs in the font in use, so a wider font or a longer
        // caption fails here instead of being cut off on screen.
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    for (QWidget* box : guitest::relayBoxes(form)) QVERIFY(box->sizeHint().width() <= box->width());
    for (QWidget* box : guitest::inputBoxes(form)) QVERIFY(box->sizeHint().width() <= box->width());

    // The order matters: the tool tips are collected in this order and compared as one list below.
    const QList<QToolButton*> tools{guitest::find<QToolButton>(form, "SpeedButtonAllOn"),
                                    guitest::find<QToolButton>(form, "SpeedButtonAllOff"),
                                    guitest::find<QToolButton>(form, "SpeedButtonSmartTest"),
                                    guitest::find<QToolButton>(form, "SpeedButtonExit"),
                                    guitest::find<QToolButton>(form, "SpeedButtonAbout")};
    QStringList hints;
    for (QToolButton* b : tools) {
        hints << b->toolTip();
        // Without focus the tool buttons also stay out of the Tab walk at the end of this test.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(b->autoRaise());
    }
    QCOMPARE(hints, (QStringList{"Open All Relays", "Close All Relays", "Intelligence Test", "Exit",
                                 "About"}));
    QCOMPARE(guitest::find<kit::PictureLabel>(form, "ImageLogo")->geometry(),
             QRect(751, 0, 240, 48));

    QStringList menus;
    for (QAction* a : form.menuBar()->actions()) menus << a->text();
    // text() returns the raw caption with its ampersand, which marks the access key: "File(&F)" is
    // drawn as File(F) and answers to Alt+F.
    QCOMPARE(menus,
             (QStringList{"File(&F)", "Operate(&O)", "Tools(&T)", "Settings(&S)", "Help(&H)"}));
    QCOMPARE(guitest::find<QAction>(form, "Menu_Operate_Read_Input")->shortcut(),
             QKeySequence(Qt::Key_F5));
    QCOMPARE(guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->text(),
             QStringLiteral("Automatically Read Optocoupler Status"));

    // Tab walks the controls in their working order.
    QList<QWidget*> expected{guitest::find<PortComboBox>(form, "ComboBoxPort"),
                             guitest::find<QComboBox>(form, "ComboBoxBaud"),
                             guitest::find<QPushButton>(form, "ButtonOpenModbus"),
                             guitest::find<QLineEdit>(form, "EditSlave"),
                             guitest::find<QComboBox>(form, "ComboBoxMode"),
                             guitest::find<QLineEdit>(form, "EditSwitchTime")};
    // The eight input boxes are left out on purpose: their group is disabled, and Tab skips
    // disabled widgets.
    for (QWidget* box : guitest::relayBoxes(form)) expected << box;
    expected << guitest::find<QLineEdit>(form, "EditRecv")
             << guitest::find<QPushButton>(form, "ButtonSend")
             << guitest::find<QComboBox>(form, "ComboBoxSend")
             << guitest::find<logview::LogView>(form, "RichEditDebug");
    // focusWidget() is null while no window of the program is active, so the walk can start only
    // after this wait.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    guitest::find<PortComboBox>(form, "ComboBoxPort")->setFocus();
    QList<QWidget*> walked;
    for (int i = 0; i < expected.size(); ++i) {
        // The focus is recorded before Tab is pressed, so the first entry is the port list itself
        // and the last press only leaves the log.
        QWidget* focus = QApplication::focusWidget();
        // The focus may sit on an inner child of a combo box, such as its editor, or of the log
        // view. Going up to the parent makes the list hold the controls that `expected` names.
        if (focus && qobject_cast<QComboBox*>(focus->parentWidget())) focus = focus->parentWidget();
        if (focus && qobject_cast<logview::LogView*>(focus->parentWidget()))
            focus = focus->parentWidget();
        walked << focus;
        // The key goes to the widget that really has the focus, not to the parent recorded for the
        // comparison.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(walked, expected);
}

// Tests, benchmarks and the soak reach every control by its object name: each name names
// exactly one child, of the class the window uses.
void MainWindow::controlNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    // The class names are written as the meta-object reports them, with their namespace:
    // "kit::CheckBox", not "CheckBox".
    const char* const rows[][2] = {
        {"ControlBar1", "QWidget"},
        {"Panel1", "QWidget"},
        {"SpeedButtonAllOn", "QToolButton"},
        {"SpeedButtonAllOff", "QToolButton"},
        {"SpeedButtonSmartTest", "QToolButton"},
        {"SpeedButtonExit", "QToolButton"},
        {"SpeedButtonAbout", "QToolButton"},
        {"Bevel1", "QFrame"},
        {"Bevel3", "QFrame"},
        {"ImageLogo", "kit::PictureLabel"},
        {"GroupBoxCom", "QGroupBox"},
        {"LabelPort", "QLabel"},
        {"ComboBoxPort", "PortComboBox"},
        {"LabelBaud", "QLabel"},
        {"ComboBoxBaud", "QComboBox"},
        {"Label3", "QLabel"},
        {"EditSlave", "QLineEdit"},
        {"ButtonOpenModbus", "QPushButton"},
        {"LabelMode", "QLabel"},
        {"ComboBoxMode", "QComboBox"},
        {"LabelSwitchTime", "QLabel"},
        {"EditSwitchTime", "QLineEdit"},
        {"LabelSwitchTime_1", "QLabel"},
        {"GroupBox3", "QGroupBox"},
        {"Label1", "QLabel"},
        {"ComboBoxSend", "QComboBox"},
        {"ButtonSend", "QPushButton"},
        {"Label2", "QLabel"},
        {"EditRecv", "QLineEdit"},
        {"GroupBoxCoil", "QGroupBox"},
        {"GroupBoxOC", "QGroupBox"},
        {"CheckBox1", "kit::CheckBox"},
        {"CheckBox8", "kit::CheckBox"},
        {"CheckBox_1", "kit::CheckBox"},
        {"CheckBox_8", "kit::CheckBox"},
        {"RichEditDebug", "logview::LogView"},
        {"StatusPanel1", "QLabel"},
        {"StatusPanel3", "QLabel"},
        {"Menu_File_Exit", "QAction"},
        {"Menu_Operate_AllOn", "QAction"},
        {"Menu_Operate_AllOff", "QAction"},
        {"Menu_Operate_SmartTest", "QAction"},
        {"Menu_Operate_Read_Input", "QAction"},
        {"Menu_Operate_Auto_Read_Input", "QAction"},
        {"Menu_Tools_Crc", "QAction"},
        {"Menu_Setting_Params", "QAction"},
        {"Menu_Help_About", "QAction"},
        {"Timer1", "QTimer"},
        {"TimerMode", "ModeTimer"},
    };
    // The object name is also the row's label, so a failure report names the control at once.
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void MainWindow::controlNames() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    TForm1 form;
    // Searches the whole tree below the form, not just its direct children, and for QObject, so
    // that actions and timers are found as well as widgets. A size of 1 rules out both a missing
    // name and one given twice.
    const QList<QObject*> found = form.findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    // This is an exact match: a class derived from the expected one fails, whereas a cast to the
    // expected type would accept it.
    QCOMPARE(QString::fromLatin1(found.front()->metaObject()->className()), className);
}

// The strings here select the branch in the test by plain comparison. A row that matches no branch
// triggers nothing and then fails, since no box is seen.
void MainWindow::guardRefusesEveryBoardCommand_data() {
    QTest::addColumn<QString>("command");
    for (const char* c : {"relay click", "all on menu", "all on button", "all off menu",
                          "all off button", "smart test menu", "smart test button",
                          "read inputs menu", "read inputs F5", "auto read", "parameter settings"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void MainWindow::guardRefusesEveryBoardCommand() {
    QFETCH(QString, command);
    TForm1 form;
    form.show();
    // F5 is a window shortcut and works only in the active window, so being shown is not enough
    // for that row.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Must exist before the command: the guard's box is modal, and the results are read straight
    // after the command with no wait in between.
    ModalAnswerer answerer;
    if (command == "relay click") QTest::mouseClick(guitest::relayBox(form, 5), Qt::LeftButton);
    if (command == "all on menu") guitest::find<QAction>(form, "Menu_Operate_AllOn")->trigger();
    if (command == "all on button") guitest::find<QToolButton>(form, "SpeedButtonAllOn")->click();
    if (command == "all off menu") guitest::find<QAction>(form, "Menu_Operate_AllOff")->trigger();
    if (command == "all off button") guitest::find<QToolButton>(form, "SpeedButtonAllOff")->click();
    if (command == "smart test menu")
        guitest::find<QAction>(form, "Menu_Operate_SmartTest")->trigger();
    if (command == "smart test button")
        guitest::find<QToolButton>(form, "SpeedButtonSmartTest")->click();
    if (command == "read inputs menu")
        guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    if (command == "read inputs F5") QTest::keyClick(&form, Qt::Key_F5);
    if (command == "auto read")
        guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    if (command == "parameter settings")
        guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    // Compares the whole list, so a second box fails as well as none. A mismatch also leaves the
    // test here, which keeps boxes[0] below from being read on an empty list.
    QCOMPARE(answerer.texts(), QStringList{"Please connect the slave device!"});
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(answerer.boxes[0].title, QCoreApplication::applicationName());
    // Dialogs are counted apart from message boxes: the parameter settings command must be refused
    // before its dialog opens.
    QCOMPARE(answerer.dialogsSeen, 0);
    QCOMPARE(logMessages(form), QStringList());
    // The click's tick stays; nothing else changed.
    for (int i = 0; i < 8; ++i) {
        // Index 4 is relay box 5, the one clicked above. The click inverts the tick before the
        // guard runs, and the refusal does not take it back.
        QCOMPARE(guitest::relayBox(form, i + 1)->isChecked(), command == "relay click" && i == 4);
        QVERIFY(guitest::relayBox(form, i + 1)->isEnabled());
        QVERIFY(!guitest::inputBox(form, i + 1)->isChecked());
    }
    // trigger() on a checkable action checks it before its handler runs, so a refused "auto read"
    // has to clear the mark again.
    QVERIFY(!guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->isChecked());
    QVERIFY(!guitest::find<QTimer>(form, "Timer1")->isActive());
}

// Unlike the guarded commands, sending without a link stays silent. A well-formed frame, text that
// is not hex and an empty text must all give the same result: no box, no log line, nothing
// received.
void MainWindow::sendWithoutLinkDoesNothing() {
    TForm1 form;
    form.show();
    ModalAnswerer answerer;
    for (const char* text : {"01 0F 00 00 00 08 01 FF BE D5", "zz", ""}) {
        guitest::find<QComboBox>(form, "ComboBoxSend")->setEditText(QString::fromLatin1(text));
        QTest::mouseClick(guitest::find<QPushButton>(form, "ButtonSend"), Qt::LeftButton);
    }
    // No box, not even one opened later from a queued call: the answerer looks every 5 ms.
    QTest::qWait(50);
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(logMessages(form), QStringList());
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), QString());
}

void MainWindow::logLineFormat() {
    TForm1 form;
    // Lines go to the end even with text selected and the caret at the start.
    guitest::find<logview::LogView>(form, "RichEditDebug")->selectAll();
    // One second of margin on both sides. With the first line logged at 12:00:05, the stamps
    // accepted below run from 12:00:04 to at least 12:00:06.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    form.AddLog(QStringLiteral("Successfully connected device!"));
    guitest::find<logview::LogView>(form, "RichEditDebug")->setSelection(3, 3);
    // An empty message still gets its own line with stamp and separator, which makes three lines
    // with the title.
    form.AddLog(QString());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList lines = guitest::find<logview::LogView>(form, "RichEditDebug")
                                  ->toPlainText()
                                  .split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("ZEMORA(ZM) Modbus RTU Test Program V1.0"));
    QVERIFY(lines[1].endsWith(QStringLiteral(" : Successfully connected device!")));
    QVERIFY(lines[2].endsWith(QStringLiteral(" : ")));

    // date, one space, time, " : ", message; both in the user's formats, the time with its
    // seconds and without any zone. The stamp is one of the seconds the test saw pass: the
    // date's own width changes from one of them to the next at midnight before the 10th.
    const QLocale locale = QLocale::system();
    // The first " : " ends the stamp. The colons inside a time such as 12:00:05 have no spaces
    // around them and do not match.
    const QString stamp = lines[1].left(lines[1].indexOf(QStringLiteral(" : ")));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removes the zone field, a run of "t", with the spaces around it: "HH:mm:ss t" becomes
    // "HH:mm:ss".
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    QStringList seen;
    for (QDateTime t = before; t <= after; t = t.addSecs(1))
        seen << locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(t.time(), timeFormat.trimmed());
    QVERIFY2(seen.contains(stamp), qPrintable(stamp + QStringLiteral(" not in ") + seen.join('|')));
    // The list above is built from the locale's own format and would match even if that had no
    // seconds, so the digits are checked separately.
    QVERIFY2(QRegularExpression(QStringLiteral("\\d{1,2}:\\d{2}:\\d{2}")).match(stamp).hasMatch(),
             qPrintable(stamp));
    const QString zone = QDateTime::currentDateTime().timeZoneAbbreviation();
    // contains() is true for an empty string, so a system without a zone abbreviation has to be
    // let through first.
    QVERIFY2(zone.isEmpty() || !stamp.contains(zone),
             qPrintable(stamp + QStringLiteral(" / ") + zone));
}

// Uses a box of its own, without the window. The click gives true and setTick(false) gives false;
// the repeated setTick(false) changes nothing and is not reported. After detaching, setTick(true)
// and the click still change the tick, but the list stays at two entries.
void MainWindow::detachableCheckBox() {
    kit::CheckBox box(QStringLiteral("Relay1"));
    box.resize(97, 17);
    box.show();
    QList<bool> ticksSeen;
    box.setOnClick([&](QObject* sender) {
        QCOMPARE(sender, &box);
        ticksSeen << box.isChecked();
    });
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 8));  // inverted before the handler
    box.setTick(false);                                         // code changes run it too
    box.setTick(false);                                         // no change, no run
    box.detachOnClick();
    box.setTick(true);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(ticksSeen, (QList<bool>{true, false}));
    QVERIFY(!box.isChecked());  // the detached click only inverted the tick
}

void MainWindow::exitClosesWindow() {
    // Menu, tool button and the window's own close() must end alike, each tried on a new window.
    for (int way = 0; way < 3; ++way) {
        TForm1 form;
        form.show();
        // The spy is connected before the window closes. The count is read without running the
        // event loop, so the signal must be emitted during the closing call itself, and once only.
        QSignalSpy closed(&form, &TForm1::closed);
        if (way == 0) guitest::find<QAction>(form, "Menu_File_Exit")->trigger();
        if (way == 1) guitest::find<QToolButton>(form, "SpeedButtonExit")->click();
        if (way == 2) form.close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form.isVisible());
        QCOMPARE(logMessages(form), QStringList());  // no link: nothing to close
    }
}

// Supplies main() with an application object and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindow)
#include "tst_main_window.moc"
