// The board behind its two network gateways, over real loopback sockets (127.0.0.1 and
// ::1): Modbus TCP (MBAP header, no CRC) and RTU over TCP (RTU frames unchanged). Every
// case writes raw bytes and checks the raw bytes that come back, and what the board
// journalled.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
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

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Transport)

namespace {

QString hexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

QString transportName(Transport t) { return t == Transport::ModbusTcp ? "tcp" : "rtu+tcp"; }

// One request and its reply in each framing: the MBAP ADU and the RTU frame.
struct Exchange {
    const char* mbapRequest;
    const char* mbapReply;
    const char* rtuRequest;
    const char* rtuReply;
};

const Exchange kReadInputs = {"12 34 00 00 00 06 01 02 00 00 00 08",
                              "12 34 00 00 00 04 01 02 01 00", "01 02 00 00 00 08 79 CC",
                              "01 02 01 00 A1 88"};

}  // namespace

class BoardGatewayTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    std::unique_ptr<vboard::VirtualBoard> board;
    EventLog events;

    // A board serving both gateways on free ports of `host`, and its pseudo-terminal.
    bool startBoard(const QString& host = "127.0.0.1", bool pty = true) {
        vboard::Config config;
        config.pty = pty;
        config.tcp = vboard::ListenAddress{host.toStdString(), 0};
        config.rtuTcp = vboard::ListenAddress{host.toStdString(), 0};
        board = std::make_unique<vboard::VirtualBoard>(config);
        board->setEventSink(events.sink());
        std::string error;
        if (!board->start(&error)) qWarning("%s", error.c_str());
        return board->running();
    }
    bool connect(Client& client, Transport t, const QString& host = "127.0.0.1") {
        return client.connect(host, board->boundPort(t));
    }
    static QByteArray request(Transport t, const Exchange& e) {
        return hexBytes(t == Transport::ModbusTcp ? e.mbapRequest : e.rtuRequest);
    }
    static QByteArray reply(Transport t, const Exchange& e) {
        return hexBytes(t == Transport::ModbusTcp ? e.mbapReply : e.rtuReply);
    }
    static void bothTransports() {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("Modbus TCP") << Transport::ModbusTcp;
        QTest::newRow("RTU over TCP") << Transport::RtuOverTcp;
    }

  private slots:
    void init() { events.clear(); }
    void cleanup() { board.reset(); }

    // Raw requests in, raw replies out, on both loopback families; the journal holds the
    // RTU frame the board received (over Modbus TCP, as the gateway puts it on its line).
    void answersRawFrames_data() {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("journalled");
        QTest::addColumn<int>("transactionId");
        struct Row {
            const char* name;
            Transport t;
            const char *request, *reply, *journal;
            int tid;
        };
        const Row rows[] = {
            {"tcp: read inputs, transaction id echoed", Transport::ModbusTcp,
             kReadInputs.mbapRequest, kReadInputs.mbapReply, kReadInputs.rtuRequest, 0x1234},
            {"tcp: write coil 2", Transport::ModbusTcp, "00 07 00 00 00 06 01 05 00 02 FF 00",
             "00 07 00 00 00 06 01 05 00 02 FF 00", "01 05 00 02 FF 00 2D FA", 7},
            {"tcp: unit id 0 reads the address", Transport::ModbusTcp,
             "AB CD 00 00 00 06 00 03 00 00 00 01", "AB CD 00 00 00 05 00 03 02 00 01",
             "00 03 00 00 00 01 85 DB", 0xABCD},
            {"tcp: channel pair of relay 2", Transport::ModbusTcp,
             "FF FF 00 00 00 0B 01 10 00 08 00 02 04 00 04 00 1E",
             "FF FF 00 00 00 06 01 10 00 08 00 02", "01 10 00 08 00 02 04 00 04 00 1E 33 C0",
             0xFFFF},
            {"tcp: exception for coil 8", Transport::ModbusTcp,
             "00 02 00 00 00 06 01 05 00 08 FF 00", "00 02 00 00 00 03 01 85 02",
             "01 05 00 08 FF 00 0D F8", 2},
            {"rtu+tcp: read inputs", Transport::RtuOverTcp, kReadInputs.rtuRequest,
             kReadInputs.rtuReply, kReadInputs.rtuRequest, -1},
            {"rtu+tcp: write coil 2", Transport::RtuOverTcp, "01 05 00 02 FF 00 2D FA",
             "01 05 00 02 FF 00 2D FA", "01 05 00 02 FF 00 2D FA", -1},
            {"rtu+tcp: channel pair of relay 2", Transport::RtuOverTcp,
             "01 10 00 08 00 02 04 00 04 00 1E 33 C0", "01 10 00 08 00 02 C0 0A",
             "01 10 00 08 00 02 04 00 04 00 1E 33 C0", -1},
            {"rtu+tcp: exception for coil 8", Transport::RtuOverTcp, "01 05 00 08 FF 00 0D F8",
             "01 85 02 C3 51", "01 05 00 08 FF 00 0D F8", -1},
        };
        for (const char* host : {"127.0.0.1", "::1"})
            for (const Row& r : rows)
                QTest::addRow("%s, %s", r.name, host)
                    << r.t << QString(host) << hexBytes(r.request) << hexBytes(r.reply)
                    << hexOf(hexBytes(r.journal)) << r.tid;
    }
    void answersRawFrames() {
        QFETCH(Transport, transport);
        QFETCH(QString, host);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, journalled);
        QFETCH(int, transactionId);
        QVERIFY(startBoard(host, false));
        Client client;
        QVERIFY(connect(client, transport, host));
        QVERIFY(client.send(request));
        QCOMPARE(hexOf(client.read(3000, reply.size())), hexOf(reply));
        // Nothing after the reply: the board writes a reply in one go, so anything more
        // would follow it within microseconds on loopback; 100 ms is ample.
        QVERIFY(client.read(100).isEmpty());
        QVERIFY(board->waitForFrames(1, 3000));
        const vboard::Frame f = board->journal().at(0);
        QCOMPARE(testsupport::hex(f.bytes), journalled);
        QVERIFY(f.crcOk);
        QCOMPARE(f.transport, transport);
        QCOMPARE(f.connection, 1);
        QCOMPARE(f.transactionId, transactionId);
    }

    // One board: a write through one gateway shows through the other and on the
    // pseudo-terminal, and the journal holds all three in order.
    void oneBoardBehindEveryGateway() {
        QVERIFY(startBoard());
        Client tcp, rtu;
        QVERIFY(connect(tcp, Transport::ModbusTcp));
        QVERIFY(connect(rtu, Transport::RtuOverTcp));
        QVERIFY(tcp.send(hexBytes("00 01 00 00 00 06 01 05 00 02 FF 00")));
        QCOMPARE(tcp.read(3000, 12).size(), 12);
        QVERIFY(board->relay(3));
        board->setInput(1, true);
        QVERIFY(rtu.send(hexBytes("01 01 00 00 00 08 3D CC")));  // read coils
        QCOMPARE(hexOf(rtu.read(3000, 6)), hexOf(hexBytes("01 01 01 04 50 4B")));
        QVERIFY(rtu.send(hexBytes(kReadInputs.rtuRequest)));
        QCOMPARE(hexOf(rtu.read(3000, 6)), hexOf(hexBytes("01 02 01 01 60 48")));
        Modbus master = connectMaster(board->portPath(), 1);
        QVERIFY(master);
        uint8_t bits[8] = {};
        QCOMPARE(modbus_read_bits(master.get(), 0, 8, bits), 8);
        QCOMPARE(bits[2], uint8_t(1));
        const auto journal = board->journal();
        QCOMPARE(journal.size(), std::size_t(4));
        QCOMPARE(journal[0].transport, Transport::ModbusTcp);
        QCOMPARE(journal[1].transport, Transport::RtuOverTcp);
        QCOMPARE(journal[1].connection, 2);
        QCOMPARE(journal[3].transport, Transport::Pty);
        QCOMPARE(journal[3].connection, 0);
        const auto connected = [&](const char* pattern) {
            return events.lines().filter(QRegularExpression(pattern)).size() == 1;
        };
        QTRY_VERIFY(connected(R"(^connection 1 from 127\.0\.0\.1:\d+ \(Modbus TCP\)$)"));
        QVERIFY(connected(R"(^connection 2 from 127\.0\.0\.1:\d+ \(RTU over TCP\)$)"));
    }

    // TCP is a stream: a request may come a byte at a time, or two in one segment; the
    // board cuts each by its length and answers each once.
    void requestsAreCutByLength_data() {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("how");
        for (const auto t : {Transport::ModbusTcp, Transport::RtuOverTcp})
            for (const char* how : {"one byte a write", "two requests in one write"})
                QTest::addRow("%s, %s", qPrintable(transportName(t)), how) << t << QString(how);
    }
    void requestsAreCutByLength() {
        QFETCH(Transport, transport);
        QFETCH(QString, how);
        QVERIFY(startBoard());
        Client client;
        QVERIFY(connect(client, transport));
        const QByteArray req = request(transport, kReadInputs);
        const QByteArray rep = reply(transport, kReadInputs);
        if (how == "one byte a write") {
            // A pause between the writes, so that each arrives as a segment of its own.
            for (char b : req) {
                QVERIFY(client.send(QByteArray(1, b)));
                QTest::qSleep(3);
            }
            QCOMPARE(hexOf(client.read(3000, rep.size())), hexOf(rep));
            QCOMPARE(board->inFlight().overlaps, 0L);
        } else {
            QVERIFY(client.send(req + req));
            QCOMPARE(hexOf(client.read(3000, 2 * rep.size())), hexOf(rep + rep));
            // The second came before the first was answered: the record shows it.
            QCOMPARE(board->inFlight().overlaps, 1L);
            QCOMPARE(board->inFlight().mostOnOneConnection, 2);
        }
        QCOMPARE(board->journal().size(), std::size_t(how == "one byte a write" ? 1 : 2));
        for (const auto& f : board->journal()) QVERIFY(f.crcOk);
    }

    // The board's faults over each gateway; over Modbus TCP a bad CRC on the line becomes
    // the gateway's exception 0x0B, and garbage is noise on the stream itself.
    void faults_data() {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<QByteArray>("expected");  // the whole reply; empty: silence
        QTest::addColumn<int>("length");           // for noise: how many bytes
        QTest::addColumn<int>("atLeastMs");
        const auto tcp = Transport::ModbusTcp, rtu = Transport::RtuOverTcp;
        QTest::newRow("tcp: silent") << tcp << Fault::Silent << 0 << QByteArray() << 0 << 0;
        QTest::newRow("rtu+tcp: silent") << rtu << Fault::Silent << 0 << QByteArray() << 0 << 0;
        QTest::newRow("tcp: bad CRC on the line, exception 0B")
            << tcp << Fault::BadCrc << 0 << hexBytes("12 34 00 00 00 03 01 82 0B") << 0 << 0;
        QTest::newRow("rtu+tcp: bad CRC")
            << rtu << Fault::BadCrc << 0 << hexBytes("01 02 01 00 A1 77") << 0 << 0;
        QTest::newRow("tcp: busy")
            << tcp << Fault::Exception << 6 << hexBytes("12 34 00 00 00 03 01 82 06") << 0 << 0;
        QTest::newRow("rtu+tcp: busy")
            << rtu << Fault::Exception << 6 << hexBytes("01 82 06 C0 A2") << 0 << 0;
        QTest::newRow("tcp: late 200 ms")
            << tcp << Fault::Late << 200 << hexBytes(kReadInputs.mbapReply) << 0 << 200;
        QTest::newRow("rtu+tcp: late 200 ms")
            << rtu << Fault::Late << 200 << hexBytes(kReadInputs.rtuReply) << 0 << 200;
        QTest::newRow("tcp: garbage") << tcp << Fault::Garbage << 7 << QByteArray() << 7 << 0;
        QTest::newRow("rtu+tcp: garbage") << rtu << Fault::Garbage << 9 << QByteArray() << 9 << 0;
    }
    void faults() {
        QFETCH(Transport, transport);
        QFETCH(Fault, fault);
        QFETCH(int, param);
        QFETCH(QByteArray, expected);
        QFETCH(int, length);
        QFETCH(int, atLeastMs);
        QVERIFY(startBoard());
        board->setFault(fault, param);
        Client client;
        QVERIFY(connect(client, transport));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.send(request(transport, kReadInputs)));
        // Silence is shown by 400 ms without a byte: a reply comes within a millisecond.
        const QByteArray got = client.read(length || !expected.isEmpty() ? 3000 : 400,
                                           length ? length : int(expected.size()));
        const qint64 ms = clock.elapsed();
        if (length) {
            QCOMPARE(got.size(), length);
            QVERIFY(got != reply(transport, kReadInputs).left(length));
        } else {
            QCOMPARE(hexOf(got), hexOf(expected));
        }
        QVERIFY2(ms >= atLeastMs * 9 / 10, qPrintable(QString::number(ms)));
        QVERIFY(board->waitForFrames(1, 3000));
        // The fault ends; the same connection is served as before.
        board->setFault(Fault::None);
        client.read(50);  // nothing is due; this only makes sure of it
        QVERIFY(client.send(request(transport, kReadInputs)));
        QCOMPARE(hexOf(client.read(3000, reply(transport, kReadInputs).size())),
                 hexOf(reply(transport, kReadInputs)));
    }

    // The master's own bytes back before the reply: a transparent gateway passes its
    // line's echo on, a translating one never does.
    void echoWhereAGatewayPassesIt_data() { bothTransports(); }
    void echoWhereAGatewayPassesIt() {
        QFETCH(Transport, transport);
        QVERIFY(startBoard());
        board->setEcho(true);
        Client client;
        QVERIFY(connect(client, transport));
        const QByteArray req = request(transport, kReadInputs);
        const QByteArray expected = transport == Transport::RtuOverTcp
                                        ? req + reply(transport, kReadInputs)
                                        : reply(transport, kReadInputs);
        QVERIFY(client.send(req));
        QCOMPARE(hexOf(client.read(3000, expected.size())), hexOf(expected));
        QVERIFY(client.read(100).isEmpty());  // no second echo: see answersRawFrames
    }

    // Wire pacing: the gateway hands the reply on whole once its line has carried the
    // request and the reply (8 + 6 bytes at 9600 baud, and the silence between).
    void wirePacingBehindTheGateway_data() { bothTransports(); }
    void wirePacingBehindTheGateway() {
        QFETCH(Transport, transport);
        QVERIFY(startBoard());
        board->setWireSpeed(true);
        Client client;
        QVERIFY(connect(client, transport));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.send(request(transport, kReadInputs)));
        const QByteArray rep = reply(transport, kReadInputs);
        const QList<QByteArray> reads = client.reads(3000, rep.size());
        const qint64 lineNs = qint64(8 + 6) * 10 * 1000000000 / 9600;
        QVERIFY2(clock.nsecsElapsed() >= lineNs, qPrintable(QString::number(clock.nsecsElapsed())));
        QCOMPARE(reads.size(), 1);
        QCOMPARE(hexOf(reads[0]), hexOf(rep));
    }

    // The relay faults are the board's, whatever reaches it.
    void relayFaultsBehindTheGateway_data() { bothTransports(); }
    void relayFaultsBehindTheGateway() {
        QFETCH(Transport, transport);
        QVERIFY(startBoard());
        board->setStuck(3, true);
        board->setNoReturn(2, true);
        Client client;
        QVERIFY(connect(client, transport));
        const Exchange writeCoil = {"00 01 00 00 00 06 01 05 00 02 FF 00",
                                    "00 01 00 00 00 06 01 05 00 02 FF 00",
                                    "01 05 00 02 FF 00 2D FA", "01 05 00 02 FF 00 2D FA"};
        QVERIFY(client.send(request(transport, writeCoil)));
        QCOMPARE(hexOf(client.read(3000, 12)), hexOf(reply(transport, writeCoil)));
        QVERIFY(!board->relay(3));
        const Exchange pulse = {"00 02 00 00 00 0B 01 10 00 08 00 02 04 00 04 00 02",
                                "00 02 00 00 00 06 01 10 00 08 00 02",
                                "01 10 00 08 00 02 04 00 04 00 02 32 09",
                                "01 10 00 08 00 02 C0 0A"};
        QVERIFY(client.send(request(transport, pulse)));
        QCOMPARE(hexOf(client.read(3000, reply(transport, pulse).size())),
                 hexOf(reply(transport, pulse)));
        QVERIFY(board->relay(2));
        // The pulse is 0.2 s; a relay that returns does so well within 500 ms.
        QTest::qWait(500);
        QVERIFY(board->relay(2));
    }

    // The gateway's faults.
    void splitRepliesArriveApart_data() { bothTransports(); }
    void splitRepliesArriveApart() {
        QFETCH(Transport, transport);
        QVERIFY(startBoard());
        GatewayFaults g;
        g.split = true;
        g.splitGapMs = 20;  // wide enough that a busy machine still reads each byte apart
        board->setGatewayFaults(g);
        Client client;
        QVERIFY(connect(client, transport));
        const QByteArray rep = reply(transport, kReadInputs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.send(request(transport, kReadInputs)));
        const QList<tcptest::TimedRead> reads = client.timedReads(3000, rep.size());
        QVERIFY(board->waitForFrames(1, 3000));
        const auto received = board->journal().at(0).time;
        QByteArray joined;
        for (const tcptest::TimedRead& r : reads) {
            joined += r.bytes;
            // Each byte its own segment, read apart: byte n leaves n gaps after the request
            // came, so no read holds more than were out by its time. A read that came late
            // may hold several; one that came in time holds one.
            const auto gaps = (r.at - received) / std::chrono::milliseconds(20);
            QVERIFY2(
                joined.size() <= gaps + 1,
                qPrintable(QStringLiteral("%1 bytes after %2 gaps").arg(joined.size()).arg(gaps)));
        }
        QCOMPARE(hexOf(joined), hexOf(rep));
        QVERIFY2(clock.elapsed() >= (rep.size() - 1) * 20 * 9 / 10,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(board->inFlight().overlaps, 0L);
    }

    // A reply held back and sent in one write with the next: the first request sees
    // nothing, the second both replies in one segment.
    void mergedReplies_data() { bothTransports(); }
    void mergedReplies() {
        QFETCH(Transport, transport);
        QVERIFY(startBoard());
        GatewayFaults g;
        g.merge = true;
        board->setGatewayFaults(g);
        Client client;
        QVERIFY(connect(client, transport));
        const Exchange second = {"12 35 00 00 00 06 01 03 00 00 00 01",
                                 "12 35 00 00 00 05 01 03 02 00 01", "01 03 00 00 00 01 84 0A",
                                 "01 03 02 00 01 79 84"};
        QVERIFY(client.send(request(transport, kReadInputs)));
        // Held: a reply that went out would be here within a millisecond; 300 ms is ample.
        QVERIFY(client.read(300).isEmpty());
        QVERIFY(client.send(request(transport, second)));
        const QByteArray both = reply(transport, kReadInputs) + reply(transport, second);
        const QList<QByteArray> reads = client.reads(3000, both.size());
        QCOMPARE(reads.size(), 1);
        QCOMPARE(hexOf(reads[0]), hexOf(both));
        // The second request came while the first waited for its reply.
        QCOMPARE(board->inFlight().overlaps, 1L);
        // Off again: a held reply is not kept back any longer.
        QVERIFY(client.send(request(transport, kReadInputs)));
        QVERIFY(client.read(200).isEmpty());  // held, as above
        board->setGatewayFaults({});
        QCOMPARE(hexOf(client.read(3000, reply(transport, kReadInputs).size())),
                 hexOf(reply(transport, kReadInputs)));
    }

    // The gateway closes a connection that has said nothing for its idle time; the next
    // connection is served as usual.
    void idleConnectionIsClosed_data() { bothTransports(); }
    void idleConnectionIsClosed() {
        QFETCH(Transport, transport);
        QVERIFY(startBoard());
        GatewayFaults g;
        g.idleCloseMs = 300;
        board->setGatewayFaults(g);
        Client client;
        QVERIFY(connect(client, transport));
        QVERIFY(client.send(request(transport, kReadInputs)));
        QCOMPARE(client.read(3000, reply(transport, kReadInputs).size()).size(),
                 reply(transport, kReadInputs).size());
        // Closed, and not before the idle time: 300 ms after the reply left, as the board
        // recorded it; seen here no earlier than it happened.
        QVERIFY(client.closedWithin(3000));
        const auto seenClosed = std::chrono::steady_clock::now();
        const vboard::Frame answered = board->journal().at(0);
        QVERIFY(testsupport::replied(answered));
        const auto idleFor =
            std::chrono::duration_cast<std::chrono::milliseconds>(seenClosed - answered.replied);
        QVERIFY2(idleFor.count() >= 300, qPrintable(QString::number(idleFor.count())));
        QTRY_VERIFY(
            events.contains("connection 1 closed: idle for 300 ms (the gateway's idle time)"));
        QTRY_COMPARE(board->openConnections(), 0);
        QVERIFY(connect(client, transport));
        QVERIFY(client.send(request(transport, kReadInputs)));
        QCOMPARE(hexOf(client.read(3000, reply(transport, kReadInputs).size())),
                 hexOf(reply(transport, kReadInputs)));
        QCOMPARE(board->connectionsAccepted(), 2L);
    }

    // A gateway that answers with another transaction id.
    void wrongTransactionId_data() {
        QTest::addColumn<GatewayFaults::TransactionId>("fault");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");
        using Id = GatewayFaults::TransactionId;
        QTest::newRow("echo") << Id::Echo << hexBytes(kReadInputs.mbapRequest)
                              << hexBytes(kReadInputs.mbapReply);
        QTest::newRow("off by one") << Id::Next << hexBytes(kReadInputs.mbapRequest)
                                    << hexBytes("12 35 00 00 00 04 01 02 01 00");
        QTest::newRow("off by one wraps")
            << Id::Next << hexBytes("FF FF 00 00 00 06 01 02 00 00 00 08")
            << hexBytes("00 00 00 00 00 04 01 02 01 00");
        QTest::newRow("always 0") << Id::Zero << hexBytes(kReadInputs.mbapRequest)
                                  << hexBytes("00 00 00 00 00 04 01 02 01 00");
    }
    void wrongTransactionId() {
        QFETCH(GatewayFaults::TransactionId, fault);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        QVERIFY(startBoard());
        GatewayFaults g;
        g.transactionId = fault;
        board->setGatewayFaults(g);
        Client client;
        QVERIFY(connect(client, Transport::ModbusTcp));
        QVERIFY(client.send(request));
        QCOMPARE(hexOf(client.read(3000, expected.size())), hexOf(expected));
    }

    // The record of requests in flight: one at a time on each of two connections at
    // once is no overlap, though the board had two in flight.
    void inFlightRecord() {
        QVERIFY(startBoard());
        board->setFault(Fault::Late, 150);
        Client a, b;
        QVERIFY(connect(a, Transport::ModbusTcp));
        QVERIFY(connect(b, Transport::RtuOverTcp));
        QVERIFY(a.send(request(Transport::ModbusTcp, kReadInputs)));
        QVERIFY(b.send(request(Transport::RtuOverTcp, kReadInputs)));
        QCOMPARE(a.read(3000, 10).size(), 10);
        QCOMPARE(b.read(3000, 6).size(), 6);
        vboard::InFlightRecord r = board->inFlight();
        QCOMPARE(r.mostOnOneConnection, 1);
        QCOMPARE(r.mostOnBoard, 2);
        QCOMPARE(r.overlaps, 0L);
        // A request that no reply follows is not in flight: silence, then a request.
        board->setFault(Fault::Silent);
        QVERIFY(a.send(request(Transport::ModbusTcp, kReadInputs)));
        QVERIFY(board->waitForFrames(3, 3000));
        board->setFault(Fault::None);
        QVERIFY(a.send(request(Transport::ModbusTcp, kReadInputs)));
        QCOMPARE(a.read(3000, 10).size(), 10);
        QCOMPARE(board->inFlight().overlaps, 0L);
        board->clearJournal();
        QCOMPARE(board->inFlight().mostOnBoard, 0);
    }

    // A master that goes away, in the middle of a request or while its reply is due,
    // leaves the board serving the next one; what it left half sent is journalled.
    void clientsComeAndGo_data() {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("how");
        for (const auto t : {Transport::ModbusTcp, Transport::RtuOverTcp})
            for (const char* how : {"half a request", "reply pending", "at once"})
                QTest::addRow("%s, %s", qPrintable(transportName(t)), how) << t << QString(how);
    }
    void clientsComeAndGo() {
        QFETCH(Transport, transport);
        QFETCH(QString, how);
        QVERIFY(startBoard());
        const QByteArray req = request(transport, kReadInputs);
        for (int round = 1; round <= 3; ++round) {
            Client client;
            QVERIFY(connect(client, transport));
            if (how == "half a request") QVERIFY(client.send(req.left(5)));
            if (how == "reply pending") {
                board->setFault(Fault::Late, 100);
                QVERIFY(client.send(req));
                QVERIFY(board->waitForFrames(std::size_t(round), 3000));
            }
            client.close();
            QTRY_COMPARE(board->openConnections(), 0);
            board->setFault(Fault::None);
        }
        QTest::qWait(150);  // the late replies (100 ms) have had their time to do harm
        QCOMPARE(board->connectionsAccepted(), 3L);
        if (how == "half a request") {
            const auto journal = board->journal();
            QCOMPARE(journal.size(), std::size_t(3));
            QCOMPARE(testsupport::hex(journal[0].bytes), hexOf(req.left(5)));
            QVERIFY(!journal[0].crcOk);
        }
        QVERIFY(events.contains("connection 3 closed: the master hung up"));
        Client client;
        QVERIFY(connect(client, transport));
        QVERIFY(client.send(req));
        QCOMPARE(hexOf(client.read(3000, reply(transport, kReadInputs).size())),
                 hexOf(reply(transport, kReadInputs)));
        QVERIFY(board->running());
    }

    // An MBAP header that no master sends: nothing after it can be trusted, the gateway
    // hangs up, and the bytes are journalled as they came.
    void mbapOutOfStepHangsUp_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("protocol id 1")
            << hexBytes("00 01 00 01 00 06 01 02 00 00 00 08") << "protocol id 1, not 0";
        QTest::newRow("length 0") << hexBytes("00 01 00 00 00 00 01 02")
                                  << "length 0, outside 2 to 254";
        QTest::newRow("length 300")
            << hexBytes("00 01 00 00 01 2C 01 02") << "length 300, outside 2 to 254";
    }
    void mbapOutOfStepHangsUp() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QVERIFY(startBoard());
        Client client;
        QVERIFY(connect(client, Transport::ModbusTcp));
        QVERIFY(client.send(bytes));
        QVERIFY(client.closedWithin(3000));
        QVERIFY(board->waitForFrames(1, 3000));
        QCOMPARE(testsupport::hex(board->journal()[0].bytes), hexOf(bytes));
        QTRY_VERIFY(
            events.contains("connection 1 closed: the MBAP header is out of step (" + why + ")"));
    }

    // Port 0 takes a free port that the board tells; a port in use is refused in words.
    void boundPortsAndRefusal() {
        QVERIFY(startBoard("::1", false));
        const int tcp = board->boundPort(Transport::ModbusTcp);
        const int rtu = board->boundPort(Transport::RtuOverTcp);
        QVERIFY(tcp > 0 && rtu > 0 && tcp != rtu);
        QCOMPARE(QString::fromStdString(board->boundAddress(Transport::ModbusTcp)),
                 QString("[::1]:%1").arg(tcp));
        QVERIFY(board->ttyPath().empty());
        QVERIFY(!QFileInfo::exists(QString::fromStdString(board->portPath())));

        vboard::Config taken;
        taken.pty = false;
        taken.tcp = vboard::ListenAddress{"::1", tcp};
        vboard::VirtualBoard second(taken);
        std::string error;
        QVERIFY(!second.start(&error));
        QVERIFY2(QString::fromStdString(error).startsWith(
                     QString("cannot listen on [::1]:%1: ").arg(tcp)),
                 error.c_str());
        QVERIFY(QString::fromStdString(error).endsWith("(Modbus TCP)"));

        vboard::Config nowhere;
        nowhere.pty = false;
        vboard::VirtualBoard third(nowhere);
        QVERIFY(!third.start(&error));
        QVERIFY(QString::fromStdString(error).contains("nowhere to serve"));
    }

    // The program: its options, its serving lines (the address as the program takes
    // it), its commands.
    void programServesTheGateways() {
        QProcess program;
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(VIRTUAL_BOARD_EXE, {"--no-pty", "--tcp", "0", "--rtu-tcp", "[::1]:0"});
        QVERIFY(program.waitForStarted(10000));
        QString out;
        const QRegularExpression tcpLine(
            R"(relayboard: serving on tcp://127\.0\.0\.1:(\d+) \(Modbus TCP\) at address 1\n)");
        const QRegularExpression rtuLine(
            R"(relayboard: serving on rtu\+tcp://\[::1\]:(\d+) \(RTU over TCP\) at address 1\n)");
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(program.readAllStandardOutput());
                return tcpLine.match(out).hasMatch() && rtuLine.match(out).hasMatch();
            },
            10000));
        QVERIFY2(!out.contains("/dev/"), qPrintable(out));
        Client tcp, rtu;
        QVERIFY(tcp.connect("127.0.0.1", tcpLine.match(out).captured(1).toInt()));
        QVERIFY(rtu.connect("::1", rtuLine.match(out).captured(1).toInt()));
        auto command = [&](const QByteArray& line, const QString& answer) {
            program.write(line + "\n");
            return QTest::qWaitFor(
                [&] {
                    out += QString::fromUtf8(program.readAllStandardOutput());
                    return out.contains(answer);
                },
                5000);
        };
        QVERIFY(command("gateway tid zero", "gateway tid zero\n"));
        QVERIFY(tcp.send(hexBytes(kReadInputs.mbapRequest)));
        QCOMPARE(hexOf(tcp.read(3000, 10)), hexOf(hexBytes("00 00 00 00 00 04 01 02 01 00")));
        QVERIFY(command("gateway split 3", "gateway split 3 ms, tid zero\n"));
        QVERIFY(command("gateway idle 5000", "gateway split 3 ms, idle 5000 ms, tid zero\n"));
        QVERIFY(command("gateway merge", "gateway split 3 ms, merge, idle 5000 ms, tid zero\n"));
        QVERIFY(command("gateway split off", "gateway merge, idle 5000 ms, tid zero\n"));
        QVERIFY(command("gateway off", "gateway none\n"));
        QVERIFY(command("gateway idle -1", "error: idle time \"-1\" out of range"));
        QVERIFY(command("gateway bounce", "error: usage: gateway split"));
        QVERIFY(rtu.send(hexBytes(kReadInputs.rtuRequest)));
        QCOMPARE(rtu.read(3000, 6).size(), 6);
        QVERIFY(command("connections",
                        "2 open, 2 accepted; requests in flight at once: 1 at "
                        "most on one connection, 1 on the board, 0 requests sent "
                        "before the previous was answered"));
        QVERIFY(command("status", ", gateway none\n"));
        QVERIFY(command("help", "stop the board and leave"));
        QVERIFY(out.contains("gateway split [MS]"));
        QVERIFY(out.contains("gateway tid next|zero"));
        QVERIFY(out.contains("connections "));
        QVERIFY(out.contains("connection 1 from 127.0.0.1:"));
        QVERIFY(out.contains("(RTU over TCP)"));
        program.closeWriteChannel();
        program.terminate();
        QCOMPARE(testsupport::finished(program).exitCode, 0);
    }

    void programOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--rtu-tcp [HOST:]PORT";
        QTest::newRow("--help: no pty") << QStringList{"--help"} << 0 << "--no-pty";
        QTest::newRow("no port") << QStringList{"--tcp", "127.0.0.1"} << 2
                                 << "--tcp \"127.0.0.1\" is no address to listen on";
        QTest::newRow("IPv6 without brackets")
            << QStringList{"--rtu-tcp", "::1:1502"} << 2 << "an IPv6 address goes in brackets";
        QTest::newRow("port too high")
            << QStringList{"--tcp", "70000"} << 2 << "is no address to listen on";
        QTest::newRow("nowhere") << QStringList{"--no-pty"} << 1 << "nowhere to serve";
    }
    void programOptions() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const testsupport::Finished f = testsupport::run(VIRTUAL_BOARD_EXE, args);
        QCOMPARE(f.exitCode, exitCode);
        QVERIFY2(f.all().contains(said), qPrintable(f.all()));
    }
};

QTEST_GUILESS_MAIN(BoardGatewayTest)
#include "tst_board_gateway.moc"
