// The board against mbpoll, a master that shares no code with the board or with our tests.
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "support/board_test_support.h"
#include "support/run_program.h"

using namespace boardtest;

// Runs the mbpoll program as a separate process against a live board and compares both sides: what
// mbpoll printed, and what the board itself holds. Each test gets its own freshly started board,
// and poll() builds the command line around that board's port. Values that mbpoll reads come back
// as a map, while messages about writes and errors are looked up in lastOutput, which holds the
// output of the latest poll only.
class BoardMbpollTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    // Declared after runtimeDir, so it is destroyed before it.
    std::unique_ptr<vboard::VirtualBoard> board;
    QString mbpoll;

    // Runs one poll (0-based references) and returns the values it printed, by reference.
    QMap<int, int> poll(const QStringList& args, const QStringList& writeValues = {}) {
        // Options come first, then the port, then the values to write: mbpoll takes its positional
        // arguments in that order. Here -0 makes references start at 0, -1 polls once, and -o 3 is
        // the time-out in seconds.
        const testsupport::Finished f = testsupport::run(
            mbpoll,
            QStringList{"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-0", "-1", "-o", "3"} +
                args + QStringList{QString::fromStdString(board->portPath())} + writeValues);
        const QString out = f.all();
        // Stored before the exit code is looked at, so that a failed poll can still be examined by
        // its message.
        lastOutput = out;
        if (f.exitCode != 0) return {};
        QMap<int, int> values;
        // Takes lines such as "[7]: 1", giving key 7 and value 1; banner and status lines do not
        // match and are skipped.
        static const QRegularExpression line(R"(^\[(\d+)\]:\s+(-?\d+)\s*$)",
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            values[m.captured(1).toInt()] = m.captured(2).toInt();
        }
        return values;
    }
    QString lastOutput;

  private slots:
    void initTestCase() {
        mbpoll = QStandardPaths::findExecutable("mbpoll");
        // A failure here makes Qt Test skip the test functions, so a missing mbpoll shows up as a
        // failed run.
        QVERIFY2(!mbpoll.isEmpty(), "mbpoll is not installed (Debian package mbpoll)");
    }

    void init() {
        // A new board for each test, so relays and registers set by one cannot leak into the next.
        board = std::make_unique<vboard::VirtualBoard>();
        std::string error;
        QVERIFY2(board->start(&error), error.c_str());
    }

    void cleanup() { board.reset(); }

    void coils() {
        poll({"-t", "0", "-r", "0"}, {"1", "0", "1", "0", "0", "0", "0", "1"});
        QVERIFY2(lastOutput.contains("Written 8 references"), qPrintable(lastOutput));
        QVERIFY(board->relay(1) && !board->relay(2) && board->relay(3) && board->relay(8));

        // Reference 2 is relay 3: mbpoll counts from 0 here, the board's own methods from 1.
        poll({"-t", "0", "-r", "2"}, {"0"});
        QVERIFY(!board->relay(3));
        const QMap<int, int> expected{{0, 1}, {1, 0}, {2, 0}, {3, 0},
                                      {4, 0}, {5, 0}, {6, 0}, {7, 1}};
        QCOMPARE(poll({"-t", "0", "-r", "0", "-c", "8"}), expected);
    }

    void inputs() {
        board->setInput(2, true);
        board->setInput(8, true);
        const QMap<int, int> expected{{0, 0}, {1, 1}, {2, 0}, {3, 0},
                                      {4, 0}, {5, 0}, {6, 0}, {7, 1}};
        QCOMPARE(poll({"-t", "1", "-r", "0", "-c", "8"}), expected);
    }

    // mbpoll refuses slave address 0 for RTU, so the address register is read at the
    // board's own address here; the libmodbus suite covers address 0.
    void holdingRegisters() {
        // Registers 8 and 9 are relay 2's mode and time, as 5 * 2 - 2 = 8. Time 30 is in tenths of
        // a second, so the relay is on for 3 s.
        poll({"-t", "4", "-r", "8"}, {"4", "30"});
        QVERIFY2(lastOutput.contains("Written 2 references"), qPrintable(lastOutput));
        QCOMPARE(board->holdingRegister(8), uint16_t(4));
        QCOMPARE(board->holdingRegister(9), uint16_t(30));
        QVERIFY(board->relay(2));  // the pair of relay 2 started its timed switch

        const QMap<int, int> values = poll({"-t", "4", "-r", "0", "-c", "10"});
        // The default -1 makes a register that mbpoll did not print fail the comparison instead of
        // passing as 0.
        QCOMPARE(values.value(0, -1), 1);
        QCOMPARE(values.value(8, -1), 4);
        QCOMPARE(values.value(9, -1), 30);
    }

    void illegalAddressIsReported() {
        // Registers end at 39, so a read of 39 and 40 is refused whole. The extra parentheses keep
        // the comma in QMap<int, int> from splitting the macro's arguments.
        QCOMPARE(poll({"-t", "4", "-r", "39", "-c", "2"}), (QMap<int, int>{}));
        QVERIFY2(lastOutput.contains("Illegal data address", Qt::CaseInsensitive),
                 qPrintable(lastOutput));
    }
};

QTEST_GUILESS_MAIN(BoardMbpollTest)
#include "tst_board_mbpoll.moc"
