// The parts of the board link, each on its own: the requests as described (their frames
// and the check of their replies), the echo line's reading of what came back, and the
// books of the replies still owed after a failure.
#include <fcntl.h>
#include <modbus.h>
#include <pty.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <deque>

#include "boardlink/echo_line.h"
#include "boardlink/late_replies.h"
#include "boardlink/requests.h"
#include "core/crc16.h"
#include "core/frame_length.h"
#include "core/modbus_words.h"

using boardlink::Bytes;
using boardlink::EchoLine;
using boardlink::EchoSeen;
using boardlink::Failure;
using boardlink::LateReplies;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes withCrc(Bytes frame) {
    const std::uint16_t crc = core::Crc16(frame.data(), std::uint16_t(frame.size()));
    frame.push_back(std::uint8_t(crc >> 8));
    frame.push_back(std::uint8_t(crc & 0xFF));
    return frame;
}

Bytes withSlave(int slave, Bytes pdu) {
    pdu.insert(pdu.begin(), std::uint8_t(slave));
    return pdu;
}

// A pipe that holds `bytes`, closed on every way out.
struct Pipe {
    int read = -1, write = -1;
    explicit Pipe(const Bytes& bytes) {
        int fds[2];
        if (::pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
            if (!bytes.empty() && ::write(write, bytes.data(), bytes.size()) < 0) ::perror("write");
        }
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
};

const Bytes kReadInputs{0x01, 0x02, 0x00, 0x00, 0x00, 0x08};  // slave 1, eight inputs

}  // namespace

class LinkPartsTest : public QObject {
    Q_OBJECT
  private slots:
    void requestFrames_data();
    void requestFrames();
    void replyCheck_data();
    void replyCheck();
    void echoSeen_data();
    void echoSeen();
    void echoInPlaceOfReply_data();
    void echoInPlaceOfReply();
    void failedEchoReadIsThePortsError();
    void portFailureLeavesTheEchoAsKnown();
    void hungUpLineFailsAtOnce();
    void lateRepliesSettleInOrder();
};

void LinkPartsTest::requestFrames_data() {
    QTest::addColumn<Bytes>("built");
    QTest::addColumn<Bytes>("onTheWire");
    using namespace boardlink::request;
    QTest::newRow("write coil 2 on")
        << writeCoil(2, true).pdu << Bytes{0x01, 0x05, 0x00, 0x02, 0xFF, 0x00, 0x2D, 0xFA};
    QTest::newRow("write 8 coils on")
        << writeCoils(0, 8, true).pdu
        << Bytes{0x01, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x01, 0xFF, 0xBE, 0xD5};
    QTest::newRow("write registers 8, 9")
        << writeRegisters(8, {4, 30}).pdu
        << Bytes{0x01, 0x10, 0x00, 0x08, 0x00, 0x02, 0x04, 0x00, 0x04, 0x00, 0x1E, 0x33, 0xC0};
    QTest::newRow("read 8 inputs") << readBits(core::fc::kReadDiscreteInputs, 0, 8).pdu
                                   << Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x79, 0xCC};
    QTest::newRow("read register 0")
        << readRegisters(0, 1).pdu << Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
}

void LinkPartsTest::requestFrames() {
    QFETCH(Bytes, built);
    QFETCH(Bytes, onTheWire);
    QCOMPARE(withCrc(withSlave(1, built)), onTheWire);
}

void LinkPartsTest::replyCheck_data() {
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<int>("error");
    const Bytes coilOn{0x01, 0x05, 0x00, 0x02, 0xFF, 0x00};
    QTest::newRow("write answered") << coilOn << withCrc(coilOn) << 0;
    QTest::newRow("write answered with another value")
        << coilOn << withCrc({0x01, 0x05, 0x00, 0x02, 0x00, 0x00}) << EMBBADDATA;
    QTest::newRow("read answered") << kReadInputs << withCrc({0x01, 0x02, 0x01, 0x05}) << 0;
    const Bytes writePair{0x01, 0x10, 0x00, 0x08, 0x00, 0x02, 0x04, 0x00, 0x04, 0x00, 0x1E};
    QTest::newRow("registers written")
        << writePair << withCrc({0x01, 0x10, 0x00, 0x08, 0x00, 0x02}) << 0;
    QTest::newRow("registers written, a byte short")
        << writePair << withCrc({0x01, 0x10, 0x00, 0x08, 0x00}) << EMBBADDATA;
    QTest::newRow("read one byte short")
        << kReadInputs << withCrc({0x01, 0x02, 0x01}) << EMBBADDATA;
    QTest::newRow("read answered by another slave")
        << kReadInputs << withCrc({0x02, 0x02, 0x01, 0x05}) << EMBBADSLAVE;
    QTest::newRow("slave 0 takes any slave's reply")
        << Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x01} << withCrc({0x07, 0x03, 0x02, 0x00, 0x07})
        << 0;
    QTest::newRow("exception") << kReadInputs << withCrc({0x01, 0x82, 0x02}) << MODBUS_ENOBASE + 2;
    QTest::newRow("exception to another function")
        << kReadInputs << withCrc({0x01, 0x83, 0x02}) << EMBBADEXC;
    QTest::newRow("exception code 0") << kReadInputs << withCrc({0x01, 0x82, 0x00}) << EMBBADEXC;
    QTest::newRow("another function")
        << kReadInputs << withCrc({0x01, 0x01, 0x01, 0x05}) << EMBBADDATA;
    QTest::newRow("too many bytes")
        << kReadInputs << withCrc({0x01, 0x02, 0x02, 0x05, 0x00}) << EMBBADDATA;
}

void LinkPartsTest::replyCheck() {
    QFETCH(Bytes, frame);
    QFETCH(Bytes, reply);
    QFETCH(int, error);
    QCOMPARE(boardlink::replyError(frame, reply.data(), int(reply.size())), error);
}

void LinkPartsTest::echoSeen_data() {
    QTest::addColumn<Bytes>("line");
    QTest::addColumn<int>("seen");
    const Bytes frame = withCrc(kReadInputs);
    Bytes damaged = frame;
    damaged[4] ^= 0x10;
    Bytes noise = frame;
    noise[0] ^= 0x01;
    QTest::newRow("the echo") << frame << int(EchoSeen::Consumed);
    QTest::newRow("a reply, shorter than the request")
        << withCrc({0x01, 0x02, 0x01, 0x05}) << int(EchoSeen::NotEchoed);
    QTest::newRow("nothing") << Bytes{} << int(EchoSeen::Nothing);
    QTest::newRow("a damaged echo") << damaged << int(EchoSeen::Damaged);
    QTest::newRow("noise") << noise << int(EchoSeen::Other);
}

void LinkPartsTest::echoSeen() {
    QFETCH(Bytes, line);
    QFETCH(int, seen);
    const Pipe pipe(line);
    QCOMPARE(int(boardlink::takeEcho(pipe.read, withCrc(kReadInputs), milliseconds(100))), seen);
}

// Where the echo was not looked for, the reply reader takes it for a reply: as far as a
// reply of that function goes, it reads the request back.
void LinkPartsTest::echoInPlaceOfReply_data() {
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<Bytes>("came");
    QTest::addColumn<bool>("echo");
    const Bytes writeAll{0x01, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x01, 0xFF};
    const Bytes readEcho = withCrc(kReadInputs);
    QTest::newRow("a read's echo, cut at its byte count")
        << kReadInputs << Bytes(readEcho.begin(), readEcho.begin() + 5) << true;
    QTest::newRow("a read's reply") << kReadInputs << withCrc({0x01, 0x02, 0x01, 0x05}) << false;
    QTest::newRow("a write's echo, its first eight bytes")
        << writeAll << Bytes(writeAll.begin(), writeAll.end()) << true;
    QTest::newRow("a write's reply, its start the request's")
        << writeAll << withCrc({0x01, 0x0F, 0x00, 0x00, 0x00, 0x08}) << false;
    QTest::newRow("nothing") << kReadInputs << Bytes{} << false;
}

void LinkPartsTest::echoInPlaceOfReply() {
    QFETCH(Bytes, frame);
    QFETCH(Bytes, came);
    QFETCH(bool, echo);
    Bytes buffer(MODBUS_RTU_MAX_ADU_LENGTH);
    boardlink::fillUnlike(frame, buffer);
    std::copy(came.begin(), came.end(), buffer.begin());
    QCOMPARE(boardlink::echoTakenForReply(frame, buffer.data()), echo);
    EchoLine line(nullptr);
    QCOMPARE(line.echoSeenInReply(frame, buffer.data()), echo);
    QCOMPARE(line.echoes(), echo);
}

void LinkPartsTest::failedEchoReadIsThePortsError() {
    EchoLine line(nullptr);
    line.setExpected(true);
    const Bytes frame = withCrc(kReadInputs);
    Bytes damaged = frame;
    damaged[4] ^= 0x10;
    const Pipe first(damaged);
    QCOMPARE(line.learn(boardlink::takeEcho(first.read, frame, milliseconds(100)), kReadInputs)
                 .failure(),
             Failure::BadCrc);
    // The next echo is waiting, but reading it fails: the writing end of a pipe counts
    // its bytes and cannot be read. That is the port's failure, not the last one's.
    const Pipe second(frame);
    const auto result =
        line.learn(boardlink::takeEcho(second.write, frame, milliseconds(100)), kReadInputs);
    QCOMPARE(result.failure(), Failure::PortError);
    QCOMPARE(result.code(), EBADF);
}

void LinkPartsTest::portFailureLeavesTheEchoAsKnown() {
    EchoLine line(nullptr);
    line.setExpected(true);
    const Bytes frame = withCrc(kReadInputs);
    // A descriptor that cannot count its bytes waiting: once, it says nothing of the echo.
    const int null = ::open("/dev/null", O_RDONLY);
    QVERIFY(null >= 0);
    const auto failed =
        line.learn(boardlink::takeEcho(null, frame, milliseconds(100)), kReadInputs);
    ::close(null);
    QCOMPARE(failed.failure(), Failure::PortError);
    QVERIFY(line.echoes());
    QVERIFY(line.mayEcho());
    const Pipe echoed(frame);
    QVERIFY(line.learn(boardlink::takeEcho(echoed.read, frame, milliseconds(100)), kReadInputs));
    QVERIFY(line.echoes());
    line.setExpected(false);
    QVERIFY2(line.echoes(), "a read's copy shows the echo for good");
}

void LinkPartsTest::hungUpLineFailsAtOnce() {
    int master = -1, slave = -1;
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::close(master);
    const auto started = Clock::now();
    QCOMPARE(int(boardlink::takeEcho(slave, withCrc(kReadInputs), std::chrono::seconds(30))),
             int(EchoSeen::PortFailed));
    ::close(slave);
    // Not the whole wait: a hung-up line has nothing more to give.
    QVERIFY(Clock::now() - started < std::chrono::seconds(30));
}

void LinkPartsTest::lateRepliesSettleInOrder() {
    // The line as a script: when each stray reply comes in. The drain is asked to wait
    // until a deadline; it answers with the next arrival before that deadline, if any.
    std::deque<Clock::time_point> arrivals;
    std::vector<Clock::time_point> deadlines;
    Clock::time_point now = Clock::now();
    LateReplies late(
        [&](Clock::time_point deadline, bool*) {
            deadlines.push_back(deadline);
            if (arrivals.empty() || arrivals.front() > deadline) return false;
            arrivals.pop_front();
            return true;
        },
        milliseconds(100));
    QVERIFY(!late.owesSettling());
    late.beforeRequest();
    QVERIFY2(deadlines.empty(), "a line with nothing owed is not waited for");

    late.owe(now);
    QVERIFY(late.owesSettling());
    // The late reply, just within three response time-outs: waited for and thrown away.
    arrivals.push_back(now + milliseconds(290));
    late.beforeRequest();
    QVERIFY(arrivals.empty());
    QVERIFY(!late.owesSettling());
    QCOMPARE(deadlines.size(), std::size_t(2));
    // Once its reply came, the line is only let go quiet, not waited for to the end.
    QVERIFY(deadlines[1] < deadlines[0]);

    // A reply far later than three time-outs does not hold the next request up.
    deadlines.clear();
    const Clock::time_point failedAgain = Clock::now();
    late.owe(failedAgain);
    arrivals.push_back(failedAgain + std::chrono::seconds(10));
    late.beforeRequest();
    QCOMPARE(arrivals.size(), std::size_t(1));
    QVERIFY(!late.owesSettling());
    QVERIFY(deadlines.back() < arrivals.front());
    arrivals.clear();

    // What a closing link owes, the next link on the same port waits for.
    late.owe(now);
    late.handOver("/dev/ttyTEST");
    LateReplies next([](Clock::time_point, bool*) { return false; }, milliseconds(100));
    next.takeOver("/dev/ttyTEST");
    QVERIFY(next.owesSettling());
    LateReplies other([](Clock::time_point, bool*) { return false; }, milliseconds(100));
    other.takeOver("/dev/ttyTEST");
    QVERIFY2(!other.owesSettling(), "handed over once");
}

QTEST_GUILESS_MAIN(LinkPartsTest)
#include "tst_link_parts.moc"
