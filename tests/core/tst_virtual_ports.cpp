// What a port typed on a command line means: the check's --port and the monitor's
// --device both go through core::resolvePort, so one table covers both programs.
#include <QtTest>

#include "core/virtual_ports.h"
#include "support/board_test_support.h"

// Starts one board named "bench" for the whole run, checks the directory it publishes in, then
// feeds a table of typed ports to resolvePort() and compares the device and the error. The runtime
// directory is declared before the board, so it is set up first and outlives it.
class VirtualPortsTest : public QObject {
    Q_OBJECT

    boardtest::PrivateRuntimeDir runtimeDir;
    std::unique_ptr<vboard::VirtualBoard> board;

  private slots:
    // Runs once before the tests; if the board does not start, Qt Test runs none of them.
    void initTestCase() {
        board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"bench", 1, 9600});
        std::string error;
        QVERIFY2(board->start(&error), error.c_str());
    }

    void portDirectoryIsWhereBoardsPublish() {
        QCOMPARE(core::virtualPortDirectory() + "/bench",
                 QString::fromStdString(board->portPath()));
    }

    void resolve_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("device");  // "<dir>" stands for the port directory
        QTest::addColumn<QString>("error");   // a part of the message; empty: none
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0"
                                     << "";
        QTest::newRow("board's entry") << "<dir>/bench"
                                       << "<dir>/bench"
                                       << "";
        // A bare name gains the port directory in front.
        QTest::newRow("board's name") << "bench"
                                      << "<dir>/bench"
                                      << "";
        // Left as typed, although a board called "bench" is running.
        QTest::newRow("relative path") << "./bench"
                                       << "./bench"
                                       << "";
        QTest::newRow("unknown name")
            << "nothing"
            << ""
            << "no virtual port \"nothing\" in <dir>, and no device of that name: give a "
               "device path (/dev/ttyUSB0) or the name of a running board";
        // Begins with "bench", so matching by prefix alone would fail this row.
        QTest::newRow("name of a stopped board") << "bench-gone"
                                                 << ""
                                                 << "\"bench-gone\"";
    }
    void resolve() {
        QFETCH(QString, typed);
        QFETCH(QString, device);
        QFETCH(QString, error);
        const QString dir = core::virtualPortDirectory();
        // replace() edits the local copies that QFETCH made, not the table's rows.
        const core::ResolvedPort port = core::resolvePort(typed.replace("<dir>", dir));
        // Checked for refused ports too: their device must be empty.
        QCOMPARE(port.device, device.replace("<dir>", dir));
        // Every string contains the empty one, so a row without an error needs its own check.
        if (error.isEmpty())
            QVERIFY2(port.error.isEmpty(), qPrintable(port.error));
        else
            QVERIFY2(port.error.contains(error.replace("<dir>", dir)), qPrintable(port.error));
    }
};

QTEST_GUILESS_MAIN(VirtualPortsTest)
#include "tst_virtual_ports.moc"
