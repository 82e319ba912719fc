// The program's own window as the master behind the line monitor: the window lists the
// monitor's port, its commands reach the board unchanged, and the monitor shows them.
#include <QProcess>
#include <QtTest>

#include "../support/gui_test_support.h"
#include "../support/run_program.h"
#include "gui/kit/check_box.h"

using guitest::journalHex;
using guitest::logMessages;
using guitest::ModalAnswerer;

// Clicks in the form travel through a separately started monitor process to a virtual board, and
// each result is checked at both ends: the board's journal or the form's log, then the monitor's
// printed text. Start order matters: the monitor needs the board's port path, and the form needs
// the port the monitor offers.
class MonitorWindowTest : public QObject {
    Q_OBJECT

    guitest::PrivateRuntimeDir runtime;

  private slots:
    // Reading the process's output drains it, so output() appends each piece to printed and
    // returns the whole; retried checks can then match text that arrived in several reads.
    void windowThroughTheMonitor() {
        vboard::VirtualBoard board(vboard::Config{"board", 1, 9600});
        std::string error;
        QVERIFY2(board.start(&error), error.c_str());
        QProcess monitor;
        QString printed;
        const auto output = [&] {
            return printed += QString::fromUtf8(monitor.readAllStandardOutput());
        };
        monitor.start(MONITOR_EXE,
                      {"--device", QString::fromStdString(board.portPath()), "--name", "monitor"});
        // A started process may not have its port ready yet, so the link is opened only after the
        // monitor has announced it.
        QVERIFY(monitor.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(output().contains("masters connect to"), 10000);

        ModalAnswerer answerer;
        TForm1 form;
        const QString port =
            QString::fromStdString(vboard::VirtualBoard::portDirectory()) + "/monitor";
        guitest::openLink(form, port);
        QVERIFY(guitest::linkOpen(form));

        QTest::mouseClick(guitest::relayBox(form, 3), Qt::LeftButton);
        // Coils count from zero, so relay 3 is address 00 02; FF 00 means on, and 2D FA is the
        // CRC, low byte first.
        QCOMPARE(journalHex(board), QStringList{"01 05 00 02 FF 00 2D FA"});
        QVERIFY(board.relay(3));
        // A coil write is answered by an echo, hence the same bytes twice. The dot does not match
        // a newline here, so the reply must be on the very next line.
        QTRY_VERIFY2(
            output().contains(QRegularExpression(
                R"(master -> board  01 05 00 02 FF 00 2D FA  CRC ok +slave 1: write coil 2 = ON \(relay 3\)\n)"
                R"(.*board -> master  01 05 00 02 FF 00 2D FA  CRC ok +\d+\.\d ms +slave 1: reply: done, coil 2 = ON\n)")),
            qPrintable(printed));

        // A silent board: the window logs its failure, the monitor the missing reply.
        board.setFault(vboard::Fault::Silent);
        // The second click clears the box, so this write is OFF.
        QTest::mouseClick(guitest::relayBox(form, 3), Qt::LeftButton);
        QVERIFY(logMessages(form).contains("Call Modbus 0x05 function failed!"));
        QTRY_VERIFY2(
            output().contains("-- no reply within 500 ms to slave 1: write coil 2 = OFF (relay 3)"),
            qPrintable(printed));
        QVERIFY(answerer.boxes.isEmpty());

        // The totals are looked for only after the monitor has ended, with its remaining output
        // added to what was already drained.
        monitor.terminate();
        printed += testsupport::finished(monitor).out;
        QVERIFY2(printed.contains("missing replies:        1"), qPrintable(printed));
    }
};

QTEST_MAIN(MonitorWindowTest)
#include "tst_monitor_window.moc"
