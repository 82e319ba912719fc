// The monitor's reading of the line without any process: what each frame means, where
// the byte streams are cut into frames, and how replies are paired and counted.
#include <QtTest>

#include "core/crc16.h"
#include "monitor/line_log.h"
#include "monitor/mbap_cutter.h"

using namespace monitor;
using namespace std::chrono_literals;

// Lets the test tables hold these enums: addColumn and QFETCH pass values through Qt's meta-type
// system.
Q_DECLARE_METATYPE(monitor::CrcState)
Q_DECLARE_METATYPE(monitor::Direction)

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces between bytes do no
// harm. An empty string gives empty Bytes, which the meaning table uses for "no request".
Bytes bytesOf(const QString& hex) {
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// The frame with its CRC appended in line order.
Bytes withCrc(const QString& hex) {
    Bytes b = bytesOf(hex);
    // Crc16 returns the CRC with the byte sent first in the high half: for 01 02 00 00 00 08 the
    // line carries 79 CC, so the value is 0x79CC. That is why the high byte is appended first.
    const std::uint16_t crc = core::Crc16(b.data(), static_cast<std::uint16_t>(b.size()));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return b;
}

QString hexOf(const Bytes& b) { return QString::fromStdString(hexText(b)); }

// All times in these tests are offsets from this pair of starting points and are passed in as
// arguments, so time-outs of 500 ms and more are checked without waiting.
const Clock::time_point t0 = Clock::now();
const WallClock::time_point w0 = WallClock::now();

// Both Clock times of the frame are the same, as if its bytes had come in one moment, so reply
// times in the pairing test are plain differences of the offsets.
Frame frameAt(Direction d, const Bytes& bytes, std::chrono::microseconds at) {
    return Frame{d, bytes, t0 + at, t0 + at, w0 + at};
}

}  // namespace

// Feeds bytes and times by hand to the stages of the monitor: the descriptions of single frames,
// the two cutters that split byte streams into frames, the LineLog that pairs requests with
// replies, and the text and CSV output. No stage reads a port or waits for a clock here; each test
// supplies the moments itself. The cutter tests call expire before feed, as a frame that has run
// out of time must be closed before newer bytes are added.
class MonitorFramesTest : public QObject {
    Q_OBJECT

  private slots:
    void meaning_data() {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QString>("frame");    // hex, CRC included
        QTest::addColumn<QString>("request");  // what a reply answers; empty for none
        QTest::addColumn<CrcState>("crc");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QString>("text");
        const auto to = Direction::ToBoard;
        const auto from = Direction::ToMaster;
        const QString readInputs = "01 02 00 00 00 08 79 CC";
        QTest::newRow("read inputs") << to << readInputs << "" << CrcState::Ok << false
                                     << "slave 1: read discrete inputs 0..7 (inputs 1-8)";
        // Coils count from 0 and relays from 1, so coil 2 is relay 3.
        QTest::newRow("write coil")
            << to << "01 05 00 02 FF 00 2D FA"
            << "" << CrcState::Ok << false << "slave 1: write coil 2 = ON (relay 3)";
        // The CRC is good and the frame is still broken: the two are judged apart, and the fault
        // is named before the usual description.
        QTest::newRow("write coil, value neither on nor off")
            << to << hexOf(withCrc("01 05 00 02 12 34")) << "" << CrcState::Ok << true
            << "value 1234 is neither ON (FF00) nor OFF (0000); slave 1: write coil 2 = 1234 "
               "(relay 3)";
        QTest::newRow("write all coils")
            << to << "01 0F 00 00 00 08 01 FF BE D5"
            << "" << CrcState::Ok << false
            << "slave 1: write coils 0..7 = 11111111 (relays 1,2,3,4,5,6,7,8 on)";
        // Registers 8 and 9 are the mode and the time of relay 2. Mode 4 means on for the time,
        // and 00 1E is 30 tenths of a second, shown as 3.0 s.
        QTest::newRow("timed switch")
            << to << "01 10 00 08 00 02 04 00 04 00 1E 33 C0"
            << "" << CrcState::Ok << false
            << "slave 1: write registers 8..9 = 4, 30 (relay 2: on for the time, 3.0 s)";
        // Register 3 is the mode of relay 1, five below that of relay 2 in the row above. With no
        // time register in the request, the text gives no time.
        QTest::newRow("mode register alone")
            << to << hexOf(withCrc("01 06 00 03 00 02")) << "" << CrcState::Ok << false
            << "slave 1: write register 3 = 2 (relay 1 mode: off for the time)";
        QTest::newRow("address through 0")
            << to << "00 03 00 00 00 01 85 DB"
            << "" << CrcState::Ok << false << "slave 0: read holding registers 0 (address)";
        QTest::newRow("unknown function")
            << to << hexOf(withCrc("01 41 00 01")) << "" << CrcState::Ok << false
            << "slave 1: unknown function 41";
        // The function is printed in hex: 11 is Modbus function 17. A function the board does not
        // use, or one unknown to Modbus as in the row above, does not make the frame broken.
        QTest::newRow("standard function the board lacks")
            << to << hexOf(withCrc("01 11")) << "" << CrcState::Ok << false
            << "slave 1: report server id (function 11, not used by this board)";
        // Five bytes and two of CRC make 7, while a write coil request has 8. The value is
        // incomplete, so the description stops at the function's name.
        QTest::newRow("request cut short, CRC good")
            << to << hexOf(withCrc("01 05 00 02 FF")) << "" << CrcState::Ok << true
            << "length 7 does not fit write coil (8 bytes); slave 1: write coil";
        QTest::newRow("count of 0")
            << to << hexOf(withCrc("01 01 00 00 00 00")) << "" << CrcState::Ok << true
            << "a count of 0; slave 1: read coils from 0";
        // Only the last byte is wrong, CD for CC. The content is still described, but behind
        // "reads as", since with a bad CRC any byte of it may be wrong.
        QTest::newRow("request with bad CRC")
            << to << "01 02 00 00 00 08 79 CD"
            << "" << CrcState::Bad << true
            << "CRC wrong (should be 79 CC); reads as slave 1: read discrete "
               "inputs 0..7 (inputs 1-8)";
        // The data byte 05 is binary 101, bits 0 and 2, and the request began at input 0: inputs 1
        // and 3.
        QTest::newRow("inputs 1 and 3") << from << hexOf(withCrc("01 02 01 05")) << readInputs
                                        << CrcState::Ok << false << "slave 1: reply: inputs 1,3 on";
        QTest::newRow("no input on") << from << hexOf(withCrc("01 02 01 00")) << readInputs
                                     << CrcState::Ok << false << "slave 1: reply: inputs none on";
        // Shows why a reply needs its request. The byte 03 sets bits 0 and 1, but the request
        // began at coil 4, so they are coils 4 and 5, which are relays 5 and 6.
        QTest::newRow("relays of a partial read")
            << from << hexOf(withCrc("01 01 01 03")) << hexOf(withCrc("01 01 00 04 00 04"))
            << CrcState::Ok << false << "slave 1: reply: relays 5,6 on";
        // The reply carries only the value 00 05; that it belongs to register 0 is known from the
        // request alone.
        QTest::newRow("address register")
            << from << hexOf(withCrc("00 03 02 00 05")) << "00 03 00 00 00 01 85 DB" << CrcState::Ok
            << false << "slave 0: reply: register 0 = 5 (address)";
        QTest::newRow("write echoed") << from << "01 05 00 02 FF 00 2D FA"
                                      << "01 05 00 02 FF 00 2D FA" << CrcState::Ok << false
                                      << "slave 1: reply: done, coil 2 = ON";
        // An exception reply sets the top bit of the function, 02 becoming 82, and the next byte
        // is the exception code. It is a sound frame, so broken stays false.
        QTest::newRow("illegal address")
            << from << hexOf(withCrc("01 82 02")) << readInputs << CrcState::Ok << false
            << "slave 1: exception 02: illegal data address";
        QTest::newRow("busy") << from << hexOf(withCrc("01 82 06")) << readInputs << CrcState::Ok
                              << false << "slave 1: exception 06: slave device busy";
        QTest::newRow("negative acknowledge")
            << from << hexOf(withCrc("01 82 07")) << readInputs << CrcState::Ok << false
            << "slave 1: exception 07: negative acknowledge";
        QTest::newRow("exception code Modbus lacks")
            << from << hexOf(withCrc("01 82 09")) << readInputs << CrcState::Ok << false
            << "slave 1: exception 09: unknown exception";
        QTest::newRow("reply with bad CRC")
            << from << "01 02 01 05 61 8A" << readInputs << CrcState::Bad << true
            << "CRC wrong (should be 61 8B); reads as slave 1: reply: inputs 1,3 on";
        // The function and the length would fit the request, so only the slave address gives the
        // mismatch away.
        QTest::newRow("other slave answers")
            << from << hexOf(withCrc("02 02 01 05")) << readInputs << CrcState::Ok << true
            << "slave 2 answers a request to slave 1; slave 2: reply: inputs 1,3 on";
        // Eight inputs need one data byte, and the reply announces none. The inputs are then read
        // as off, which is why the text still ends in "none on".
        QTest::newRow("byte count short")
            << from << hexOf(withCrc("01 02 00")) << readInputs << CrcState::Ok << true
            << "byte count 0 does not fit 8 bits; slave 1: reply: inputs none on";
        // Noise is read like any frame: 3C is slave 60 and 11 the function. The bad CRC decides
        // that it is broken.
        QTest::newRow("noise")
            << from << "3C 11 8A 07 F0 52 9E" << readInputs << CrcState::Bad << true
            << "CRC wrong (should be 52 A7); reads as slave 60: reply to report server id "
               "(function 11)";
        // Two bytes leave no room for a CRC besides an address and a function, so the state is
        // Missing and not Bad.
        QTest::newRow("too short") << from << "01 82" << readInputs << CrcState::Missing << true
                                   << "too short for a frame (2 bytes)";
    }
    void meaning() {
        QFETCH(Direction, direction);
        QFETCH(QString, frame);
        QFETCH(QString, request);
        QFETCH(CrcState, crc);
        QFETCH(bool, broken);
        QFETCH(QString, text);
        const Bytes asked = bytesOf(request);
        // The direction chooses the reader, since the bytes alone cannot: a write coil request and
        // its echoed reply are identical. A null request means that none is known, which is not
        // the same as passing an empty one.
        const Meaning m = direction == Direction::ToBoard
                              ? describeRequest(bytesOf(frame))
                              : describeReply(bytesOf(frame), request.isEmpty() ? nullptr : &asked);
        QCOMPARE(QString::fromStdString(m.text), text);
        QCOMPARE(m.crc, crc);
        QCOMPARE(m.broken, broken);
    }

    // Each read as (direction, hex, microseconds after the start); the frames cut, in order.
    void cutting_data() {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("request and reply, each in one read")
            << QStringList{"m 01 02 00 00 00 08 79 CC 0", "b 01 02 01 05 61 8B 900"}
            << QStringList{"m 01 02 00 00 00 08 79 CC", "b 01 02 01 05 61 8B"};
        // The gaps of 500 microseconds are below the 1750 of this rate, so the three pieces make
        // one frame.
        QTest::newRow("a frame in pieces closer than the silence")
            << QStringList{"b 01 02 0", "b 01 05 500", "b 61 8B 1000"}
            << QStringList{"b 01 02 01 05 61 8B"};
        // The gap of 1000 microseconds joins the first two pieces; the 4000 before the last one
        // exceed the silence of 1750 and end the frame.
        QTest::newRow("noise ended by silence only")
            << QStringList{"b 3C 11 8A 0", "b 07 F0 52 9E 1000", "b 11 22 5000"}
            << QStringList{"b 3C 11 8A 07 F0 52 9E", "b 11 22"};
        // Only 100 microseconds pass, far less than the silence, and the function is unknown, so
        // it is the change of direction that ends the first frame.
        QTest::newRow("the other side talking ends a frame")
            << QStringList{"m 01 41 00 01 0", "b 01 C1 01 100"}
            << QStringList{"m 01 41 00 01", "b 01 C1 01"};
        // No time passes between these frames, so the cut after the eighth byte can come only from
        // the bytes themselves.
        QTest::newRow("two frames in one read")
            << QStringList{"m 01 05 00 02 FF 00 2D FA 01 02 00 00 00 08 79 CC 0"}
            << QStringList{"m 01 05 00 02 FF 00 2D FA", "m 01 02 00 00 00 08 79 CC"};
        // The pause of 16000 microseconds is far above the silence, yet the halves are joined: the
        // start of a known frame that still lacks bytes is given more time than noise is.
        QTest::newRow("a frame split by an adapter's packets")
            << QStringList{"b 01 02 0", "b 01 05 61 8B 16000"}
            << QStringList{"b 01 02 01 05 61 8B"};
        // That extra time has an end: after 21000 microseconds the incomplete request is given out
        // as it is, and the new bytes start a frame of their own.
        QTest::newRow("a frame cut short, then the next")
            << QStringList{"m 01 02 00 0", "m 01 02 00 00 00 08 79 CC 21000"}
            << QStringList{"m 01 02 00", "m 01 02 00 00 00 08 79 CC"};
        // Six bytes are the right length for this reply, but the CRC is off by one, so they are
        // not cut at once and the byte 300 microseconds later joins them.
        QTest::newRow("bad CRC waits for the silence")
            << QStringList{"b 01 02 01 05 61 8A 0", "b 77 300"}
            << QStringList{"b 01 02 01 05 61 8A 77"};
    }
    void cutting() {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, frames);
        FrameCutter cutter(silenceFor(115200));
        // Above 19200 baud the Modbus serial line specification recommends a fixed silence of 1.75
        // ms instead of one worked out from the rate.
        QCOMPARE(silenceFor(115200), 1750us);
        // Three and a half characters of 11 bits at 9600 baud: 38.5 / 9600 s is 4010 microseconds,
        // the fraction dropped.
        QCOMPARE(silenceFor(9600), 4010us);
        QStringList cut;
        const auto keep = [&cut](const Frame& f) {
            cut << QString(f.direction == Direction::ToBoard ? "m " : "b ") + hexOf(f.bytes);
        };
        for (const QString& read : reads) {
            // Time and side are taken off the two ends of the list, so what is left for bytesOf is
            // the hex alone.
            QStringList parts = read.split(' ');
            const auto at = t0 + std::chrono::microseconds(parts.takeLast().toInt());
            const Direction d = parts.takeFirst() == "m" ? Direction::ToBoard : Direction::ToMaster;
            // Has to come before feed: a frame whose time ran out before this read would otherwise
            // still be open when the new bytes arrive.
            if (auto f = cutter.expire(at)) keep(*f);
            const Bytes b = bytesOf(parts.join(' '));
            for (const Frame& f : cutter.feed(d, b.data(), b.size(), at, WallClock::now())) keep(f);
        }
        // One second is longer than any wait in the table, so this brings out whatever is still
        // held.
        if (auto f = cutter.expire(t0 + 1s)) keep(*f);
        QCOMPARE(cut, frames);
        // With nothing held, the cutter must ask for no further wake-up.
        QVERIFY(!cutter.deadline());
    }

    // Modbus TCP: each read as (direction, hex, milliseconds after the start); the frames
    // cut by their MBAP header, in order, whatever the segments.
    void mbapCutting_data() {
        // The MBAP header is a transaction id, a protocol id and a length of two bytes each. The
        // length counts what follows it, unit id included: 00 06 in the first request stands for
        // its last six bytes, 12 in all.
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("request and reply, each in one read")
            << QStringList{"m 00 01 00 00 00 06 01 02 00 00 00 08 0",
                           "b 00 01 00 00 00 04 01 02 01 05 1"}
            << QStringList{"m 00 01 00 00 00 06 01 02 00 00 00 08",
                           "b 00 01 00 00 00 04 01 02 01 05"};
        // Neither the pauses nor the segments matter: the frame is complete at 6 + 4 = 10 bytes,
        // which the last read brings.
        QTest::newRow("a reply in one-byte segments")
            << QStringList{"b 00 0",  "b 01 5",  "b 00 10",         "b 00 15",
                           "b 00 20", "b 04 25", "b 01 02 01 05 30"}
            << QStringList{"b 00 01 00 00 00 04 01 02 01 05"};
        // The read holds 10 + 10 + 3 bytes. The last three are less than a header and come out
        // only when the final expire gives up on them.
        QTest::newRow("two replies merged, and the half of a third")
            << QStringList{"b 00 01 00 00 00 04 01 02 01 05 00 02 00 00 00 04 01 02 01 00 00 03 "
                           "00 0"}
            << QStringList{"b 00 01 00 00 00 04 01 02 01 05", "b 00 02 00 00 00 04 01 02 01 00",
                           "b 00 03 00"};
        // Bytes 44 F2 stand where the protocol id must be 0, so the length after them means
        // nothing and no frame end can be worked out. After 2000 ms, well over the cutter's 500,
        // the next bytes are read as a new header.
        QTest::newRow("another protocol id puts the stream out of step")
            << QStringList{"b 63 61 44 F2 7E 52 8D 0", "b 00 01 00 00 00 04 01 02 01 05 2000"}
            << QStringList{"b 63 61 44 F2 7E 52 8D", "b 00 01 00 00 00 04 01 02 01 05"};
        // A length of 0 cannot even cover the unit id, so the bytes are kept together and not cut
        // after the header.
        QTest::newRow("a length of 0") << QStringList{"m 00 01 00 00 00 00 01 02 0"}
                                       << QStringList{"m 00 01 00 00 00 00 01 02"};
        // Each side gathers its own bytes, so here, unlike on the serial line, the other side
        // talking does not end a frame. The request is complete at 2 ms and the reply at 3 ms,
        // which gives their order.
        QTest::newRow("the two sides apart")
            << QStringList{"m 00 05 00 00 00 06 01 0", "b 00 04 00 00 00 03 01 1",
                           "m 02 00 00 00 08 2", "b 82 06 3"}
            << QStringList{"m 00 05 00 00 00 06 01 02 00 00 00 08", "b 00 04 00 00 00 03 01 82 06"};
    }
    void mbapCutting() {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, frames);
        MbapCutter cutter(500ms);
        QStringList cut;
        // Takes a list because expire, too, can give several frames here. The suffix makes the
        // comparison fail for a frame without its mbap mark, which even the pieces out of step
        // must carry.
        const auto keep = [&cut](const std::vector<Frame>& done) {
            for (const Frame& f : done)
                cut << QString(f.direction == Direction::ToBoard ? "m " : "b ") + hexOf(f.bytes) +
                           (f.mbap ? "" : " (not MBAP)");
        };
        for (const QString& read : reads) {
            QStringList parts = read.split(' ');
            const auto at = t0 + std::chrono::milliseconds(parts.takeLast().toInt());
            const Direction d = parts.takeFirst() == "m" ? Direction::ToBoard : Direction::ToMaster;
            keep(cutter.expire(at));
            const Bytes b = bytesOf(parts.join(' '));
            keep(cutter.feed(d, b.data(), b.size(), at, WallClock::now()));
        }
        keep(cutter.expire(t0 + 10s));
        QCOMPARE(cut, frames);
        QVERIFY(!cutter.deadline());
    }

    void repliesArePairedAndMissingOnesNoticed() {
        LineLog log(500ms);
        const Bytes readInputs = bytesOf("01 02 00 00 00 08 79 CC");
        const auto texts = [](const std::vector<Line>& lines) {
            QStringList t;
            for (const Line& l : lines) t << QString::fromStdString(l.text);
            return t;
        };

        QCOMPARE(log.frame(frameAt(Direction::ToBoard, readInputs, 0us)).size(), 1u);
        auto reply = log.frame(frameAt(Direction::ToMaster, withCrc("01 02 01 05"), 1200us));
        QCOMPARE(reply.size(), 1u);
        // The request was at 0 and the reply at 1200 microseconds, so 1.2 ms.
        QCOMPARE(*reply[0].replyMs, 1.2);
        QVERIFY(!log.deadline());

        // Silence: the notice falls due 500 ms after the request, not before.
        log.frame(frameAt(Direction::ToBoard, readInputs, 1s));
        // The request at 1 s plus the log's 500 ms.
        QCOMPARE(*log.deadline(), t0 + 1500ms);
        QVERIFY(log.tick(t0 + 1499ms).empty());
        QCOMPARE(texts(log.tick(t0 + 1500ms)),
                 QStringList{
                     "no reply within 500 ms to slave 1: read discrete inputs 0..7 (inputs 1-8)"});
        // The notice is given once; later ticks must not repeat it.
        QVERIFY(log.tick(t0 + 3s).empty());
        // ...and a reply after it is shown with its time, marked late.
        reply = log.frame(frameAt(Direction::ToMaster, withCrc("01 02 01 00"), 1800ms));
        QCOMPARE(texts(reply),
                 QStringList{"slave 1: reply: inputs none on (late: after the no-reply notice)"});
        // Timed from the request at 1000 ms to the reply at 1800 ms, not from the notice at 1500
        // ms.
        QCOMPARE(*reply[0].replyMs, 800.0);

        // A new request before any reply: the old one is missing.
        log.frame(frameAt(Direction::ToBoard, readInputs, 2s));
        // At 2100 ms the first request's 500 ms are not over, so it is the second request that
        // brings the notice, and the notice comes before the new request's own line.
        QCOMPARE(texts(log.frame(frameAt(Direction::ToBoard, readInputs, 2100ms))),
                 (QStringList{"no reply before the next request to slave 1: read discrete inputs "
                              "0..7 (inputs 1-8)",
                              "slave 1: read discrete inputs 0..7 (inputs 1-8)"}));
        QCOMPARE(texts(log.frame(frameAt(Direction::ToMaster, withCrc("01 82 02"), 2102ms))),
                 QStringList{"slave 1: exception 02: illegal data address"});
        // A reply nobody asked for.
        QCOMPARE(texts(log.frame(frameAt(Direction::ToMaster, withCrc("01 02 01 00"), 2200ms))),
                 QStringList{"unsolicited, no request waiting: slave 1: reply: input bits 00"});
        // Broadcast writes and damaged requests wait for no reply.
        log.frame(frameAt(Direction::ToBoard, withCrc("00 05 00 01 FF 00"), 3s));
        // Slave 0 is the broadcast address, and no slave answers a broadcast write, so waiting
        // would only bring a false notice.
        QVERIFY(!log.deadline());
        log.frame(frameAt(Direction::ToBoard, bytesOf("01 02 00 00 00 08 79 CD"), 4s));
        // A slave drops a request with a bad CRC without answering, so this one sets no deadline
        // either.
        QVERIFY(!log.deadline());
        // Whatever comes back is still timed against the request before it.
        QCOMPARE(
            *log.frame(frameAt(Direction::ToMaster, bytesOf("3C 11 8A 07 F0 52 9E"), 4100ms))[0]
                 .replyMs,
            100.0);

        const Summary& s = log.summary();
        // The requests at 0, 1, 2, 2.1, 3 and 4 s; the broadcast and the damaged one count as
        // well.
        QCOMPARE(s.toBoard, 6L);
        QCOMPARE(s.toMaster, 5L);
        // The damaged request at 4 s and the noise at 4.1 s.
        QCOMPARE(s.crcErrors, 2L);
        QCOMPARE(s.exceptions, 1L);
        // The notices at 1500 ms and 2100 ms. The late reply does not take the first one back.
        QCOMPARE(s.missingReplies, 2L);
        const QString summary = QString::fromStdString(summaryText(s));
        // The four times are 1.2, 2, 100 and 800 ms, so the median is (2 + 100) / 2 = 51. The
        // unsolicited reply has no request to be timed against and is left out.
        QVERIFY2(
            summary.contains(
                "reply time:             min 1.2 ms, median 51.0 ms, max 800.0 ms (4 replies)"),
            qPrintable(summary));
    }

    void linesAsTextAndCsv() {
        Line line;
        line.kind = Line::Kind::Frame;
        line.direction = Direction::ToMaster;
        line.bytes = withCrc("01 02 01 05");
        line.crc = CrcState::Ok;
        line.replyMs = 12.34;
        line.text = "slave 1: reply: inputs 1,3 on";
        const QString text = QString::fromStdString(textLine(line));
        // Only the shape of the clock time is matched, as its value depends on the time zone. The
        // reply time 12.34 is shown with one decimal here and with three in the CSV.
        QVERIFY2(
            QRegularExpression(
                R"(^\d\d:\d\d:\d\d\.\d{3}  board -> master  01 02 01 05 61 8B +CRC ok +12\.3 ms +slave 1: reply: inputs 1,3 on$)")
                .match(text)
                .hasMatch(),
            qPrintable(text));
        // A comma and quotes in one text exercise the CSV quoting: the field is put in quotes and
        // each quote inside it is doubled.
        line.text = "a, \"quoted\" text";
        const QString csv = QString::fromStdString(csvLine(line));
        QVERIFY2(csv.endsWith(
                     ",board -> master,01 02 01 05 61 8B,CRC ok,12.340,\"a, \"\"quoted\"\" text\""),
                 qPrintable(csv));
        // Header and row must have the same number of columns. The quoted text holds one comma
        // that separates nothing, hence the 1 taken off.
        QCOMPARE(QString::fromStdString(csvHeader()).count(','),
                 csv.count(',') - 1);  // the text's own comma
    }
};

// No application object is made: these tests need neither an event loop nor a display.
QTEST_APPLESS_MAIN(MonitorFramesTest)
#include "tst_monitor_frames.moc"
