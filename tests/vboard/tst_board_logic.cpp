// The board's answer to one received frame, without a line: the faults and wiring that
// shape a reply, checked byte for byte.
#include <QtTest>

#include "vboard/board_logic.h"
#include "vboard/rtu.h"

// Feeds single requests as raw bytes to answerFrame and compares what comes back, with no port,
// thread or clock in between. Each test sets up a fresh BoardState by hand, passes it in with the
// request, and then looks at the reply or at the state that answerFrame changed. A separate table
// checks requestLength, which decides from the first bytes how long a request will be. The Fault
// type is registered here because the data tables carry it as a column.
Q_DECLARE_METATYPE(vboard::Fault)

class BoardLogicTest : public QObject {
    Q_OBJECT

  private slots:
    void answers_data() {
        using vboard::Fault;
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");  // empty: silence
        // Slave 1, function 02, start 0, count 8, then the CRC. Several rows share it, so that
        // only the fault or the wiring makes their replies differ.
        const QByteArray readInputs = QByteArray::fromHex("01020000000879CC");
        // The data byte 01 has only bit 0 set, for inputs[0].
        QTest::newRow("inputs as set")
            << Fault::None << 0 << false << readInputs << QByteArray::fromHex("010201016048");
        // The data byte becomes 0f, the four relays that answers() switches on; the input set by
        // hand no longer shows.
        QTest::newRow("inputs follow relays in loopback")
            << Fault::None << 0 << true << readInputs << QByteArray::fromHex("0102010fe18c");
        QTest::newRow("address read at slave 0")
            << Fault::None << 0 << false << QByteArray::fromHex("00030000000185DB")
            << QByteArray::fromHex("00030200014444");
        QTest::newRow("another slave's request")
            << Fault::None << 0 << false << QByteArray::fromHex("02020000000879FF") << QByteArray();
        // Same request with its last byte CD in place of CC; a frame that fails its CRC gets no
        // reply at all, not an exception.
        QTest::newRow("bad crc") << Fault::None << 0 << false
                                 << QByteArray::fromHex("01020000000879CD") << QByteArray();
        QTest::newRow("silent") << Fault::Silent << 0 << false << readInputs << QByteArray();
        // An exception reply is the function with its top bit set, 02 | 80 = 82, followed by the
        // fault's parameter, 6, as the code.
        QTest::newRow("busy") << Fault::Exception << 6 << false << readInputs
                              << QByteArray::fromHex("018206c0a2");
        // The board still answers at its own address, its address register reading wrong.
        QTest::newRow("wrong address register")
            << Fault::WrongAddress << 9 << false << QByteArray::fromHex("010300000001840a")
            << QByteArray::fromHex("01030200097842");
        QTest::newRow("wrong address register at slave 0")
            << Fault::WrongAddress << 9 << false << QByteArray::fromHex("00030000000185DB")
            << QByteArray::fromHex("00030200094582");
    }
    void answers() {
        QFETCH(vboard::Fault, fault);
        QFETCH(int, param);
        QFETCH(bool, loopback);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        vboard::BoardState state;
        state.registers[0] = 1;
        state.inputs[0] = true;
        // Differs from the inputs on purpose, so a reply shows which of the two it was built from.
        state.coils = {true, true, true, true, false, false, false, false};
        state.loopback = loopback;
        state.fault = fault;
        state.faultParam = param;
        const auto answer = vboard::answerFrame(state, {request.begin(), request.end()});
        // Compared as spaced hex, so a failure prints readable bytes; an empty reply gives an
        // empty string, which is how silence matches.
        QCOMPARE(
            QByteArray(reinterpret_cast<const char*>(answer.reply.data()), int(answer.reply.size()))
                .toHex(' '),
            reply.toHex(' '));
    }

    // Crosstalk: relay 2 switches relay 5 as well, unless relay 5 is stuck; the reply is the
    // usual one.
    void coupledRelay_data() {
        QTest::addColumn<bool>("partnerStuck");
        QTest::addColumn<QByteArray>("coils");
        QTest::newRow("partner follows") << false << QByteArray::fromHex("0001000001000000");
        QTest::newRow("stuck partner stays") << true << QByteArray::fromHex("0001000000000000");
    }
    void coupledRelay() {
        QFETCH(bool, partnerStuck);
        QFETCH(QByteArray, coils);
        vboard::BoardState state;
        state.registers[0] = 1;
        // The index counts from 0 but the value is a relay number from 1: entry 1 is relay 2, and
        // 5 is the relay at index 4.
        state.coupled[1] = 5;
        state.stuck[4] = partnerStuck;
        // Write single coil 1 on (ff00). The normal answer to this function is an echo, so the
        // reply is compared with the request itself.
        const QByteArray request = QByteArray::fromHex("01050001ff00ddfa");
        const auto answer = vboard::answerFrame(state, {request.begin(), request.end()});
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(answer.reply.data()),
                            int(answer.reply.size())),
                 request);
        // One byte per relay, 00 or 01, to match the table: 0001000001000000 means relays 2 and 5
        // are on.
        QByteArray actual;
        for (bool on : state.coils) actual += char(on);
        QCOMPARE(actual.toHex(), coils.toHex());
    }

    // Noise stands in for a reply: never longer than a frame, however much was asked for.
    void garbageIsNoLongerThanAFrame_data() {
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("length");
        QTest::newRow("as asked") << 7 << 7;
        QTest::newRow("a whole frame") << 256 << 256;
        QTest::newRow("more than a frame") << 100000 << 256;
    }
    void garbageIsNoLongerThanAFrame() {
        QFETCH(int, param);
        QFETCH(int, length);
        vboard::BoardState state;
        state.registers[0] = 1;
        state.fault = vboard::Fault::Garbage;
        state.faultParam = param;
        const QByteArray request = QByteArray::fromHex("01020000000879CC");
        // Only the size is checked, because the content is noise. The parameter is the length
        // asked for, cut to 256, the longest RTU frame.
        QCOMPARE(int(vboard::answerFrame(state, {request.begin(), request.end()}).reply.size()),
                 length);
    }

    // Where the board cuts a request from the bytes it has received so far.
    void requestLength_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");  // 0: more bytes needed; -1: silence ends it
        QTest::newRow("slave alone") << QByteArray::fromHex("01") << 0;
        // Slave, function, start (2), count (2) and CRC (2) make 8, known as soon as the function
        // byte is there.
        QTest::newRow("read coils") << QByteArray::fromHex("0101") << 8;
        QTest::newRow("read inputs") << QByteArray::fromHex("0102") << 8;
        QTest::newRow("write register") << QByteArray::fromHex("0106") << 8;
        QTest::newRow("write coils before the byte count")
            << QByteArray::fromHex("010F00000008") << 0;
        // The seventh byte gives the data length: 7 + 1 + 2 for the CRC = 10. One byte earlier the
        // length is still open, hence 0 in the row above.
        QTest::newRow("write coils") << QByteArray::fromHex("010F0000000801") << 10;
        // Byte count 4 for two registers: 7 + 4 + 2 = 13.
        QTest::newRow("write registers") << QByteArray::fromHex("01100008000204") << 13;
        // No length is known for this function, so the frame can be ended only by the pause after
        // it.
        QTest::newRow("read exception status") << QByteArray::fromHex("0107") << -1;
        QTest::newRow("unknown function") << QByteArray::fromHex("0141") << -1;
    }
    void requestLength() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QCOMPARE(vboard::rtu::requestLength({bytes.begin(), bytes.end()}), length);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(BoardLogicTest)
#include "tst_board_logic.moc"
