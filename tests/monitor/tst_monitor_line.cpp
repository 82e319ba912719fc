// The relay-line-monitor program between a libmodbus master and the virtual board: bytes
// pass unchanged both ways, every fault of the board is shown for what it is, and the
// monitor lives through the board's port vanishing and the master reconnecting.
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "support/board_test_support.h"
#include "support/run_program.h"

using namespace boardtest;
using vboard::Fault;

// Lets the fault be a column of the test data, and must stand at global scope.
Q_DECLARE_METATYPE(Fault)

namespace {

// Slave 1, function 02, first input 0, count 8, then the CRC 79 CC: the frame libmodbus sends for
// readInputs().
const QString kReadInputs = "01 02 00 00 00 08 79 CC";

// lstat looks at the entry itself and does not follow a link, so a link whose target has gone
// still counts as there. Any error of the call reads as "not there".
bool entryExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

// Each test builds a chain: init() starts the board, startMonitor() puts the program on the
// board's port and connects libmodbus to the port the program offers. Tests then change the board
// directly and compare three views of the traffic: the master's result, the board's journal and
// the monitor's output.
class MonitorLineTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    // One directory for all tests, which is why init() removes the output file between them.
    QTemporaryDir files;
    std::unique_ptr<vboard::VirtualBoard> board;
    std::unique_ptr<QProcess> monitor;
    QString printed;
    // Stands on the monitor's port, not the board's. Resetting it is how the tests let a master go
    // away.
    Modbus master;

    // The last part must match the --name that startMonitor() passes.
    QString monitorPort() const {
        return QString::fromStdString(vboard::VirtualBoard::portDirectory()) + "/monitor";
    }
    QString outputFile() const { return files.filePath("monitor.txt"); }

    // Reading empties the process's buffer, so the new text is added to `printed` and the whole is
    // returned. Calls after the stop still give everything.
    QString output() {
        if (monitor) printed += QString::fromUtf8(monitor->readAllStandardOutput());
        return printed;
    }
    // Keeps the lines that contain the text as it stands. The other overload takes an expression,
    // whose $ then means the end of the single line.
    QStringList linesWith(const QString& needle) { return output().split('\n').filter(needle); }
    QStringList linesWith(const QRegularExpression& pattern) {
        return output().split('\n').filter(pattern);
    }
    // The name is the same every time, so a board started in the middle of a test takes the place
    // of the one before. The old object is destroyed by the assignment, before the new one starts.
    bool startBoard() {
        board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"board", 1, 9600});
        std::string error;
        if (!board->start(&error)) qWarning("%s", error.c_str());
        return board->running();
    }
    // Starts the program on the board's port, waits until it serves, and connects the master.
    // `device` as typed; empty: the board's entry as a path.
    bool startMonitor(QStringList extra = {}, QString device = {}) {
        if (device.isEmpty()) device = QString::fromStdString(board->portPath());
        monitor = std::make_unique<QProcess>();
        // The extra arguments come last, after the ones every test needs.
        monitor->start(
            MONITOR_EXE,
            QStringList{"--device", device, "--name", "monitor", "--output", outputFile()} + extra);
        // The master cannot connect before the monitor offers its port, so the line that names it
        // is awaited first, for up to 10 s.
        if (!monitor->waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return output().contains("masters connect to"); }, 10000))
            return false;
        master = connectMaster(monitorPort().toStdString(), 1);
        // The master waits 1000 ms, longer than the 500 ms after which the monitor reports a
        // missing reply and longer than the 300 ms of a late one.
        if (master) setResponseTimeout(master.get(), 1000);
        return bool(master);
    }
    // Returns 8, the number of inputs read, or -1 with the reason in errno. The bits are dropped;
    // tests that need them call libmodbus themselves.
    int readInputs() {
        uint8_t bits[8] = {};
        return modbus_read_input_bits(master.get(), 0, 8, bits);
    }
    // Stops the program as a person would, and returns the exit code.
    int stopMonitor() {
        monitor->terminate();
        const testsupport::Finished f = testsupport::finished(*monitor);
        printed += f.out;
        return f.exitCode;
    }

  private slots:
    // The old file and text must go, or a line from an earlier row could satisfy a check in this
    // one.
    void init() {
        printed.clear();
        QFile::remove(outputFile());
        QVERIFY(startBoard());
    }
    // Taken down from the master's end: the master, then the monitor, then the board. The state is
    // checked because some tests have already stopped the monitor.
    void cleanup() {
        master.reset();
        if (monitor && monitor->state() != QProcess::NotRunning) stopMonitor();
        monitor.reset();
        board.reset();
    }

    // Each row gives the fault with its parameter, what libmodbus makes of it, and the line the
    // monitor must show. Inputs 1 and 3 are on throughout, so a good reply carries bits 0 and 2:
    // 05.
    void faultsOfTheBoardAreShown_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("result");     // of modbus_read_input_bits
        QTest::addColumn<int>("error");      // errno on failure
        QTest::addColumn<QString>("shown");  // a regular expression for the line the reply gives
        QTest::newRow("answer")
            << Fault::None << 0 << 8 << 0
            << R"(board -> master  01 02 01 05 61 8B +CRC ok +\d+\.\d ms +slave 1: reply: inputs 1,3 on$)";
        // The monitor reports the silence after 500 ms, and libmodbus gives up later with
        // ETIMEDOUT. There is no reply frame to look for, only the remark.
        QTest::newRow("silence")
            << Fault::Silent << 0 << -1 << ETIMEDOUT
            << R"(-- no reply within 500 ms to slave 1: read discrete inputs 0\.\.7)";
        // The last CRC byte 8B arrives inverted as 74. The monitor also names the CRC that would
        // fit the bytes.
        QTest::newRow("bad CRC")
            << Fault::BadCrc << 0 << -1 << int(EMBBADCRC)
            << R"(board -> master  01 02 01 05 61 74 +CRC bad .*CRC wrong \(should be 61 8B\))";
        // The parameter is the exception code: 2 is "illegal data address", which libmodbus
        // reports as EMBXILADD.
        QTest::newRow("exception")
            << Fault::Exception << 2 << -1 << int(EMBXILADD)
            << R"(board -> master  01 82 02 C1 61 +CRC ok .* slave 1: exception 02: illegal data address$)";
        // The time must lie between 300.0 and 999.9 ms: not below the delay set, and still within
        // the master's timeout, so the read succeeds.
        QTest::newRow("late")
            << Fault::Late << 300 << 8 << 0
            << R"(board -> master  01 02 01 05 61 8B +CRC ok +(3\d\d|[4-9]\d\d)\.\d ms +slave 1: reply: inputs 1,3 on$)";
        // The parameter is the number of bytes, and the pattern asks for six pairs and a seventh.
        // An error of 0 means that errno is not checked, only that the read fails.
        QTest::newRow("garbage")
            << Fault::Garbage << 7 << -1 << 0
            << R"(board -> master  ([0-9A-F]{2} ){6}[0-9A-F]{2} +CRC bad .*CRC wrong)";
    }
    void faultsOfTheBoardAreShown() {
        QFETCH(Fault, fault);
        QFETCH(int, param);
        QFETCH(int, result);
        QFETCH(int, error);
        QFETCH(QString, shown);
        QVERIFY(startMonitor());
        board->setInput(1, true);
        board->setInput(3, true);
        // Set once the monitor and the master are connected, so the fault can only touch the
        // request that follows.
        board->setFault(fault, param);

        // A successful call does not clear errno, so an old value could otherwise pass for this
        // call's error.
        errno = 0;
        QCOMPARE(readInputs(), result);
        if (error) QCOMPARE(errno, error);
        // The request reached the board as the master sent it.
        QVERIFY(board->waitForFrames(1, 5000));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(board->journal()[0].bytes.data()), 8)
                     .toHex(' ')
                     .toUpper(),
                 kReadInputs.toLatin1());
        // The pattern runs over the whole output, so $ needs this option to match at the end of
        // each line.
        const QRegularExpression line(shown, QRegularExpression::MultilineOption);
        QTRY_VERIFY2(line.match(output()).hasMatch(), qPrintable(printed));
        QCOMPARE(linesWith("master -> board  " + kReadInputs + "  CRC ok").size(), 1);
        // The file holds the same lines, each written as it happened.
        const auto written = [this] {
            // A file that cannot be opened yet reads as empty, and the retry around the call then
            // tries again.
            QFile file(outputFile());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY2(line.match(written()).hasMatch(), qPrintable(written()));
    }

    void unknownAndBrokenFramesPassThrough() {
        QVERIFY(startMonitor());
        // Slave 1 with function 41, which the board does not know. libmodbus adds the CRC, so 6
        // bytes go out for these 4.
        const uint8_t unknown[] = {0x01, 0x41, 0x00, 0x01};
        QCOMPARE(modbus_send_raw_request(master.get(), unknown, sizeof unknown), 6);
        // libmodbus writes the whole reply here without being told the size, so the buffer must
        // hold the longest RTU frame.
        uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
        // Five bytes: slave, function, exception code and CRC. C1 is 41 with the high bit set, the
        // mark of an exception.
        QCOMPARE(modbus_receive_confirmation(master.get(), reply), 5);
        QCOMPARE(reply[1], uint8_t(0xC1));
        // The five characters before the gap are the two CRC bytes with their space, which the
        // test leaves open.
        QTRY_COMPARE(
            linesWith(
                QRegularExpression(
                    R"(master -> board  01 41 00 01 [0-9A-F ]{5}  +CRC ok +slave 1: unknown function 41$)"))
                .size(),
            1);
        QTRY_COMPARE(
            linesWith(
                QRegularExpression(
                    R"(board -> master  01 C1 01 [0-9A-F ]{5}  +CRC ok +\d+\.\d ms +slave 1: exception 01: illegal function$)"))
                .size(),
            1);

        // A request damaged on the way: the board receives it as it was, the monitor says what is
        // wrong.
        const QByteArray damaged = QByteArray::fromHex("01020000000879CD");
        // Written straight to the port, since libmodbus would add a correct CRC. The last byte is
        // CD where CC belongs.
        QCOMPARE(::write(modbus_get_socket(master.get()), damaged.constData(), damaged.size()),
                 damaged.size());
        // The journal's second entry exists only after this wait; reading it earlier would go past
        // the end.
        QVERIFY(board->waitForFrames(2, 5000));
        QVERIFY(!board->journal()[1].crcOk);
        QTRY_COMPARE(
            linesWith(QRegularExpression(
                          R"(master -> board  01 02 00 00 00 08 79 CD  CRC bad +CRC wrong )"
                          R"(\(should be 79 CC\); reads as slave 1: read discrete inputs 0\.\.7)"))
                .size(),
            1);
    }

    // Through an adapter that echoes, the copy of the request is shown as its echo, and the
    // board's reply after it is still the reply to that request.
    void echoedFramesAreShown() {
        board->setEcho(true);
        board->setInput(1, true);
        board->setInput(3, true);
        QVERIFY(startMonitor());
        // Sent raw because modbus_read_input_bits would take the echo for the reply. The test
        // leaves both frames unread and looks only at the monitor's lines.
        const std::uint8_t read[] = {0x01, 0x02, 0x00, 0x00, 0x00, 0x08};
        QCOMPARE(modbus_send_raw_request(master.get(), read, 6), 8);
        // Waits for both frames. Their order matters below: the echo comes first, the reply
        // second.
        QTRY_COMPARE(linesWith("board -> master").size(), 2);
        const QStringList shown = linesWith("board -> master");
        QVERIFY2(
            QRegularExpression(R"(board -> master  01 02 00 00 00 08 79 CC +CRC ok +echo of )"
                               R"(the request \(the master's adapter hands back what it sends\)$)")
                .match(shown[0])
                .hasMatch(),
            qPrintable(shown[0]));
        QVERIFY2(QRegularExpression(
                     R"(01 02 01 05 61 8B +CRC ok +\d+\.\d ms +slave 1: reply: inputs 1,3 on$)")
                     .match(shown[1])
                     .hasMatch(),
                 qPrintable(shown[1]));
        QCOMPARE(stopMonitor(), 0);
        // The echo has a count of its own, and the request is still counted as answered, so no
        // reply is missing.
        QVERIFY2(output().contains("echoed requests:        1\n"), qPrintable(output()));
        QVERIFY2(output().contains("missing replies:        0\n"), qPrintable(output()));
    }

    // Four requests with four outcomes: a good reply, an exception, silence and a bad CRC. That
    // makes 4 frames to the board, 3 back, and one each of exceptions, missing replies and CRC
    // errors.
    void summaryOnStop() {
        QVERIFY(startMonitor());
        QCOMPARE(readInputs(), 8);
        board->setFault(Fault::Exception, 6);
        QCOMPARE(readInputs(), -1);
        board->setFault(Fault::Silent);
        QCOMPARE(readInputs(), -1);
        board->setFault(Fault::BadCrc);
        QCOMPARE(readInputs(), -1);
        // The third frame must be shown before the stop, so that it is in the summary.
        QTRY_COMPARE(linesWith("board -> master").size(), 3);
        QVERIFY(entryExists(monitorPort()));

        QCOMPARE(stopMonitor(), 0);
        // Cut at the heading, so that lines shown during the run cannot satisfy the figures.
        const QString summary = output().mid(output().indexOf("summary:"));
        for (const char* figure :
             {"frames master -> board: 4", "frames board -> master: 3", "CRC errors:             1",
              "exceptions:             1", "missing replies:        1"})
            QVERIFY2(summary.contains(figure), qPrintable(summary));
        // Three replies are timed: the exception and the reply with the bad CRC count as well as
        // the good one.
        QVERIFY2(
            QRegularExpression(
                R"(reply time: +min \d+\.\d ms, median \d+\.\d ms, max \d+\.\d ms \(3 replies\))")
                .match(summary)
                .hasMatch(),
            qPrintable(summary));
        // The monitor removes its own entry when it ends. It was checked before the stop, so its
        // absence here means something.
        QVERIFY(!entryExists(monitorPort()));
        QVERIFY(board->running());  // the board's own entry stays
    }

    void survivesThePortVanishing() {
        QVERIFY(startMonitor());
        QCOMPARE(readInputs(), 8);
        board->stop();
        // The loss must be noticed before the next request, or that request would test something
        // else.
        QTRY_VERIFY2(output().contains("lost (hung up); keeping " + monitorPort()),
                     qPrintable(printed));
        QVERIFY(entryExists(monitorPort()));
        // A request while the port is away goes nowhere, and says so.
        QCOMPARE(readInputs(), -1);
        QTRY_VERIFY2(output().contains("is not open: the master's bytes go nowhere"),
                     qPrintable(printed));

        // A new board under the same name: the monitor finds it, and the master that never
        // closed its side goes on.
        QVERIFY(startBoard());
        // Input 8 is on only at the new board, so bits[7] proves that the reply comes from it.
        board->setInput(8, true);
        // The request waits for this line, as until then the monitor would have nowhere to send
        // it.
        QTRY_VERIFY2(
            output().contains("port " + QString::fromStdString(board->portPath()) + " is back"),
            qPrintable(printed));
        uint8_t bits[8] = {};
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, bits), 8);
        QCOMPARE(bits[7], uint8_t(1));
        // The journal belongs to the new board. One entry means that the request sent while the
        // port was away was dropped and not delivered later.
        QCOMPARE(board->journal().size(), 1u);
        QTRY_COMPARE(linesWith("reply: inputs 8 on").size(), 1);
    }

    void survivesTheMasterReconnecting() {
        QVERIFY(startMonitor());
        // The replies with "inputs 2 on" are counted from here: one for this read, one left
        // unread, one late.
        board->setInput(2, true);
        QCOMPARE(readInputs(), 8);
        // A master goes without reading the reply that has come...
        const uint8_t request[] = {0x01, 0x02, 0x00, 0x00, 0x00, 0x08};
        QCOMPARE(modbus_send_raw_request(master.get(), request, sizeof request), 8);
        // The second reply must have passed the monitor before the master goes, so that there is
        // something unread to drop.
        QTRY_COMPARE(linesWith("reply: inputs 2 on").size(), 2);
        master.reset();
        // Six bytes are one whole reply: slave, function, byte count, one byte of bits and the
        // CRC.
        QTRY_VERIFY2(output().contains("dropped 6 bytes that the last master left unread"),
                     qPrintable(printed));
        // ...and one gives up on a late reply, which comes after it has gone.
        master = connectMaster(monitorPort().toStdString(), 1);
        QVERIFY(master);
        // The reply comes after 300 ms but this master waits only 50, so it has closed the port by
        // then.
        board->setFault(Fault::Late, 300);
        setResponseTimeout(master.get(), 50);
        QCOMPARE(readInputs(), -1);
        master.reset();
        // The late reply is still shown, although there is no master to pass it to.
        QTRY_COMPARE(linesWith("reply: inputs 2 on").size(), 3);
        QVERIFY2(output().contains("a master closed " + monitorPort()), qPrintable(printed));
        QVERIFY2(output().contains("no master has " + monitorPort() +
                                   " open: the board's bytes go nowhere"),
                 qPrintable(printed));

        // The next master gets the answer to its own request, not the stale one.
        board->setFault(Fault::None);
        // A fifth input makes the new reply differ from the stale ones, which have only input 2. A
        // leftover reply would leave bits[4] at 0.
        board->setInput(5, true);
        master = connectMaster(monitorPort().toStdString(), 1);
        QVERIFY(master);
        uint8_t bits[8] = {};
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, bits), 8);
        QVERIFY2(bits[4] == 1, qPrintable(output()));
        QCOMPARE(modbus_write_bit(master.get(), 2, 1), 1);
        QVERIFY(board->relay(3));
        // Five requests in all: the first read, the raw one, the one given up on, the new read and
        // the write.
        QCOMPARE(board->journal().size(), 5u);
        QTRY_COMPARE(linesWith("reply: inputs 2,5 on").size(), 1);
        QTRY_COMPARE(linesWith("slave 1: reply: done, coil 2 = ON").size(), 1);
        // The master from startMonitor() and the two connected in this test.
        QCOMPARE(linesWith("-- a master opened " + monitorPort()).size(), 3);
    }

    void csvFileAndQuietOutput() {
        // --csv changes the form of the file, and --quiet keeps the frames off standard output
        // while the summary stays.
        QVERIFY(startMonitor({"--csv", "--quiet"}));
        board->setInput(1, true);
        QCOMPARE(readInputs(), 8);
        // Stopped before the file is read, so that its rows are complete.
        QCOMPARE(stopMonitor(), 0);
        QVERIFY2(!output().contains(kReadInputs), qPrintable(printed));  // frames only in the file
        QVERIFY(output().contains("summary:"));

        QFile file(outputFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // value(0) gives an empty string for an empty file, so the test fails here instead of
        // reading past the end.
        QCOMPARE(rows.value(0), "time,direction,bytes,crc,reply_ms,meaning");
        // Date and time to the millisecond, tied to the start of the row.
        const QString stamp = R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},)";
        // The two commas after "CRC ok" enclose the empty reply_ms field, as a request has no
        // reply time.
        QVERIFY2(
            rows.filter(QRegularExpression(
                            stamp + "master -> board," + kReadInputs +
                            ",CRC ok,,slave 1: read discrete inputs 0\\.\\.7 \\(inputs 1-8\\)$"))
                    .size() == 1,
            qPrintable(rows.join('\n')));
        // Here the reply time has three decimals, where the shown lines have one.
        QVERIFY2(rows.filter(QRegularExpression(
                                 stamp + R"(board -> master,01 02 01 01 60 48,CRC ok,\d+\.\d{3},)"
                                         R"(slave 1: reply: inputs 1 on$)"))
                         .size() == 1,
                 qPrintable(rows.join('\n')));
    }

    // A board's name, as the check takes it, reaches the same port as the entry's path.
    void deviceByBoardName() {
        QVERIFY(startMonitor({}, "board"));
        // The monitor names the full path, which shows what the short name was resolved to.
        QVERIFY2(output().contains("monitoring " + QString::fromStdString(board->portPath())),
                 qPrintable(output()));
        QCOMPARE(readInputs(), 8);
    }

    // Exit code 2 stands for arguments that are wrong in themselves, 1 for a device that cannot be
    // used. The odd baud rate gives 2 although /dev/null is no serial port either.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{"--help"} << 0
                              << "usage: relay-line-monitor --device DEVICE";
        QTest::newRow("no device") << QStringList{} << 2 << "--device is needed";
        QTest::newRow("odd baud rate") << QStringList{"--device", "/dev/null", "--baud", "1234"}
                                       << 2 << "bad argument \"--baud\"";
        QTest::newRow("device missing") << QStringList{"--device", "/nonexistent/ttyUSB9"} << 1
                                        << "cannot open /nonexistent/ttyUSB9";
        // /dev/null exists and can be opened, so this row gets past the opening that fails in the
        // row above.
        QTest::newRow("not a serial port")
            << QStringList{"--device", "/dev/null"} << 1 << "/dev/null is not a serial port";
        QTest::newRow("no such board")
            << QStringList{"--device", "no-such-board"} << 1 << "no virtual port \"no-such-board\"";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const testsupport::Finished f = testsupport::run(MONITOR_EXE, arguments);
        QCOMPARE(f.exitCode, exitCode);
        QVERIFY2(f.all().contains(says), qPrintable(f.all()));
        // A run that ends at once must leave no port entry behind at this path.
        QVERIFY(!entryExists(monitorPort()));
    }
};

// Gives the tests an event loop, which QProcess and the waits need, without a display.
QTEST_GUILESS_MAIN(MonitorLineTest)
#include "tst_monitor_line.moc"
