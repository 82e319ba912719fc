// The raw frame console: typed hex bytes go to the board as they are, the reply's first
// eleven bytes come back, and a badly typed text sends and logs nothing.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/crc16.h"
#include "gui/kit/check_box.h"
#include "support/gui_test_support.h"

using guitest::LinkedRig;
using guitest::logMessages;
using guitest::ModalAnswerer;

namespace {

const char* const kAllOn = "01 0F 00 00 00 08 01 FF BE D5";
const char* const kAllOff = "01 0F 00 00 00 08 01 00 FE 95";

// Every byte the board took off the line, across frame boundaries: libmodbus puts its own
// CRC after the typed bytes, and the board may split the two.
QByteArray wireBytes(const vboard::VirtualBoard& board) {
    QByteArray all;
    for (const vboard::Frame& f : board.journal())
        for (std::uint8_t b : f.bytes) all.append(char(b));
    return all;
}

// What the library puts on the line for a raw request: the bytes and their CRC.
QByteArray framed(const QByteArray& bytes) {
    const std::uint16_t crc = core::Crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          std::uint16_t(bytes.size()));
    QByteArray frame = bytes;
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
    return frame;
}

void send(TForm1& form, const QString& text) {
    guitest::find<QComboBox>(form, "ComboBoxSend")->setEditText(text);
    guitest::find<QPushButton>(form, "ButtonSend")->click();
}

}  // namespace

class Console : public QObject {
    Q_OBJECT
  private slots:
    void requestGoesOutAsTyped_data();
    void requestGoesOutAsTyped();
    void replyShownAsElevenBytes();
    void countTheLibraryRefuses_data();
    void countTheLibraryRefuses();
    void badTextSendsNothing_data();
    void badTextSendsNothing();
    void noReply();
    void lateReplyIsNotTakenForTheNext();
    void nothingWithoutLink();
};

void Console::requestGoesOutAsTyped_data() {
    QTest::addColumn<int>("item");  // list item to pick, -1 to type `text`
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("first stored") << 0 << kAllOn << QByteArray::fromHex("010F00000008 01FF BED5");
    QTest::newRow("second stored") << 1 << kAllOff << QByteArray::fromHex("010F00000008 0100 FE95");
    QTest::newRow("lower case, odd spaces")
        << -1 << "010f00000008 01ff bed5" << QByteArray::fromHex("010F00000008 01FFBED5");
    QTest::newRow("spaces inside pairs") << -1 << "1 23 4" << QByteArray::fromHex("1234");
    QTest::newRow("last single ignored") << -1 << "01 0F 0" << QByteArray::fromHex("010F");
}

void Console::requestGoesOutAsTyped() {
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    if (item >= 0) {
        guitest::find<QComboBox>(form, "ComboBoxSend")->setCurrentIndex(item);
        guitest::find<QPushButton>(form, "ButtonSend")->click();
    } else {
        send(form, text);
    }
    QCOMPARE(guitest::find<QComboBox>(form, "ComboBoxSend")->currentText(), text);
    QTRY_COMPARE(wireBytes(rig.board).toHex(' '), framed(bytes).toHex(' '));
    const QStringList log = logMessages(form);
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[1], QStringLiteral("Query Message => ") + text);
    QVERIFY(log[2].startsWith(QStringLiteral("Response Message <= ")));
    QVERIFY(answerer.boxes.isEmpty());
}

void Console::replyShownAsElevenBytes() {
    LinkedRig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;

    // Short reply, padded with zeros. The board switched every relay, but the console
    // gives the bytes no meaning: the relay boxes stay as they were.
    guitest::find<QComboBox>(form, "ComboBoxSend")->setCurrentIndex(0);
    guitest::find<QPushButton>(form, "ButtonSend")->click();
    const QString writeReply = QStringLiteral("01 0F 00 00 00 08 54 0D 00 00 00 ");
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), writeReply);
    QCOMPARE(logMessages(form).last(), QStringLiteral("Response Message <= ") + writeReply);
    for (int n = 1; n <= 8; ++n) QVERIFY(rig.board.relay(n));
    for (const kit::CheckBox* box : guitest::relayBoxes(form)) QVERIFY(!box->tick());

    // The library's CRC after the typed one reaches the board as a frame of its own once
    // the line has been quiet; a request sent before that would be glued to it.
    QTRY_COMPARE(rig.board.journal().size(), std::size_t(2));

    // Long reply (eight registers, 21 bytes), cut after its eleventh byte.
    send(form, QStringLiteral("01 03 00 00 00 08"));
    QByteArray expected = QByteArray::fromHex("010310");
    for (int reg = 0; reg < 4; ++reg) {
        const std::uint16_t value = rig.board.holdingRegister(reg);
        expected += char(value >> 8);
        expected += char(value & 0xFF);
    }
    const QString readReply = QString::fromLatin1(expected.toHex(' ').toUpper()) + ' ';
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), readReply);
    QCOMPARE(logMessages(form).last(), QStringLiteral("Response Message <= ") + readReply);
}

void Console::countTheLibraryRefuses_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty, 0 bytes") << "";
    QTest::newRow("spaces, 0 bytes") << "   ";
    QTest::newRow("one character, 0 bytes") << "0";
    QTest::newRow("one byte") << "01";
}

void Console::countTheLibraryRefuses() {
    QFETCH(QString, text);
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    guitest::find<QLineEdit>(form, "EditRecv")->setText(QStringLiteral("earlier reply"));
    send(form, text);
    QCOMPARE(logMessages(form),
             (QStringList{"Successfully connected device!", "modbus_send_raw_request",
                          "Query Message => " + text, "Response Message <= "}));
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), QString());
    QTest::qWait(100);  // longer than the board's end-of-frame gap
    QVERIFY(rig.board.journal().empty());
    QVERIFY(answerer.boxes.isEmpty());
}

void Console::badTextSendsNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("0x prefixes") << "0x01 0x0F"
                                 << "'0x0x' is not a valid integer value.";
    QTest::newRow("comma") << "01,0F"
                           << "'0x,0' is not a valid integer value.";
    QTest::newRow("tab") << "01\t0F"
                         << "'0x\t0' is not a valid integer value.";
    QTest::newRow("bad last pair") << "01 0F 00 0G"
                                   << "'0x0G' is not a valid integer value.";
}

void Console::badTextSendsNothing() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    LinkedRig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1& form = *rig.form;
    guitest::find<QLineEdit>(form, "EditRecv")->setText(QStringLiteral("earlier reply"));
    send(form, text);
    QCOMPARE(answerer.texts(), QStringList{message});
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), QStringLiteral("earlier reply"));
    QCOMPARE(logMessages(form), QStringList{"Successfully connected device!"});
    QTest::qWait(100);  // longer than the board's end-of-frame gap
    QVERIFY(rig.board.journal().empty());
}

void Console::noReply() {
    LinkedRig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    guitest::find<QLineEdit>(form, "EditRecv")->setText(QStringLiteral("earlier reply"));
    rig.board.setFault(vboard::Fault::Silent);
    guitest::find<QComboBox>(form, "ComboBoxSend")->setCurrentIndex(0);
    guitest::find<QPushButton>(form, "ButtonSend")->click();
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), QString());
    QCOMPARE(logMessages(form),
             (QStringList{"Successfully connected device!",
                          QStringLiteral("Query Message => ") + kAllOn, "Response Message <= "}));
    QVERIFY(!rig.board.journal().empty());
}

void Console::lateReplyIsNotTakenForTheNext() {
    LinkedRig rig;
    QVERIFY(rig.start());
    TForm1& form = *rig.form;
    // Answered after the library has given up waiting: the reply lands in the line's buffer.
    rig.board.setFault(vboard::Fault::Late, 800);
    send(form, QStringLiteral("01 03 00 00 00 01"));
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(guitest::replied(rig.board.journal().back()),
                             800 + testsupport::kLongPastDueMs);

    rig.board.setFault(vboard::Fault::None);
    guitest::find<QComboBox>(form, "ComboBoxSend")->setCurrentIndex(0);
    guitest::find<QPushButton>(form, "ButtonSend")->click();
    QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(),
             QStringLiteral("01 0F 00 00 00 08 54 0D 00 00 00 "));
}

void Console::nothingWithoutLink() {
    guitest::PrivateRuntimeDir runtime;
    TForm1 form;
    ModalAnswerer answerer;
    guitest::find<QLineEdit>(form, "EditRecv")->setText(QStringLiteral("earlier reply"));
    for (const QString& text : {QString::fromLatin1(kAllOn), QStringLiteral("0x01"), QString()}) {
        send(form, text);
        QCOMPARE(guitest::find<QLineEdit>(form, "EditRecv")->text(),
                 QStringLiteral("earlier reply"));
    }
    QCOMPARE(logMessages(form), QStringList());
    QVERIFY(answerer.boxes.isEmpty());
}

QTEST_MAIN(Console)
#include "tst_console.moc"
