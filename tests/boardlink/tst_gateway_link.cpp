// The board link through a network gateway, over real loopback TCP (127.0.0.1 and ::1):
// the virtual board plays a Modbus TCP gateway and a transparent one (RTU over TCP), and
// records the RTU frames that reach its line. Every request of the link goes through both
// and puts on the line the bytes it puts there over a serial port; then what real gateways
// do wrong, one row each; then connections that cannot be made.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "boardlink/board_link.h"
#include "boardlink/link_thread.h"
#include "boardlink/ports.h"
#include "core/modbus_words.h"
#include "support/test_support.h"
#include "vboard/virtual_board.h"

using boardlink::BoardLink;
using boardlink::Failure;
using testsupport::journalHex;
using Clock = std::chrono::steady_clock;

namespace {

enum class Kind { ModbusTcp, RtuTcp };

QString schemeOf(Kind kind) {
    return kind == Kind::ModbusTcp ? QStringLiteral("tcp") : QStringLiteral("rtu+tcp");
}

// Every (kind, loopback address) pair as rows, each given the rest of its row by `more`.
template <typename More>
void eachGateway(const char* name, More more) {
    for (const Kind kind : {Kind::ModbusTcp, Kind::RtuTcp})
        for (const char* host : {"127.0.0.1", "::1"})
            more(QTest::newRow(qPrintable(QStringLiteral("%1, %2 over %3")
                                              .arg(QString::fromLatin1(name), schemeOf(kind),
                                                   QString::fromLatin1(host))))
                 << kind << QString::fromLatin1(host));
}

// A loopback port that nothing listens on: bound once to learn a free one, then closed.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

Q_DECLARE_METATYPE(Kind)

class GatewayLinkTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanup();
    void everyRequest_data();
    void everyRequest();
    void gatewayFaults_data();
    void gatewayFaults();
    void boardFaultsThroughTheGateway_data();
    void boardFaultsThroughTheGateway();
    void typedFrame_data();
    void typedFrame();
    void idleCloseReconnectsOnce_data();
    void idleCloseReconnectsOnce();
    void oneRequestAtATime_data();
    void oneRequestAtATime();
    void refusedGateway();
    void unreachableGatewayWithinTheTimeout();

  private:
    // A board serving both gateways on `host`, and a link to it through `kind`.
    std::unique_ptr<BoardLink> start(Kind kind, const QString& host);
    QTemporaryDir runtime_;
    std::optional<vboard::VirtualBoard> board_;
    QString bound_;  // where the link connected: "127.0.0.1:PORT", "[::1]:PORT"
};

void GatewayLinkTest::initTestCase() {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

void GatewayLinkTest::cleanup() { board_.reset(); }

std::unique_ptr<BoardLink> GatewayLinkTest::start(Kind kind, const QString& host) {
    vboard::Config config;
    config.name = "gateway";
    config.pty = false;
    config.tcp = vboard::ListenAddress{host.toStdString(), 0};
    config.rtuTcp = vboard::ListenAddress{host.toStdString(), 0};
    board_.emplace(config);
    std::string error;
    if (!board_->start(&error)) {
        qWarning("%s", error.c_str());
        return nullptr;
    }
    const auto transport =
        kind == Kind::ModbusTcp ? vboard::Transport::ModbusTcp : vboard::Transport::RtuOverTcp;
    bound_ = QString::fromStdString(board_->boundAddress(transport));
    auto link = BoardLink::create(QStringLiteral("%1://%2").arg(schemeOf(kind), bound_), 9600);
    if (!link || link->connect() != 0) return nullptr;
    link->setSlave(1);
    return link;
}

enum class Ask { Relay, AllRelays, TimedSwitch, Inputs, Relays, AddressRead, AddressWrite };
Q_DECLARE_METATYPE(Ask)

void GatewayLinkTest::everyRequest_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<Ask>("ask");
    QTest::addColumn<QString>("frame");  // on the board's line, as over a serial port
    const QList<std::tuple<const char*, Ask, const char*>> asks{
        {"relay 3 on", Ask::Relay, "01 05 00 02 FF 00 2D FA"},
        {"all relays on", Ask::AllRelays, "01 0F 00 00 00 08 01 FF BE D5"},
        {"relay 2 on for 3 s", Ask::TimedSwitch, "01 10 00 08 00 02 04 00 04 00 1E 33 C0"},
        {"read inputs", Ask::Inputs, "01 02 00 00 00 08 79 CC"},
        {"read relays", Ask::Relays, "01 01 00 00 00 08 3D CC"},
        {"address at 0", Ask::AddressRead, "00 03 00 00 00 01 85 DB"},
        {"address 1 written at 0", Ask::AddressWrite, "00 10 00 00 00 01 02 00 01 6A 00"},
    };
    for (const auto& [name, ask, frame] : asks)
        eachGateway(name, [&, ask = ask, frame = frame](QTestData& row) {
            row << ask << QString::fromLatin1(frame);
        });
}

void GatewayLinkTest::everyRequest() {
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    QFETCH(Ask, ask);
    QFETCH(QString, frame);
    auto link = start(kind, host);
    QVERIFY(link);
    QCOMPARE(
        link->displayName(),
        (kind == Kind::ModbusTcp ? QStringLiteral("TCP ") : QStringLiteral("RTU/TCP ")) + bound_);
    board_->setInput(2, true);
    board_->setInput(8, true);
    BoardLink::Channels channels{};
    int address = -1;
    boardlink::Result result;
    switch (ask) {
        case Ask::Relay:
            result = link->writeRelay(3, true);
            QVERIFY(board_->relay(3));
            break;
        case Ask::AllRelays:
            result = link->writeAllRelays(true);
            break;
        case Ask::TimedSwitch:
            result = link->startTimedSwitch(2, core::kModeTimedClose, 30);
            break;
        case Ask::Inputs:
            result = link->readInputs(channels);
            QCOMPARE(channels,
                     (BoardLink::Channels{false, true, false, false, false, false, false, true}));
            break;
        case Ask::Relays:
            result = link->readRelays(channels);
            QCOMPARE(channels, BoardLink::Channels{});
            break;
        case Ask::AddressRead: {
            // Unit id 0 is address 0, which the board answers whatever its own address.
            BoardLink::AddressZero zero(*link);
            result = link->readAddressRegister(address);
            QCOMPARE(address, 1);
            break;
        }
        case Ask::AddressWrite: {
            BoardLink::AddressZero zero(*link);
            result = link->writeAddressRegister(1);
            break;
        }
    }
    QVERIFY2(result.ok(), result.reason().c_str());
    QVERIFY(!result.reconnected());
    QCOMPARE(journalHex(*board_), QStringList{frame});
}

// What real gateways do wrong. Each row: the fault, what the first request gets, and that
// the link is in step again at once: the next request, the fault gone, reads the inputs as
// they are now, never a reply left over from before.
enum class GatewayFault { Split, Merge, NextId, ZeroId, ZeroIdAfterLate, EchoedThenZero };
Q_DECLARE_METATYPE(GatewayFault)

void GatewayLinkTest::gatewayFaults_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<GatewayFault>("fault");
    QTest::addColumn<Failure>("first");   // what the first request under the fault gets
    QTest::addColumn<Failure>("second");  // the second, still under the fault
    QTest::addColumn<QString>("reason");  // a part of the first failure's words
    // A reply in one-byte segments is put together by its length: never a bad CRC.
    eachGateway("reply split into bytes", [](QTestData& row) {
        row << GatewayFault::Split << Failure::None << Failure::None << QString();
    });
    const auto tcp = [](const char* name, GatewayFault fault, Failure first, Failure second,
                        const char* reason) {
        for (const char* host : {"127.0.0.1", "::1"})
            QTest::newRow(qPrintable(QStringLiteral("%1, tcp over %2").arg(name, host)))
                << Kind::ModbusTcp << QString::fromLatin1(host) << fault << first << second
                << QString::fromLatin1(reason);
    };
    const auto rtu = [](const char* name, GatewayFault fault, Failure first, Failure second,
                        const char* reason) {
        for (const char* host : {"127.0.0.1", "::1"})
            QTest::newRow(qPrintable(QStringLiteral("%1, rtu+tcp over %2").arg(name, host)))
                << Kind::RtuTcp << QString::fromLatin1(host) << fault << first << second
                << QString::fromLatin1(reason);
    };
    // A reply held back and sent with the next: the first request gets none; over Modbus
    // TCP the second passes the first's reply over by its transaction id and takes its
    // own; over RTU over TCP the second sees two replies where one was due, and says its
    // answer may be an earlier request's (never a bad CRC).
    tcp("replies merged", GatewayFault::Merge, Failure::TimedOut, Failure::None, "time-out");
    rtu("replies merged", GatewayFault::Merge, Failure::TimedOut, Failure::StaleReply, "time-out");
    // A gateway out of step: its reply is another request's, said so in words.
    tcp("another transaction id", GatewayFault::NextId, Failure::OtherTransaction,
        Failure::OtherTransaction, "transaction id");
    // A gateway that never echoes the id answers 0: its replies are taken.
    tcp("transaction id 0", GatewayFault::ZeroId, Failure::None, Failure::None, "");
    // ... and there a late reply is let settle as on a serial line, never taken for the
    // next request's.
    tcp("transaction id 0, a late reply", GatewayFault::ZeroIdAfterLate, Failure::TimedOut,
        Failure::None, "time-out");
    // A gateway that echoed, then answers 0 to a request after a time-out: that reply may
    // be the late one, so it is not taken; then 0 is taken as the gateway's way.
    tcp("echoed, then 0 after a late reply", GatewayFault::EchoedThenZero, Failure::TimedOut,
        Failure::OtherTransaction, "time-out");
}

void GatewayLinkTest::gatewayFaults() {
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    QFETCH(GatewayFault, fault);
    QFETCH(Failure, first);
    QFETCH(Failure, second);
    QFETCH(QString, reason);
    auto link = start(kind, host);
    QVERIFY(link);
    vboard::GatewayFaults faults;
    switch (fault) {
        case GatewayFault::Split:
            faults.split = true;
            break;
        case GatewayFault::Merge:
            faults.merge = true;
            break;
        case GatewayFault::NextId:
            faults.transactionId = vboard::GatewayFaults::TransactionId::Next;
            break;
        case GatewayFault::ZeroId:
            faults.transactionId = vboard::GatewayFaults::TransactionId::Zero;
            break;
        case GatewayFault::ZeroIdAfterLate:
            faults.transactionId = vboard::GatewayFaults::TransactionId::Zero;
            break;
        case GatewayFault::EchoedThenZero:
            QVERIFY(link->writeRelay(1, true));
            faults.transactionId = vboard::GatewayFaults::TransactionId::Zero;
            board_->setFault(vboard::Fault::Late, 700);
            break;
    }
    board_->setGatewayFaults(faults);
    if (fault == GatewayFault::ZeroIdAfterLate) {
        // Learnt first, on a reply in time; then a reply comes after the time-out.
        QVERIFY(link->writeRelay(1, true));
        board_->setFault(vboard::Fault::Late, 700);
    }

    board_->setInput(3, true);
    BoardLink::Channels inputs{};
    const boardlink::Result one = link->readInputs(inputs);
    QCOMPARE(one.failure(), first);
    QVERIFY2(QString::fromStdString(one.reason()).contains(reason), one.reason().c_str());
    QCOMPARE(one.function(), core::fc::kReadDiscreteInputs);
    if (one)
        QCOMPARE(inputs,
                 (BoardLink::Channels{false, false, true, false, false, false, false, false}));
    board_->setFault(vboard::Fault::None);
    board_->setInput(3, false);
    board_->setInput(5, true);
    const boardlink::Result two = link->readInputs(inputs);
    QCOMPARE(two.failure(), second);
    if (two)
        QCOMPARE(inputs,
                 (BoardLink::Channels{false, false, false, false, true, false, false, false}));

    board_->setGatewayFaults({});
    board_->setInput(5, false);
    board_->setInput(6, true);
    const boardlink::Result three = link->readInputs(inputs);
    QVERIFY2(three.ok(), three.reason().c_str());
    QCOMPARE(inputs, (BoardLink::Channels{false, false, false, false, false, true, false, false}));
}

// The board's own faults, as a gateway passes them on.
void GatewayLinkTest::boardFaultsThroughTheGateway_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<vboard::Fault>("fault");
    QTest::addColumn<int>("param");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("code");
    const auto both = [](const char* name, vboard::Fault fault, int param, Failure failure,
                         int code) {
        eachGateway(name, [&](QTestData& row) { row << fault << param << failure << code; });
    };
    both("silent", vboard::Fault::Silent, 0, Failure::TimedOut, 0);
    both("exception 02", vboard::Fault::Exception, 2, Failure::Exception, 2);
    both("late", vboard::Fault::Late, 700, Failure::TimedOut, 0);
    // A reply that failed its CRC on the gateway's line: a Modbus TCP gateway says so with
    // exception 0B (its target did not answer); a transparent one passes the bad CRC on.
    for (const char* host : {"127.0.0.1", "::1"}) {
        QTest::newRow(qPrintable(QStringLiteral("bad CRC, tcp over %1").arg(host)))
            << Kind::ModbusTcp << QString::fromLatin1(host) << vboard::Fault::BadCrc << 0
            << Failure::Exception << 0x0B;
        QTest::newRow(qPrintable(QStringLiteral("bad CRC, rtu+tcp over %1").arg(host)))
            << Kind::RtuTcp << QString::fromLatin1(host) << vboard::Fault::BadCrc << 0
            << Failure::BadCrc << 0;
    }
}

void GatewayLinkTest::boardFaultsThroughTheGateway() {
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    QFETCH(vboard::Fault, fault);
    QFETCH(int, param);
    QFETCH(Failure, failure);
    QFETCH(int, code);
    auto link = start(kind, host);
    QVERIFY(link);
    board_->setFault(fault, param);
    BoardLink::Channels inputs{};
    const boardlink::Result result = link->readInputs(inputs);
    QCOMPARE(result.failure(), failure);
    QCOMPARE(result.code(), code);
    board_->setFault(vboard::Fault::None);
    board_->setInput(2, true);
    QVERIFY(link->readInputs(inputs));
    QCOMPARE(inputs, (BoardLink::Channels{false, true, false, false, false, false, false, false}));
}

// The console's frame: as typed over RTU over TCP (the CRC appended, as on a serial
// line); over Modbus TCP in the MBAP header, a CRC typed with it taken off; the reply an
// RTU frame with its CRC either way.
void GatewayLinkTest::typedFrame_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("onTheLine");  // empty: refused, nothing sent
    QTest::addColumn<Failure>("failure");
    const QByteArray withCrc = QByteArray::fromHex("010200000008 79CC");
    const QByteArray withoutCrc = QByteArray::fromHex("010200000008");
    for (const char* host : {"127.0.0.1", "::1"}) {
        const auto row = [host](const char* name, Kind kind) {
            return &QTest::newRow(
                qPrintable(QStringLiteral("%1, %2 over %3").arg(name, schemeOf(kind), host)));
        };
        *row("typed with its CRC", Kind::ModbusTcp) << Kind::ModbusTcp << QString(host) << withCrc
                                                    << "01 02 00 00 00 08 79 CC" << Failure::None;
        *row("typed without a CRC", Kind::ModbusTcp)
            << Kind::ModbusTcp << QString(host) << withoutCrc << "01 02 00 00 00 08 79 CC"
            << Failure::None;
        *row("one byte", Kind::ModbusTcp) << Kind::ModbusTcp << QString(host)
                                          << QByteArray::fromHex("01") << "" << Failure::Refused;
        *row("typed without a CRC", Kind::RtuTcp) << Kind::RtuTcp << QString(host) << withoutCrc
                                                  << "01 02 00 00 00 08 79 CC" << Failure::None;
        *row("one byte", Kind::RtuTcp)
            << Kind::RtuTcp << QString(host) << QByteArray::fromHex("01") << "" << Failure::Refused;
    }
}

void GatewayLinkTest::typedFrame() {
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    QFETCH(QByteArray, typed);
    QFETCH(QString, onTheLine);
    QFETCH(Failure, failure);
    auto link = start(kind, host);
    QVERIFY(link);
    board_->setInput(2, true);
    std::vector<std::uint8_t> reply;
    const boardlink::Result result =
        link->sendTyped(std::vector<std::uint8_t>(typed.begin(), typed.end()), reply);
    QCOMPARE(result.failure(), failure);
    if (failure != Failure::None) {
        QVERIFY(result.failedInSending());
        QVERIFY(!result.reason().empty());
        // Bounded: the board journals a frame within milliseconds of its last byte.
        QTest::qWait(100);
        QVERIFY(board_->journal().empty());
        return;
    }
    QCOMPARE(journalHex(*board_), QStringList{onTheLine});
    // The reply as over a serial line: slave, function, byte count, the inputs, the CRC,
    // then zeros.
    QVERIFY(reply.size() >= 11);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply.data()), 8).toHex(' ').toUpper(),
             QByteArray("01 02 01 02 20 49 00 00"));
}

// A gateway that closes a connection left idle: the next request connects again and goes
// on as usual, and says so once; the one after it does not.
void GatewayLinkTest::idleCloseReconnectsOnce_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    eachGateway("idle close", [](QTestData&) {});
}

void GatewayLinkTest::idleCloseReconnectsOnce() {
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    auto link = start(kind, host);
    QVERIFY(link);
    vboard::GatewayFaults faults;
    faults.idleCloseMs = 100;
    board_->setGatewayFaults(faults);
    QVERIFY(link->writeRelay(1, true));
    QTRY_COMPARE(board_->openConnections(), 0);
    const boardlink::Result again = link->writeRelay(2, true);
    QVERIFY2(again.ok(), again.reason().c_str());
    QVERIFY(again.reconnected());
    QVERIFY(board_->relay(2));
    const boardlink::Result after = link->writeRelay(3, true);
    QVERIFY2(after.ok(), after.reason().c_str());
    QVERIFY(!after.reconnected());
    QCOMPARE(board_->connectionsAccepted(), 2L);
    QCOMPARE(journalHex(*board_).size(), 3);  // each request went out once
}

// One request at a time on a connection, never two in flight, however fast the jobs come.
void GatewayLinkTest::oneRequestAtATime_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    eachGateway("jobs posted at once", [](QTestData&) {});
}

void GatewayLinkTest::oneRequestAtATime() {
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    auto link = start(kind, host);
    QVERIFY(link);
    board_->clearJournal();
    std::atomic<int> done{0}, failed{0};
    {
        boardlink::LinkThread thread(std::move(link));
        for (int i = 0; i < 40; ++i)
            thread.post(
                [&, i](BoardLink& l) {
                    BoardLink::Channels inputs{};
                    const bool ok = i % 2 ? bool(l.readInputs(inputs))
                                          : bool(l.writeRelay(1 + i % 8, i % 3 == 0));
                    if (!ok) ++failed;
                },
                [&] { ++done; });
        QTRY_COMPARE(done.load(), 40);
    }
    QCOMPARE(failed.load(), 0);
    QCOMPARE(board_->inFlight().mostOnOneConnection, 1);
    QCOMPARE(board_->inFlight().overlaps, 0L);
    QCOMPARE(journalHex(*board_).size(), 40);
}

// A gateway that refuses: connect() says so at once, and the words name host and port.
void GatewayLinkTest::refusedGateway() {
    const int port = closedPort();
    for (const QString& scheme : {QStringLiteral("tcp"), QStringLiteral("rtu+tcp")}) {
        const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
        auto link = BoardLink::create(address, 9600);
        QVERIFY(link);
        const int error = link->connect();
        QCOMPARE(error, ECONNREFUSED);
        const QString reason = boardlink::openFailureReason(address, error);
        QVERIFY2(reason.contains(QStringLiteral("host 127.0.0.1, port %1").arg(port)),
                 qPrintable(reason));
        QVERIFY2(reason.endsWith(QStringLiteral("connection refused")), qPrintable(reason));
    }
}

// A gateway that never answers the connection (its listening queue full, so the system
// drops the connection's first packet): connect() gives up at the link's own time-out,
// not the system's, which is minutes.
void GatewayLinkTest::unreachableGatewayWithinTheTimeout() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    QCOMPARE(::listen(listener, 0), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    const int port = ntohs(a.sin_port);
    // Fill the queue: connections the listener never takes, until one stays unanswered.
    std::vector<std::unique_ptr<BoardLink>> fillers;
    for (int i = 0; i < 8; ++i) {
        auto filler = BoardLink::create(QStringLiteral("tcp://127.0.0.1:%1").arg(port), 9600);
        filler->setResponseTimeout(std::chrono::milliseconds(200));
        const int error = filler->connect();
        if (error == ETIMEDOUT) break;
        QCOMPARE(error, 0);
        fillers.push_back(std::move(filler));
    }
    auto link = BoardLink::create(QStringLiteral("tcp://127.0.0.1:%1").arg(port), 9600);
    link->setResponseTimeout(std::chrono::milliseconds(300));
    const auto started = Clock::now();
    QCOMPARE(link->connect(), ETIMEDOUT);
    const auto waited = Clock::now() - started;
    ::close(listener);
    QVERIFY(waited >= std::chrono::milliseconds(290));
    // Bounded: the link's time-out is 0.3 s; the system's own would be minutes.
    QVERIFY(waited < std::chrono::seconds(5));
    QVERIFY(boardlink::openFailureReason(QStringLiteral("tcp://127.0.0.1:%1").arg(port), ETIMEDOUT)
                .endsWith(QStringLiteral("no answer in time")));
}

QTEST_GUILESS_MAIN(GatewayLinkTest)
#include "tst_gateway_link.moc"
