// Choosing a network gateway in the window: "Settings > Network Gateway..." takes its
// address, refuses a mistyped one with the accepted forms, and offers it in the port list
// beside the serial ports for as long as the window lives.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/gateway_form.h"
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

  private:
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

QTEST_MAIN(GatewayWindow)
#include "tst_gateway_window.moc"
