// relay-line-monitor before a network gateway (the virtual board's, on loopback): bytes
// pass unchanged both ways, each frame is shown once, whole, with its transaction id on
// Modbus TCP, and what the gateway does wrong is shown for what it is.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "support/board_test_support.h"
#include "support/run_program.h"
#include "support/tcp_test_support.h"

using namespace boardtest;
using tcptest::Client;
using tcptest::hexBytes;
using vboard::Fault;
using vboard::GatewayFaults;
using vboard::Transport;

// QFETCH and addColumn carry values through the meta-type system, so a type used as a column needs
// this declaration, at global scope.
Q_DECLARE_METATYPE(Transport)

namespace {

// Spaced upper-case hex, such as "01 02", so that a failed comparison prints bytes in the form the
// rows are written in.
QString hexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

// The board's fault or gateway fault a row sets.
struct Setup {
    // Rows fill these fields by position, for example Setup{Fault::Exception, 6, {}, true}, so a
    // change of their order changes what the rows mean. The defaults leave the board without
    // faults.
    Fault fault = Fault::None;
    int param = 0;
    GatewayFaults gateway;
    bool echo = false;
};

}  // namespace

// Placed after the namespace closes, because the macro must stand at global scope and needs the
// complete type.
Q_DECLARE_METATYPE(Setup)

class MonitorGatewayTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    // Holds the file named by --output. It is one directory for the whole run, and goes when the
    // test object does.
    QTemporaryDir files;
    std::unique_ptr<vboard::VirtualBoard> board;
    std::unique_ptr<QProcess> monitor;
    // What the current test's monitor has printed so far. Reading the process empties its buffer,
    // so the text is kept here for later searches.
    QString printed;
    // The port the monitor really listens on. It is asked to listen on port 0, so the system picks
    // a free one and startMonitor() reads it from the output.
    int listenPort = 0;

    // Moves whatever is new from the process into `printed` and returns the whole text, so it can
    // be polled again and again without losing earlier lines. It also works when there is no
    // process.
    QString output() {
        if (monitor) printed += QString::fromUtf8(monitor->readAllStandardOutput());
        return printed;
    }
    // Each line is matched by itself, so a pattern's closing $ means the end of that line without
    // MultilineOption. The size of the result is how often the line was shown.
    QStringList linesWith(const QRegularExpression& pattern) {
        return output().split('\n').filter(pattern);
    }
    // Both gateways ask for port 0, so parallel runs do not collide, and deviceOf() asks the board
    // afterwards which ports it got. A failed start leaves its reason in the test log, and the
    // false result fails init().
    bool startBoard() {
        vboard::Config config;
        config.pty = false;
        config.tcp = vboard::ListenAddress{"127.0.0.1", 0};
        config.rtuTcp = vboard::ListenAddress{"127.0.0.1", 0};
        board = std::make_unique<vboard::VirtualBoard>(config);
        std::string error;
        if (!board->start(&error)) qWarning("%s", error.c_str());
        return board->running();
    }
    // Needs a running board, since the bound address comes from it. The scheme is what tells the
    // monitor which framing the gateway speaks.
    QString deviceOf(Transport t) const {
        return (t == Transport::ModbusTcp ? "tcp://" : "rtu+tcp://") +
               QString::fromStdString(board->boundAddress(t));
    }
    // Starts the program before the board's gateway and waits until it listens.
    bool startMonitor(const QString& device, const QString& listen = "127.0.0.1:0") {
        monitor = std::make_unique<QProcess>();
        // The output file is given as well as standard output, but the tests here look at standard
        // output alone.
        monitor->start(MONITOR_EXE, {"--device", device, "--listen", listen, "--output",
                                     files.filePath("monitor.txt")});
        // The " as " after the number matters: output is read in pieces, and without it a line
        // read halfway could give 401 for port 40123.
        const QRegularExpression listening(
            R"(masters connect to (127\.0\.0\.1|\[::1\]):(\d+) as )");
        // qWaitFor keeps the event loop running while it polls, so the process's output can
        // arrive. Starting and listening have 10 s each.
        if (!monitor->waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return listening.match(output()).hasMatch(); }, 10000))
            return false;
        // Group 1 is the address and group 2 the port. toInt() gives 0 for text that is no number,
        // which the next line turns into a failure.
        listenPort = listening.match(output()).captured(2).toInt();
        return listenPort > 0;
    }
    // Ends the process by terminate() and adds its last output to `printed`, so the summary can be
    // checked there afterwards. Needs a process in `monitor`; returns its exit code.
    int stopMonitor() {
        monitor->terminate();
        const testsupport::Finished f = testsupport::finished(*monitor);
        printed += f.out;
        return f.exitCode;
    }

  private slots:
    // Runs before every data row too. Emptying `printed` keeps the counts of linesWith() to one
    // row, as an earlier row may have shown the same line.
    void init() {
        printed.clear();
        QVERIFY(startBoard());
    }
    // Runs after a failed test as well, so no monitor is left behind. A test may have stopped the
    // monitor itself, hence the look at its state. The monitor goes before the board it is
    // connected to.
    void cleanup() {
        if (monitor && monitor->state() != QProcess::NotRunning) stopMonitor();
        monitor.reset();
        board.reset();
    }

    // Each row: what the board or its gateway does, the requests the master sends one by
    // one (each waiting for its reply, or for `quietMs` where none comes), what the master
    // receives in all, and the lines the monitor must show, each once.
    void framesAreShown_data() {
        // The values after each newRow() must follow the order and the types of these columns.
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QStringList>("shown");
        const auto tcp = Transport::ModbusTcp, rtu = Transport::RtuOverTcp;
        // Transaction id 12 34 (4660), protocol id 0, and length 6 for the six bytes after it:
        // slave 1, function 02, first input 0, count 8. The second request differs only in its id,
        // 12 35 (4661).
        const QString readTcp = "12 34 00 00 00 06 01 02 00 00 00 08";
        const QString readTcp2 = "12 35 00 00 00 06 01 02 00 00 00 08";
        // The same question framed as RTU: no header, and a CRC at the end.
        const QString readRtu = "01 02 00 00 00 08 79 CC";
        // Length 4 covers slave, function, a byte count of 1 and one byte of input bits, 00: no
        // input is on.
        const QString replyTcp = "12 34 00 00 00 04 01 02 01 00";
        const QString replyTcp2 = "12 35 00 00 00 04 01 02 01 00";
        const QString replyRtu = "01 02 01 00 A1 88";
        // Each of these three sets one gateway fault and leaves the others at their defaults, so a
        // row shows the effect of that fault alone.
        GatewayFaults split;
        split.split = true;
        GatewayFaults merge;
        merge.merge = true;
        GatewayFaults next;
        next.transactionId = GatewayFaults::TransactionId::Next;

        // The hex strings go into the patterns unescaped, which works because digits, letters and
        // spaces have no special meaning there. The request line has no reply time, the reply line
        // has one.
        QTest::newRow("tcp: request and reply")
            << tcp << Setup{} << QStringList{readTcp} << hexBytes(qPrintable(replyTcp))
            << QStringList{
                   "master -> board  " + readTcp +
                       R"(  tid 4660 +slave 1: read discrete inputs 0\.\.7 \(inputs 1-8\)$)",
                   "board -> master  " + replyTcp +
                       R"(  tid 4660 +\d+\.\d ms +slave 1: reply: inputs none on$)"};
        // The ten bytes come one by one. The length field says that 4 follow the first 6, so the
        // frame is whole at 10. The pattern holds all ten bytes, so a line with only part of them
        // would not match.
        QTest::newRow("tcp: a reply in one-byte segments is one frame")
            << tcp << Setup{Fault::None, 0, split} << QStringList{readTcp}
            << hexBytes(qPrintable(replyTcp))
            << QStringList{"board -> master  " + replyTcp +
                           R"(  tid 4660 +\d+\.\d ms +slave 1: reply: inputs none on$)"};
        // The first reply is held until the second request, so the first read of the master ends
        // empty and 20 bytes come after request 4661. The ids tell the replies apart: 4660 is
        // late, and only 4661 gets a reply time.
        QTest::newRow("tcp: a reply merged with the next is two frames, the first a late one")
            << tcp << Setup{Fault::None, 0, merge} << QStringList{readTcp, readTcp2}
            << hexBytes(qPrintable(replyTcp + replyTcp2))
            << QStringList{
                   R"(-- no reply before the next request to slave 1: read discrete inputs)",
                   "board -> master  " + replyTcp +
                       R"(  tid 4660 +transaction id 4660 is an earlier request's, not 4661: a )"
                       R"(late reply; slave 1: reply: input bits 00$)",
                   "board -> master  " + replyTcp2 +
                       R"(  tid 4661 +\d+\.\d ms +slave 1: reply: inputs none on$)"};
        // The gateway adds one to the id, so the reply to 4660 carries 4661 and equals replyTcp2.
        // With only one request sent it still counts as its reply, with a time, and the line names
        // both ids.
        QTest::newRow("tcp: another transaction id")
            << tcp << Setup{Fault::None, 0, next} << QStringList{readTcp}
            << hexBytes(qPrintable(replyTcp2))
            << QStringList{"board -> master  " + replyTcp2 +
                           R"(  tid 4661 +\d+\.\d ms +transaction id 4661, not the request's )"
                           R"(4660; slave 1: reply: inputs none on$)"};
        // Modbus TCP has no CRC to pass on, so the master gets the gateway's exception instead of
        // the damaged bytes: 82 is function 02 with the high bit set, 0B the exception code, and
        // the length is 3.
        QTest::newRow("tcp: bad CRC on the gateway's line")
            << tcp << Setup{Fault::BadCrc, 0, {}} << QStringList{readTcp}
            << hexBytes("12 34 00 00 00 03 01 82 0B")
            << QStringList{R"(board -> master  12 34 00 00 00 03 01 82 0B  tid 4660 .* slave 1: )"
                           R"(exception 0B: gateway target device failed to respond$)"};
        // The board's noise is the same in every run: its header is out of step.
        QTest::newRow("tcp: noise on the stream")
            << tcp << Setup{Fault::Garbage, 7, {}} << QStringList{readTcp}
            << hexBytes("63 61 44 F2 7E 52 8D")
            << QStringList{
                   R"(board -> master  63 61 44 F2 7E 52 8D  +no CRC +(\d+\.\d ms +)?MBAP header out of )"
                   R"(step \(protocol id 17650, not 0\)$)"};
        // RTU carries no transaction id, so the lines show the CRC's state in its place.
        QTest::newRow("rtu+tcp: request and reply")
            << rtu << Setup{} << QStringList{readRtu} << hexBytes(qPrintable(replyRtu))
            << QStringList{"master -> board  " + readRtu + R"(  CRC ok +slave 1: read discrete)",
                           "board -> master  " + replyRtu +
                               R"( +CRC ok +\d+\.\d ms +slave 1: reply: inputs none on$)"};
        // Six single bytes must again become one line. The pauses between segments therefore
        // cannot mark the end of a frame.
        QTest::newRow("rtu+tcp: a reply in one-byte segments is one frame")
            << rtu << Setup{Fault::None, 0, split} << QStringList{readRtu}
            << hexBytes(qPrintable(replyRtu))
            << QStringList{"board -> master  " + replyRtu +
                           R"( +CRC ok +\d+\.\d ms +slave 1: reply: inputs none on$)"};
        // Both replies are the same six bytes and have no id, so order alone decides: the first is
        // taken for the answer to the second request, and the other finds no request waiting. On
        // Modbus TCP the same fault shows the first as late instead.
        QTest::newRow("rtu+tcp: merged replies are cut by their length")
            << rtu << Setup{Fault::None, 0, merge} << QStringList{readRtu, readRtu}
            << hexBytes(qPrintable(replyRtu + " " + replyRtu))
            << QStringList{R"(-- no reply before the next request to slave 1)",
                           "board -> master  " + replyRtu +
                               R"( +CRC ok +\d+\.\d ms +slave 1: reply: inputs none on$)",
                           "board -> master  " + replyRtu +
                               R"( +CRC ok +unsolicited, no request waiting: slave 1: reply)"};
        // The last CRC byte is inverted, 88 to 77. The master must receive the wrong byte as it
        // is: the monitor reports the error and does not repair or hold back the frame.
        QTest::newRow("rtu+tcp: bad CRC")
            << rtu << Setup{Fault::BadCrc, 0, {}} << QStringList{readRtu}
            << hexBytes("01 02 01 00 A1 77")
            << QStringList{R"(board -> master  01 02 01 00 A1 77 +CRC bad .*CRC wrong)"};
        // The master receives 13 bytes: its own 8 back, then the 5 of exception 06. An exception
        // is used so that the reply cannot be taken for the echo.
        QTest::newRow("rtu+tcp: the line's echo")
            << rtu << Setup{Fault::Exception, 6, {}, true} << QStringList{readRtu}
            << hexBytes(qPrintable(readRtu + " 01 82 06 C0 A2"))
            << QStringList{"board -> master  " + readRtu + R"( +CRC ok +echo of the request)",
                           R"(board -> master  01 82 06 C0 A2 .*exception 06)"};
    }
    // Sets the faults, starts the monitor, plays the requests, then compares three things: the
    // bytes the master got, the lines shown, and the number of frames the board received.
    void framesAreShown() {
        QFETCH(Transport, transport);
        QFETCH(Setup, setup);
        QFETCH(QStringList, requests);
        QFETCH(QByteArray, received);
        QFETCH(QStringList, shown);
        // Set before the monitor starts, so the faults hold from the first connection to the
        // gateway.
        board->setFault(setup.fault, setup.param);
        board->setGatewayFaults(setup.gateway);
        board->setEcho(setup.echo);
        QVERIFY(startMonitor(deviceOf(transport)));
        Client master;
        QVERIFY(master.connect("127.0.0.1", listenPort));
        QByteArray got;
        for (const QString& request : requests) {
            QVERIFY(master.send(hexBytes(qPrintable(request))));
            // A held reply comes with the next; 300 ms is ample for one that does come.
            got += master.read(300);
        }
        // On a slow machine the replies may come after the 300 ms, so only the missing count is
        // waited for, up to 3 s. Surplus bytes already read stay in `got` and make the comparison
        // fail.
        if (got.size() < received.size())
            got += master.read(3000, int(received.size() - got.size()));
        QCOMPARE(hexOf(got), hexOf(received));  // through the monitor unchanged
        for (const QString& pattern : shown) {
            const QRegularExpression line(pattern);
            // The monitor's text reaches the test apart from the bytes it passes, so the check is
            // retried. Exactly one match also catches a frame shown twice.
            QTRY_VERIFY2(linesWith(line).size() == 1, qPrintable(pattern + "\n" + printed));
        }
        // Each request reached the gateway once, as the master sent it.
        QCOMPARE(board->journal().size(), std::size_t(requests.size()));
    }

    // A real master (libmodbus over Modbus TCP) works through the monitor as through the
    // gateway, and each transaction id shows in the monitor's lines and its summary.
    void libmodbusThroughTheMonitor() {
        QVERIFY(startMonitor(deviceOf(Transport::ModbusTcp)));
        // The context connects to the monitor's port, not the gateway's. libmodbus picks the
        // transaction ids itself, so the pattern further down takes any number.
        Modbus master(modbus_new_tcp("127.0.0.1", listenPort));
        QVERIFY(master && modbus_set_slave(master.get(), 1) == 0);
        QVERIFY2(modbus_connect(master.get()) == 0, modbus_strerror(errno));
        // Coils count from 0 and relays from 1, so coil 4 is relay 5. In the same way input 2
        // comes back in in[1].
        QCOMPARE(modbus_write_bit(master.get(), 4, 1), 1);
        QVERIFY(board->relay(5));
        board->setInput(2, true);
        uint8_t in[8] = {};
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, in), 8);
        QCOMPARE(in[1], uint8_t(1));
        QTRY_COMPARE(
            linesWith(QRegularExpression(R"(board -> master .* tid \d+ .*inputs 2 on$)")).size(),
            1);
        // Dropping the context ends the master's connection. Its closing line is awaited before
        // the stop, so that the monitor sees the master leave first.
        master.reset();
        QTRY_VERIFY(output().contains(QRegularExpression(R"(-- the master from 127\.0\.0\.1:\d+ )"
                                                         R"(closed its connection)")));
        QCOMPARE(stopMonitor(), 0);
        // One write and one read make two frames each way. stopMonitor() has already put the
        // summary into `printed`.
        QVERIFY(printed.contains("frames master -> board: 2"));
        QVERIFY(printed.contains("frames board -> master: 2"));
        QVERIFY(!printed.contains("other transaction ids"));
    }

    // The gateway closes an idle connection: the monitor closes the master's too and says
    // so; the master's next connection is passed on as the first was.
    void gatewayClosingIsPassedOn_data() {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("Modbus TCP") << Transport::ModbusTcp;
        QTest::newRow("RTU over TCP") << Transport::RtuOverTcp;
    }
    void gatewayClosingIsPassedOn() {
        QFETCH(Transport, transport);
        GatewayFaults idle;
        // Long enough for the request and its reply, and far below the 3 s that closedWithin()
        // allows.
        idle.idleCloseMs = 300;
        board->setGatewayFaults(idle);
        // Listens on IPv6 while the gateway is on IPv4, so the two addresses in the closing line
        // cannot be mixed up. The machine needs an IPv6 loopback.
        QVERIFY(startMonitor(deviceOf(transport), "[::1]:0"));
        const QByteArray request = transport == Transport::ModbusTcp
                                       ? hexBytes("00 01 00 00 00 06 01 02 00 00 00 08")
                                       : hexBytes("01 02 00 00 00 08 79 CC");
        // The second round shows that the monitor still listens and opens a new gateway connection
        // after the first was closed.
        for (int round = 1; round <= 2; ++round) {
            Client master;
            QVERIFY(master.connect("::1", listenPort));
            QVERIFY(master.send(request));
            // Six is the length of the RTU reply; the TCP one has ten bytes. Only the arrival of a
            // reply matters here, not its content.
            QVERIFY(!master.read(3000, 6).isEmpty());
            QVERIFY(master.closedWithin(3000));
            // The output grows over both rounds, so the expected count is the round's number.
            QTRY_COMPARE(linesWith(QRegularExpression(
                                       R"(-- the gateway at 127\.0\.0\.1:\d+ closed the )"
                                       R"(connection; closed the master's from \[::1\]:\d+ too$)"))
                             .size(),
                         round);
        }
        QCOMPARE(board->connectionsAccepted(), 2L);
        QCOMPARE(linesWith(QRegularExpression("-- a master connected from")).size(), 2);
    }

    // A gateway that refuses: the master's connection is closed at once, with the reason.
    void refusedGatewayClosesTheMaster() {
        // The address has to be taken while the board still exists.
        const QString device = deviceOf(Transport::ModbusTcp);
        board.reset();  // nothing listens there any more
        // The monitor must start and listen although its gateway is gone; the refusal shows only
        // once a master connects.
        QVERIFY(startMonitor(device));
        Client master;
        QVERIFY(master.connect("127.0.0.1", listenPort));
        QVERIFY(master.closedWithin(5000));
        QTRY_COMPARE(linesWith(QRegularExpression(
                                   R"(-- cannot connect to the gateway at 127\.0\.0\.1:\d+ )"
                                   R"(\(Connection refused\): closed the connection of the master )"
                                   R"(from 127\.0\.0\.1:\d+$)"))
                         .size(),
                     1);
    }

    // One master at a time: a second is turned away while the first is connected.
    void secondMasterIsTurnedAway() {
        QVERIFY(startMonitor(deviceOf(Transport::RtuOverTcp)));
        Client first, second;
        QVERIFY(first.connect("127.0.0.1", listenPort));
        // The first master must be known to the monitor before the second connects, or it would be
        // open which of the two is turned away.
        QTRY_VERIFY(output().contains("-- a master connected from"));
        // Connecting still succeeds, and the refusal shows as the close that follows.
        QVERIFY(second.connect("127.0.0.1", listenPort));
        QVERIFY(second.closedWithin(3000));
        // The whole output is searched here, not one line, so $ needs MultilineOption to match at
        // the end of a line.
        QTRY_VERIFY(output().contains(QRegularExpression(
            R"(-- turned away a master from 127\.0\.0\.1:\d+: the monitor passes one master at a )"
            R"(time, and 127\.0\.0\.1:\d+ is connected$)",
            QRegularExpression::MultilineOption)));
        // Turning the second away must not disturb the first: it still gets its six-byte reply.
        QVERIFY(first.send(hexBytes("01 02 00 00 00 08 79 CC")));
        QCOMPARE(first.read(3000, 6).size(), 6);
    }

    // Wrong use of the options ends with 2, an address that cannot be listened on with 1, and
    // --help with 0.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--listen HOST:PORT";
        QTest::newRow("mistyped gateway")
            << QStringList{"--device", "tpc://127.0.0.1:1502"} << 2 << "tcp://HOST[:PORT]";
        QTest::newRow("--listen without a gateway")
            << QStringList{"--device", "/dev/null", "--listen", "127.0.0.1:0"} << 2
            << "--listen goes with a gateway as the device";
        // An IPv6 host needs brackets, as in [::1]:0; without them the port cannot be told from
        // the address.
        QTest::newRow("bad --listen")
            << QStringList{"--device", "tcp://127.0.0.1:1502", "--listen", "::1:0"} << 1
            << "is no address to listen on";
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const testsupport::Finished f = testsupport::run(MONITOR_EXE, args);
        QCOMPARE(f.exitCode, exitCode);
        QVERIFY2(f.all().contains(said), qPrintable(f.all()));
    }
};

// Runs the tests under a QCoreApplication: QProcess and the waits need an event loop, but no
// display is needed.
QTEST_GUILESS_MAIN(MonitorGatewayTest)
#include "tst_monitor_gateway.moc"
