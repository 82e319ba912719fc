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

// Drives real TForm1 windows through their public widgets and compares what they show with literal
// expected values. Qt Test calls the private slots in order, initTestCase first, and a slot ending
// in _data supplies the rows for the slot it is named after. Each case that needs a window builds
// its own on the stack, so the cases share nothing but the runtime directory. No case opens a
// link, so an empty logMessages() list and an unchanged widget are what prove that a command did
// nothing.
class MainWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void stateAtStart();
    void layoutAndMenu();
    void guardRefusesEveryBoardCommand_data();
    void guardRefusesEveryBoardCommand();
    void sendWithoutLinkDoesNothing();
    void logLineFormat();
    void detachableCheckBox();
    void exitClosesWindow();

  private:
    // Held by the test object rather than by a case, so the directory outlives every form and
    // board built here.
    std::unique_ptr<guitest::PrivateRuntimeDir> runtime_;
};

// Qt Test runs this once before the first case, so the directory is in place before any board or
// form is constructed.
void MainWindow::initTestCase() { runtime_ = std::make_unique<guitest::PrivateRuntimeDir>(); }

void MainWindow::stateAtStart() {
    // A board that is running when the program starts is the port selected.
    vboard::VirtualBoard board(vboard::Config{"start", 1, 9600});
    // The board has to be up before the form is constructed: the port is compared below with no
    // refresh in between.
    QVERIFY(board.start());
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEMORA(ZM) Modbus RTU Test Program"));
    QCOMPARE(form.RichEditDebug->toPlainText(),
             QStringLiteral("ZEMORA(ZM) Modbus RTU Test Program V1.0"));
    QCOMPARE(form.ButtonOpenModbus->text(), QStringLiteral("Open"));
    QVERIFY(!form.modbusContext());
    QCOMPARE(form.ComboBoxPort->itemText(0), QStringLiteral("AUTO"));
    QCOMPARE(form.ComboBoxPort->currentText(), QString::fromStdString(board.portPath()));
    QCOMPARE(form.ComboBoxBaud->currentText(), QStringLiteral("9600"));
    // The whole list is compared at once, so a missing, extra or reordered rate fails too.
    QStringList bauds;
    for (int i = 0; i < form.ComboBoxBaud->count(); ++i) bauds << form.ComboBoxBaud->itemText(i);
    QCOMPARE(bauds, (QStringList{"9600", "14400", "19200", "28800", "38400", "57600", "115200"}));
    QVERIFY(!form.ComboBoxBaud->isEditable());
    QCOMPARE(form.EditSlave->text(), QStringLiteral("1"));
    QCOMPARE(form.EditSlave->maxLength(), 3);
    QCOMPARE(form.ComboBoxMode->currentText(), QStringLiteral("Normal Mode"));
    QCOMPARE(form.ComboBoxMode->count(), 3);
    QCOMPARE(form.ComboBoxMode->itemText(2), QStringLiteral("Quickly Disconnect Mode"));
    QCOMPARE(form.EditSwitchTime->text(), QStringLiteral("30"));
    QCOMPARE(form.EditSwitchTime->maxLength(), 3);
    // The edit field starts blank although the list already holds ready-made frames.
    QCOMPARE(form.ComboBoxSend->currentText(), QString());
    QVERIFY(form.ComboBoxSend->isEditable());
    // A whole Modbus RTU frame: slave 01, function 0F (write multiple coils), start 0000, count
    // 0008, one data byte FF, then the two CRC bytes. The next entry differs only in its data
    // byte, 00, and therefore in its CRC.
    QCOMPARE(form.ComboBoxSend->itemText(0), QStringLiteral("01 0F 00 00 00 08 01 FF BE D5"));
    QCOMPARE(form.ComboBoxSend->itemText(1), QStringLiteral("01 0F 00 00 00 08 01 00 FE 95"));
    QCOMPARE(form.EditRecv->text(), QString());
    QVERIFY(form.EditRecv->isReadOnly());
    for (int i = 0; i < 8; ++i) {
        QVERIFY(!form.RelayBoxes[i]->isChecked());
        QVERIFY(form.RelayBoxes[i]->isEnabled());
        QVERIFY(form.RelayBoxes[i]->hasOnClick());
        QCOMPARE(form.RelayBoxes[i]->text(), QStringLiteral("Relay%1").arg(i + 1));
        // Tags and captions count from 1 while the arrays count from 0: RelayBoxes[2] is "Relay3"
        // with tag 3.
        QCOMPARE(form.RelayBoxes[i]->tag(), i + 1);
        QVERIFY(!form.InputBoxes[i]->isChecked());
        QCOMPARE(form.InputBoxes[i]->text(), QStringLiteral("Optocoupler%1").arg(i + 1));
        QCOMPARE(form.InputBoxes[i]->tag(), i + 1);
        QVERIFY(!form.InputBoxes[i]->isEnabled());  // the group is disabled
    }
    QVERIFY(!form.GroupBoxOC->isEnabled());
    QVERIFY(form.Menu_Operate_Auto_Read_Input->isCheckable());
    QVERIFY(!form.Menu_Operate_Auto_Read_Input->isChecked());
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 1000);
    QVERIFY(!form.TimerMode->isActive());
    // The CRC window already exists at this point but stays hidden; the pointer is tested first so
    // that a null one fails the check instead of crashing it.
    QVERIFY(form.CrcForm() && !form.CrcForm()->isVisible());
}

void MainWindow::layoutAndMenu() {
    TForm1 form;
    form.show();
    // Sizes are settled only once the window is really on screen, so the geometry checks wait for
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Fixed size with a 1008 x 710 client area below the menu; no maximise button.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.centralWidget()->width(), 1008);
    QCOMPARE(form.height() - form.menuBar()->height(), 710);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.RichEditDebug->geometry(), QRect(0, 313, 1008, 378));
    QCOMPARE(form.RelayBoxes[2]->geometry(), QRect(281, 32, 97, 17));
    QCOMPARE(form.InputBoxes[7]->geometry(), QRect(864, 32, 97, 17));
    QCOMPARE(form.ButtonOpenModbus->geometry(), QRect(424, 14, 75, 25));
    QCOMPARE(form.StatusPanels[0]->width(), 280);
    QCOMPARE(form.StatusPanels[1]->width(), 100);
    QCOMPARE(form.StatusPanels[2]->width(), 50);
    QVERIFY(!form.StatusPanels[0]->text().isEmpty());

    // Every caption fits its control; the labels' colons are the full-width ones.
    for (QLabel* label : {form.LabelPort, form.LabelBaud, form.Label3, form.LabelMode,
                          form.LabelSwitchTime, form.Label1, form.Label2}) {
        QVERIFY2(label->text().endsWith(QStringLiteral("：")), qPrintable(label->text()));
        // The size hint follows the font in use, so another font can fail this check with the form
        // unchanged.
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    for (QWidget* box : form.RelayBoxes) QVERIFY(box->sizeHint().width() <= box->width());
    for (QWidget* box : form.InputBoxes) QVERIFY(box->sizeHint().width() <= box->width());

    const QList<QToolButton*> tools{form.SpeedButtonAllOn, form.SpeedButtonAllOff,
                                    form.SpeedButtonSmartTest, form.SpeedButtonExit,
                                    form.SpeedButtonAbout};
    QStringList hints;
    for (QToolButton* b : tools) {
        hints << b->toolTip();
        // Without a focus policy these buttons neither take the focus on a click nor stop Tab,
        // which is why they are missing from the tab order below.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(b->autoRaise());
    }
    QCOMPARE(hints, (QStringList{"Open All Relays", "Close All Relays", "Intelligence Test", "Exit",
                                 "About"}));
    QCOMPARE(form.ImageLogo->geometry(), QRect(751, 0, 240, 48));

    QStringList menus;
    for (QAction* a : form.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus,
             (QStringList{"File(&F)", "Operate(&O)", "Tools(&T)", "Settings(&S)", "Help(&H)"}));
    QCOMPARE(form.Menu_Operate_Read_Input->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(form.Menu_Operate_Auto_Read_Input->text(),
             QStringLiteral("Automatically Read Optocoupler Status"));

    // Tab walks the controls in their working order.
    QList<QWidget*> expected{form.ComboBoxPort, form.ComboBoxBaud, form.ButtonOpenModbus,
                             form.EditSlave,    form.ComboBoxMode, form.EditSwitchTime};
    for (QWidget* box : form.RelayBoxes) expected << box;
    // The read-only reply field is still a tab stop, and the send button comes before the box
    // holding the text to send.
    expected << form.EditRecv << form.ButtonSend << form.ComboBoxSend << form.RichEditDebug;
    // Focus is given only within an active window; without this wait focusWidget() could be null.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.ComboBoxPort->setFocus();
    QList<QWidget*> walked;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        // The focus may sit on a widget inside the combo box, such as its line edit, while the
        // expected list names the combo box itself. The log view below is treated the same way.
        if (focus && qobject_cast<QComboBox*>(focus->parentWidget())) focus = focus->parentWidget();
        if (focus && qobject_cast<kit::LogView*>(focus->parentWidget()))
            focus = focus->parentWidget();
        walked << focus;
        // The key goes to the widget that really has the focus, not to the parent recorded for it.
        // Recording comes before the key press, so the first entry is the port box and the last
        // Tab's target is not checked.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(walked, expected);
}

void MainWindow::guardRefusesEveryBoardCommand_data() {
    QTest::addColumn<QString>("command");
    // Each string is both the row's name in the report and the key that the test compares to pick
    // its action. A row with no matching branch there triggers nothing and fails for want of a
    // message.
    for (const char* c : {"relay click", "all on menu", "all on button", "all off menu",
                          "all off button", "smart test menu", "smart test button",
                          "read inputs menu", "read inputs F5", "auto read", "parameter settings"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void MainWindow::guardRefusesEveryBoardCommand() {
    QFETCH(QString, command);
    TForm1 form;
    form.show();
    // The F5 row sends its key to the window, and a shortcut fires only while its window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Has to exist before the command runs: a modal box spins its own event loop, so the call that
    // raised it would not return until something answered it.
    ModalAnswerer answerer;
    if (command == "relay click") QTest::mouseClick(form.RelayBoxes[4], Qt::LeftButton);
    if (command == "all on menu") form.Menu_Operate_AllOn->trigger();
    if (command == "all on button") form.SpeedButtonAllOn->click();
    if (command == "all off menu") form.Menu_Operate_AllOff->trigger();
    if (command == "all off button") form.SpeedButtonAllOff->click();
    if (command == "smart test menu") form.Menu_Operate_SmartTest->trigger();
    if (command == "smart test button") form.SpeedButtonSmartTest->click();
    if (command == "read inputs menu") form.Menu_Operate_Read_Input->trigger();
    if (command == "read inputs F5") QTest::keyClick(&form, Qt::Key_F5);
    if (command == "auto read") form.Menu_Operate_Auto_Read_Input->trigger();
    if (command == "parameter settings") form.Menu_Setting_Params->trigger();

    // Comparing the whole list shows that exactly one box appeared, not merely that this text was
    // among several.
    QCOMPARE(answerer.texts(), QStringList{"Please connect the slave device!"});
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(answerer.boxes[0].title, QCoreApplication::applicationName());
    QCOMPARE(answerer.dialogsSeen, 0);
    // The log does hold the program's title line at this point, as stateAtStart shows;
    // logMessages() leaves it out.
    QCOMPARE(logMessages(form), QStringList());
    // The click's tick stays; nothing else changed.
    for (int i = 0; i < 8; ++i) {
        // Index 4 is the box clicked above, Relay5; for the other commands every box must be
        // clear.
        QCOMPARE(form.RelayBoxes[i]->isChecked(), command == "relay click" && i == 4);
        QVERIFY(form.RelayBoxes[i]->isEnabled());
        QVERIFY(!form.InputBoxes[i]->isChecked());
    }
    // Triggering a checkable action flips its tick before the handler runs, so in the "auto read"
    // row the refusal has to take the tick back.
    QVERIFY(!form.Menu_Operate_Auto_Read_Input->isChecked());
    QVERIFY(!form.Timer1->isActive());
}

void MainWindow::sendWithoutLinkDoesNothing() {
    TForm1 form;
    form.show();
    ModalAnswerer answerer;
    // A valid frame, text that is not hexadecimal and an empty field are all ignored alike.
    for (const char* text : {"01 0F 00 00 00 08 01 FF BE D5", "zz", ""}) {
        form.ComboBoxSend->setEditText(QString::fromLatin1(text));
        QTest::mouseClick(form.ButtonSend, Qt::LeftButton);
    }
    // Gives anything queued or slightly delayed a chance to show up before its absence is checked.
    QTest::qWait(50);
    // Unlike the guarded board commands, sending without a link does not even ask the user to
    // connect.
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(logMessages(form), QStringList());
    QCOMPARE(form.EditRecv->text(), QString());
}

void MainWindow::logLineFormat() {
    TForm1 form;
    // Lines go to the end even with text selected and the caret at the start.
    form.RichEditDebug->selectAll();
    // The two times bracket the log calls with a second to spare. Their dates are used below, so a
    // run that crosses midnight may carry either day.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    form.AddLog(QStringLiteral("Successfully connected device!"));
    form.RichEditDebug->setSelection(3, 3);
    form.AddLog(QString());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList lines = form.RichEditDebug->toPlainText().split(QLatin1Char('\n'));
    // The title and one line for each AddLog call. Had the text replaced the selection, the title
    // would be gone; an empty message still gets its own stamped line.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("ZEMORA(ZM) Modbus RTU Test Program V1.0"));
    QVERIFY(lines[1].endsWith(QStringLiteral(" : Successfully connected device!")));
    QVERIFY(lines[2].endsWith(QStringLiteral(" : ")));

    // date, one space, time, " : ", message; both readable in the user's formats.
    const QLocale locale = QLocale::system();
    // The colons within the time have no spaces round them, so the first " : " ends the stamp:
    // "13:05:09 : text" is cut after "09".
    const QString stamp = lines[1].left(lines[1].indexOf(QStringLiteral(" : ")));
    const QString dateText = locale.toString(before.date(), QLocale::ShortFormat);
    QVERIFY2(stamp.startsWith(dateText + QLatin1Char(' ')) ||
                 stamp.startsWith(locale.toString(after.date(), QLocale::ShortFormat) + ' '),
             qPrintable(stamp));
    const QString timeText = stamp.mid(dateText.size() + 1);
    // Takes both 24-hour and 12-hour clocks, such as "13:05:09" and "1:05:09 PM"; the anchors
    // reject anything left over.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}( [AP]M)?$"))
                 .match(timeText)
                 .hasMatch(),
             qPrintable(timeText));
}

void MainWindow::detachableCheckBox() {
    kit::CheckBox box(QStringLiteral("Relay1"));
    box.resize(97, 17);
    box.show();
    QList<bool> ticksSeen;
    // The handler notes the tick as it stands at the moment of the call, so the list shows how
    // often it ran and what it saw. A wrong sender leaves the lambda early, and the missing entry
    // then fails the final comparison.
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
    // The first click sets the tick and records true, and setTick(false) records false. The
    // repeated setTick(false) and both changes after detaching add nothing.
    QCOMPARE(ticksSeen, (QList<bool>{true, false}));
    QVERIFY(!box.isChecked());  // the detached click only inverted the tick
}

void MainWindow::exitClosesWindow() {
    for (int way = 0; way < 3; ++way) {
        TForm1 form;
        form.show();
        // A spy records only what is emitted after it is made, so it comes before the window is
        // closed.
        QSignalSpy closed(&form, &TForm1::closed);
        if (way == 0) form.Menu_File_Exit->trigger();
        if (way == 1) form.SpeedButtonExit->click();
        if (way == 2) form.close();
        // One signal for each closing, whether it came from the menu, the tool button or the
        // window itself.
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form.isVisible());
        QCOMPARE(logMessages(form), QStringList());  // no link: nothing to close
    }
}

// Supplies a main() with the QApplication that widgets need. The .moc include has to stay because
// the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(MainWindow)
#include "tst_main_window.moc"
