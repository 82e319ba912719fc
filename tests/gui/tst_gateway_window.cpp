// Choosing a network gateway in the window: "Settings > Network Gateway..." takes its
// address, refuses a mistyped one with the accepted forms, and offers it in the port list
// beside the serial ports for as long as the window lives.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/gateway_form.h"
#include "gui/setting_form.h"
#include "support/board_rig.h"
#include "support/gui_test_support.h"

using guitest::logMessages;
using guitest::ModalAnswerer;

class GatewayWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { runtime_ = std::make_unique<guitest::PrivateRuntimeDir>(); }
    void enteringAGateway_data();
    void enteringAGateway();
    void mistypedAddressIsRefusedWithTheForms();
    void gatewayStaysInTheListWhenItIsRead();
    void everyCommandThroughAGateway_data();
    void everyCommandThroughAGateway();
    void refusedGatewayIsNamedInTheLog();

  private:
    struct Session {
        QStringList log;
        QStringList wire;
    };
    // Opens the selected port and gives every command of the window once, then closes.
    void runSession(TForm1& form, vboard::VirtualBoard& board, Session* session);
    // Gives `typed` to the gateway dialog and presses "Add" (then "Cancel" if it stayed).
    void enter(TForm1& form, const QStringList& typed, QStringList* hints = nullptr);
    std::unique_ptr<guitest::PrivateRuntimeDir> runtime_;
};

void GatewayWindow::enter(TForm1& form, const QStringList& typed, QStringList* hints) {
    ModalAnswerer answerer;
    answerer.onDialog = [&](QDialog* dialog) {
        auto* gateway = qobject_cast<GatewayForm*>(dialog);
        QVERIFY(gateway);
        for (const QString& text : typed) {
            auto* edit = guitest::find<QLineEdit>(*gateway, "EditAddress");
            edit->clear();
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
            if (hints) *hints << guitest::find<QLabel>(*gateway, "LabelHint")->text();
        }
        if (gateway->isVisible()) guitest::find<QPushButton>(*gateway, "ButtonCancel")->click();
    };
    guitest::find<QAction>(form, "Menu_Setting_Gateway")->trigger();
    QTRY_VERIFY(answerer.dialogsSeen == 1);
    QVERIFY(answerer.boxes.isEmpty());
}

void GatewayWindow::enteringAGateway_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("device");
    QTest::newRow("Modbus TCP, its port by default") << "tcp://127.0.0.1"
                                                     << "TCP 127.0.0.1:502"
                                                     << "tcp://127.0.0.1:502";
    QTest::newRow("RTU over TCP") << "rtu+tcp://127.0.0.1:4001"
                                  << "RTU/TCP 127.0.0.1:4001"
                                  << "rtu+tcp://127.0.0.1:4001";
    QTest::newRow("IPv6 in brackets, spaces around") << "  tcp://[::1]:1502 "
                                                     << "TCP [::1]:1502"
                                                     << "tcp://[::1]:1502";
}

void GatewayWindow::enteringAGateway() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, device);
    TForm1 form;
    auto* ports = guitest::find<PortComboBox>(form, "ComboBoxPort");
    const int before = ports->count();
    enter(form, {typed});
    QCOMPARE(ports->count(), before + 1);
    QCOMPARE(ports->currentText(), shown);
    QCOMPARE(ports->currentDevice(), device);
    // The same gateway again is chosen, not listed twice; a serial port keeps its own text.
    ports->setCurrentIndex(0);
    enter(form, {typed});
    QCOMPARE(ports->count(), before + 1);
    QCOMPARE(ports->currentText(), shown);
    ports->setCurrentIndex(0);
    QCOMPARE(ports->currentDevice(), ports->currentText());
    QVERIFY(logMessages(form).isEmpty());
}

void GatewayWindow::mistypedAddressIsRefusedWithTheForms() {
    TForm1 form;
    auto* ports = guitest::find<PortComboBox>(form, "ComboBoxPort");
    const int before = ports->count();
    QStringList hints;
    enter(form, {"tcp://", "rtu+tcp://10.0.0.7", "tcp://[::1", "tcp://127.0.0.1:99999"}, &hints);
    QCOMPARE(ports->count(), before);
    QCOMPARE(hints.size(), 4);
    for (const QString& hint : hints) {
        QVERIFY2(hint.contains(QStringLiteral("is not a gateway address")), qPrintable(hint));
        QVERIFY2(hint.contains(QStringLiteral("rtu+tcp://HOST:PORT")), qPrintable(hint));
    }
}

void GatewayWindow::gatewayStaysInTheListWhenItIsRead() {
    TForm1 form;
    auto* ports = guitest::find<PortComboBox>(form, "ComboBoxPort");
    enter(form, {"tcp://127.0.0.1:1502"});
    // A board started now appears in the list read again; the gateway stays, still chosen.
    vboard::VirtualBoard board(vboard::Config{"gateway-list", 1, 9600});
    QVERIFY(board.start());
    ports->refresh();
    QVERIFY(ports->findText(QString::fromStdString(board.portPath())) >= 0);
    QCOMPARE(ports->currentText(), QStringLiteral("TCP 127.0.0.1:1502"));
    QCOMPARE(ports->itemText(ports->count() - 1), QStringLiteral("TCP 127.0.0.1:1502"));
}

void GatewayWindow::runSession(TForm1& form, vboard::VirtualBoard& board, Session* session) {
    using guitest::WindowCommand;
    ModalAnswerer answerer;
    QString addressShown;
    answerer.onDialog = [&](QDialog* dialog) {
        auto* settings = qobject_cast<TSettingForm*>(dialog);
        addressShown = guitest::find<QLineEdit>(*settings, "EditSlave")->text();
        // Writes the address the board has: address 0 reaches it, and nothing moves.
        guitest::find<QPushButton>(*settings, "ButtonSave")->click();
    };
    board.setInput(2, true);
    guitest::give(form, WindowCommand::Open);
    for (WindowCommand command :
         {WindowCommand::RelayNormal, WindowCommand::RelayNormal, WindowCommand::AllOn,
          WindowCommand::AllOff, WindowCommand::ReadInputs, WindowCommand::AutoReadTick,
          WindowCommand::ConsoleSend, WindowCommand::AddressSave, WindowCommand::SmartTest,
          WindowCommand::RelayQuickDisconnect})
        guitest::give(form, command);
    // The timed switch's end: the box follows the relay back.
    QTRY_VERIFY_WITH_TIMEOUT(guitest::relayBox(form, 3)->tick(), 10000);
    guitest::give(form, WindowCommand::Open);
    *session = {logMessages(form), guitest::journalHex(board)};
    session->log << "address shown: " + addressShown;
    if (!answerer.boxes.isEmpty()) session->log << "box: " + answerer.texts().join('|');
}

void GatewayWindow::everyCommandThroughAGateway_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("modbusTcp");
    QTest::newRow("Modbus TCP on 127.0.0.1") << "tcp"
                                             << "127.0.0.1" << true;
    QTest::newRow("RTU over TCP on ::1") << "rtu+tcp"
                                         << "::1" << false;
}

void GatewayWindow::everyCommandThroughAGateway() {
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(bool, modbusTcp);
    using vboard::Transport;
    vboard::Config config{"gateway-session", 1, 9600};
    const vboard::ListenAddress listen{host.toStdString(), 0};
    (modbusTcp ? config.tcp : config.rtuTcp) = listen;
    vboard::VirtualBoard board(config);
    std::string error;
    QVERIFY2(board.start(&error), error.c_str());
    const Transport transport = modbusTcp ? Transport::ModbusTcp : Transport::RtuOverTcp;

    // The same commands over the board's own serial line, as the yardstick.
    Session serial;
    {
        TForm1 form;
        guitest::find<PortComboBox>(form, "ComboBoxPort")->refresh();
        auto* ports = guitest::find<PortComboBox>(form, "ComboBoxPort");
        ports->setCurrentIndex(ports->findText(QString::fromStdString(board.portPath())));
        runSession(form, board, &serial);
    }
    board.clearJournal();
    TForm1 form;
    const QString bracketed = host.contains(':') ? "[" + host + "]" : host;
    enter(form,
          {QStringLiteral("%1://%2:%3").arg(scheme, bracketed).arg(board.boundPort(transport))});
    Session gateway;
    runSession(form, board, &gateway);
    QCOMPARE(gateway.log, serial.log);
    QCOMPARE(gateway.wire, serial.wire);
    QVERIFY(serial.log.contains(QStringLiteral("Successfully connected device!")));
    QVERIFY(serial.log.contains(QStringLiteral("address shown: 1")));
    // One request at a time: never a second before the first was answered.
    QCOMPARE(board.inFlight().mostOnBoard, 1);
    QCOMPARE(board.inFlight().overlaps, 0L);
}

void GatewayWindow::refusedGatewayIsNamedInTheLog() {
    // A port on loopback that nothing listens on: bound, then closed again.
    int port = 0;
    {
        vboard::Config config{"refused", 1, 9600};
        config.tcp = vboard::ListenAddress{"127.0.0.1", 0};
        vboard::VirtualBoard board(config);
        QVERIFY(board.start());
        port = board.boundPort(vboard::Transport::ModbusTcp);
    }
    TForm1 form;
    enter(form, {QStringLiteral("tcp://127.0.0.1:%1").arg(port)});
    ModalAnswerer answerer;
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QCOMPARE(guitest::find<QPushButton>(form, "ButtonOpenModbus")->text(), QStringLiteral("Open"));
    QCOMPARE(logMessages(form),
             (QStringList{"Failed to connect device!",
                          QStringLiteral("TCP 127.0.0.1:%1: Connection refused").arg(port)}));
    QVERIFY(answerer.boxes.isEmpty());
}

QTEST_MAIN(GatewayWindow)
#include "tst_gateway_window.moc"
