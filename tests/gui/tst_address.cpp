// Reading and changing the board's slave address through address 0, and what the link
// and the main window's address field hold afterwards.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include "gui/setting_form.h"
#include "support/gui_test_support.h"

using guitest::journalHex;
using guitest::LinkedRig;
using guitest::logMessages;
using guitest::ModalAnswerer;

namespace {

// The address read as the board gets it: slave 0, function 03, one register from register 0, then
// the CRC with its low byte first. The tests compare it as text, so the capitals and the single
// spaces count.
const QString kReadRequest = QStringLiteral("00 03 00 00 00 01 85 DB");
// The request that a probe sends while the link is at address 1: its first byte is the slave, so a
// link left at 0 or moved elsewhere would not match. Function 02 asks for eight inputs from input
// 0.
const QString kInputsRequest = QStringLiteral("01 02 00 00 00 08 79 CC");

// What the dialog showed.
struct DialogSeen {
    // The field's text before anything is typed: the address that was read, or "-1" after a failed
    // read. It stays null if no settings dialog came up.
    QString address;
};

// Answers the settings dialog: notes what it shows, then types `text` and saves, or
// closes it when `text` is null. `beforeAnswer` runs just before the button is clicked.
void answerDialog(ModalAnswerer& answerer, DialogSeen& seen, const QString& text,
                  std::function<void()> beforeAnswer = {}) {
    // The handler runs while the menu command is still waiting in the dialog, so it must be set
    // before the command is triggered. `seen` is held by reference and must outlive that command;
    // `text` and `beforeAnswer` are copied. A failed check in here leaves only the handler, not
    // the test.
    answerer.onDialog = [&seen, text, beforeAnswer](QDialog* dialog) {
        auto* settings = qobject_cast<TSettingForm*>(dialog);
        QVERIFY(settings);
        seen.address = guitest::find<QLineEdit>(*settings, "EditSlave")->text();
        if (beforeAnswer) beforeAnswer();
        // Null and empty differ here: QString() closes the dialog, while "" is typed into the
        // field and saved, as the "empty" row of refusedNewAddress needs.
        if (text.isNull()) {
            guitest::find<QPushButton>(*settings, "ButtonClose")->click();
        } else {
            guitest::find<QLineEdit>(*settings, "EditSlave")->setText(text);
            guitest::find<QPushButton>(*settings, "ButtonSave")->click();
        }
    };
}

}  // namespace

// Most tests link a form to a virtual board, set the answer to the dialog, trigger the settings
// command and then compare four things: the frames the board took, its address, the form's field
// and the log. The command returns only once the dialog has been answered, so the checks after it
// see the finished exchange. Where the link's own address matters, a further command is sent and
// the slave in its frame is looked at.
class Address : public QObject {
    Q_OBJECT
  private slots:
    void saveWritesThroughAddressZero_data();
    void saveWritesThroughAddressZero();
    void closeWritesNothing();
    void refusedNewAddress_data();
    void refusedNewAddress();
    void silentBoard();
    void failedWrite();
    void lateReplyIsNotTakenForTheNext();
    void linkFollowsTheEditedField();
    void fieldWithoutAnAddress_data();
    void fieldWithoutAnAddress();
    void dialogEndsOnlyByItsButtons_data();
    void dialogEndsOnlyByItsButtons();
    void noLink();
};

// The typed text and the resulting address are separate columns because the field is rewritten in
// decimal: "$0A" is saved as 10 and shown as "10".
void Address::saveWritesThroughAddressZero_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("address");
    QTest::newRow("new address") << "5" << 5;
    QTest::newRow("unchanged, still written") << "1" << 1;
    QTest::newRow("hex, field shows decimal") << "$0A" << 10;
}

void Address::saveWritesThroughAddressZero() {
    QFETCH(QString, typed);
    QFETCH(int, address);
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    DialogSeen seen;
    answerDialog(answerer, seen, typed);
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    QCOMPARE(answerer.dialogsSeen, 1);
    QCOMPARE(seen.address, QStringLiteral("1"));
    const std::vector<vboard::Frame> frames = rig.board.journal();
    // Exactly the read and the write, also when the address stays 1: saving an unchanged address
    // is not skipped.
    QCOMPARE(frames.size(), std::size_t(2));
    QCOMPARE(guitest::hex(frames[0].bytes), kReadRequest);
    // The write goes to slave 0 as well and carries a single value for register 0, the new
    // address; for "$0A" that is {10}.
    QCOMPARE(frames[1].slave, 0);
    QCOMPARE(frames[1].function, 0x10);
    QCOMPARE(frames[1].address, 0);
    QCOMPARE(frames[1].values, std::vector<std::uint16_t>{std::uint16_t(address)});
    QCOMPARE(rig.board.address(), address);
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->text(), QString::number(address));
    QCOMPARE(logMessages(form), QStringList{"Successfully connected device!"});
    // The form must not keep the dialog as a child once it has ended, or each use of the command
    // would leave one more behind.
    QVERIFY(form.findChildren<TSettingForm*>().isEmpty());

    // The next command reaches the board at its new address.
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    // Two frames came from the dialog, so this command's is the third.
    QCOMPARE(rig.board.journal().size(), std::size_t(3));
    QCOMPARE(rig.board.journal().back().slave, address);
    // The first 14 characters are just the label; what follows depends on the state of the input.
    // An entry of this kind shows that the board answered at its new address.
    QCOMPARE(logMessages(form).last().left(14), QStringLiteral("Optocoupler[1]"));
    QVERIFY(answerer.boxes.isEmpty());
}

void Address::closeWritesNothing() {
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    DialogSeen seen;
    answerDialog(answerer, seen, QString());
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    QCOMPARE(seen.address, QStringLiteral("1"));
    // A write sent by mistake would be in the journal only after that gap, so comparing at once
    // could miss it.
    QTest::qWait(100);  // longer than the board's end-of-frame gap
    QCOMPARE(journalHex(rig.board), QStringList{kReadRequest});
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->text(), QStringLiteral("1"));
    QCOMPARE(logMessages(form), QStringList{"Successfully connected device!"});
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(form.findChildren<TSettingForm*>().isEmpty());
    // This check sends a request of its own, so it has to come after the journal has been
    // compared.
    QCOMPARE(guitest::slaveOfNextRequest(form, rig.board), 1);
}

// There are two kinds of refusal: text that is no integer, and an integer that is no slave
// address. "-1" parses as an integer and so gets the second message, while "-" alone gets the
// first.
void Address::refusedNewAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "'' is not a valid integer value.";
    QTest::newRow("letters") << "ab"
                             << "'ab' is not a valid integer value.";
    QTest::newRow("lone minus") << "-"
                                << "'-' is not a valid integer value.";
    QTest::newRow("above 247") << "300"
                               << "'300' is not a valid slave address.";
    QTest::newRow("negative") << "-1"
                              << "'-1' is not a valid slave address.";
}

void Address::refusedNewAddress() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    DialogSeen seen;
    answerDialog(answerer, seen, typed);
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    QCOMPARE(answerer.texts(), QStringList{message});
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QTest::qWait(100);  // longer than the board's end-of-frame gap
    // Only the read went out: the typed text is refused before anything is written, so the board,
    // the field and the link all stay at 1.
    QCOMPARE(journalHex(rig.board), QStringList{kReadRequest});
    QCOMPARE(rig.board.address(), 1);
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->text(), QStringLiteral("1"));
    QCOMPARE(logMessages(form), QStringList{"Successfully connected device!"});
    QVERIFY(form.findChildren<TSettingForm*>().isEmpty());
    QCOMPARE(guitest::slaveOfNextRequest(form, rig.board), 1);
}

void Address::silentBoard() {
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    rig.board.setFault(vboard::Fault::Silent);
    DialogSeen seen;
    // A command given while the dialog shows (automatic reading ticks on) goes to the
    // board's address, not to address 0: the failed read has left it.
    int slaveWhileShown = -1;
    answerDialog(answerer, seen, QString(),
                 [&] { slaveWhileShown = guitest::slaveOfNextRequest(form, rig.board); });
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    // The dialog still opens after the failed read and shows -1 in place of an address.
    QCOMPARE(seen.address, QStringLiteral("-1"));
    QCOMPARE(slaveWhileShown, 1);
    // A silent board still records what it receives. The second frame is the probe sent from
    // inside the dialog, and it already carries slave 1.
    QCOMPARE(journalHex(rig.board), (QStringList{kReadRequest, kInputsRequest}));
    // The last entry belongs to the probe, which the silent board leaves unanswered too; closing
    // the dialog adds none.
    QCOMPARE(logMessages(form),
             (QStringList{"Successfully connected device!", "Failed to read device ID!",
                          "Call Modbus 0x02 function failed!"}));
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(form.findChildren<TSettingForm*>().isEmpty());
}

void Address::failedWrite() {
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    DialogSeen seen;
    // The board stops answering between the read and the write.
    answerDialog(answerer, seen, QStringLiteral("5"),
                 [&rig] { rig.board.setFault(vboard::Fault::Silent); });
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    // The write did reach the board, as the second frame, but under this fault the board keeps its
    // old address.
    QCOMPARE(rig.board.journal().size(), std::size_t(2));
    QCOMPARE(rig.board.address(), 1);
    QCOMPARE(logMessages(form),
             (QStringList{"Successfully connected device!", "Failed to write device ID!"}));
    // The write may have been taken with only its answer lost: the program goes on with
    // the address it asked for.
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->text(), QStringLiteral("5"));
    QVERIFY(answerer.boxes.isEmpty());
    // The link moves to 5 together with the field, although this board is still at 1.
    QCOMPARE(guitest::slaveOfNextRequest(form, rig.board), 5);
}

void Address::lateReplyIsNotTakenForTheNext() {
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    DialogSeen seen;
    // Answered after the library has given up waiting: the reply lands in the line's buffer.
    rig.board.setFault(vboard::Fault::Late, 800);
    answerDialog(answerer, seen, QString());
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();
    QCOMPARE(seen.address, QStringLiteral("-1"));
    // The second round must not start before the late reply has been sent, or there would be no
    // stale bytes for it to meet.
    QTRY_VERIFY_WITH_TIMEOUT(guitest::replied(rig.board.journal().back()),
                             800 + testsupport::kLongPastDueMs);

    rig.board.setFault(vboard::Fault::None);
    answerDialog(answerer, seen, QStringLiteral("5"));
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();
    // Both reads have the same answer, so "1" alone cannot tell a stale reply from a fresh one.
    // The write that follows and the log below, with one failed read and no failed write, complete
    // the check.
    QCOMPARE(seen.address, QStringLiteral("1"));
    QCOMPARE(rig.board.address(), 5);
    QCOMPARE(logMessages(form),
             (QStringList{"Successfully connected device!", "Failed to read device ID!"}));
}

void Address::linkFollowsTheEditedField() {
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    // Only the field changes here; the board stays at 1. The link takes over the 7 when the
    // settings command runs.
    guitest::find<QLineEdit>(form, "EditSlave")->setText(QStringLiteral("7"));
    DialogSeen seen;
    // Already while the dialog shows, the link is at the field's address.
    int slaveWhileShown = -1;
    answerDialog(answerer, seen, QString(),
                 [&] { slaveWhileShown = guitest::slaveOfNextRequest(form, rig.board); });
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    QCOMPARE(rig.board.journal().size(), std::size_t(2));  // the address read, then F5's
    QCOMPARE(journalHex(rig.board).value(0), kReadRequest);
    // The dialog shows what the board reported through address 0, not the 7 in the form's field.
    QCOMPARE(seen.address, QStringLiteral("1"));
    QCOMPARE(slaveWhileShown, 7);
    // Closing the dialog leaves the link at 7. This sends a third frame, so the journal's size is
    // checked before it.
    QCOMPARE(guitest::slaveOfNextRequest(form, rig.board), 7);
}

// Text that is no integer gives a message box and no dialog; 300 is an integer, so it gives the
// dialog and no box.
void Address::fieldWithoutAnAddress_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("letters") << "abc" << QStringList{"'abc' is not a valid integer value."} << 0;
    QTest::newRow("empty") << "" << QStringList{"'' is not a valid integer value."} << 0;
    // An integer that the library refuses: the dialog still opens, on the old address.
    QTest::newRow("above 247") << "300" << QStringList() << 1;
}

void Address::fieldWithoutAnAddress() {
    QFETCH(QString, field);
    QFETCH(QStringList, boxes);
    QFETCH(int, dialogs);
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    guitest::find<QLineEdit>(form, "EditSlave")->setText(field);
    DialogSeen seen;
    answerDialog(answerer, seen, QString());
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();

    QCOMPARE(answerer.texts(), boxes);
    QCOMPARE(answerer.dialogsSeen, dialogs);
    // The read goes out in all three rows, even where the field's text then stops the command
    // before the dialog.
    QCOMPARE(journalHex(rig.board), QStringList{kReadRequest});
    QCOMPARE(guitest::find<QLineEdit>(form, "EditSlave")->text(), field);
    QVERIFY(form.findChildren<TSettingForm*>().isEmpty());
    // Back where it was before the command, never left at 0.
    QCOMPARE(guitest::slaveOfNextRequest(form, rig.board), 1);
}

void Address::dialogEndsOnlyByItsButtons_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("Save") << "save" << int(TSettingForm::kSave);
    QTest::newRow("Close") << "close" << int(TSettingForm::kClose);
    QTest::newRow("title bar") << "title bar" << int(TSettingForm::kClose);
}

void Address::dialogEndsOnlyByItsButtons() {
    QFETCH(QString, how);
    QFETCH(int, result);
    TSettingForm dialog(nullptr);
    // exec() blocks until the dialog ends, so the keys and clicks are queued beforehand and run
    // inside its event loop.
    QTimer::singleShot(0, &dialog, [&dialog, how] {
        // Enter and Esc in the field are typing, not answers.
        QTest::keyClick(guitest::find<QLineEdit>(dialog, "EditSlave"), Qt::Key_Escape);
        QTest::keyClick(guitest::find<QLineEdit>(dialog, "EditSlave"), Qt::Key_Return);
        // If a key did end the dialog, no button is pressed, and exec() hands that key's result to
        // the comparison below.
        if (!dialog.isVisible()) return;
        if (how == "save") guitest::find<QPushButton>(dialog, "ButtonSave")->click();
        if (how == "close") guitest::find<QPushButton>(dialog, "ButtonClose")->click();
        if (how == "title bar") dialog.close();
    });
    QCOMPARE(dialog.exec(), result);
}

void Address::noLink() {
    // Declared before the form so that it is destroyed after it.
    guitest::PrivateRuntimeDir runtime;
    TForm1 form;
    ModalAnswerer answerer;
    guitest::find<QAction>(form, "Menu_Setting_Params")->trigger();
    QCOMPARE(answerer.texts(), QStringList{"Please connect the slave device!"});
    // The message box is the only modal window: the command stops before it creates the dialog,
    // and the log stays empty.
    QCOMPARE(answerer.modalCount, 1);
    QCOMPARE(answerer.dialogsSeen, 0);
    QVERIFY(form.findChildren<TSettingForm*>().isEmpty());
    QCOMPARE(logMessages(form), QStringList());
}

// The forms are widgets, so the tests need the full QApplication that this macro sets up.
QTEST_MAIN(Address)
#include "tst_address.moc"
