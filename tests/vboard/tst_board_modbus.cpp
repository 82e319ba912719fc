// The board against libmodbus as the master, over the board's own pseudo-terminal.
#include <unistd.h>

#include <QElapsedTimer>
#include <QtTest>
#include <cerrno>
#include <functional>

#include "support/board_test_support.h"

using namespace boardtest;
using vboard::Fault;

using Request = std::function<int(modbus_t*)>;
// addColumn and QFETCH pass values through QVariant, which needs the type declared as a metatype
// before its first use in a data table.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Fault)

namespace {

// Copies the bytes, so the result stays valid after the frame or the journal it came from is gone.
QByteArray bytesOf(const vboard::Frame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.bytes.data()),
                      static_cast<int>(frame.bytes.size()));
}

using ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testsupport::kLongPastDueMs;

// Drops fractions of a millisecond, so it serves the failure messages; the checks themselves
// compare the durations unrounded.
long long msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<ms>(to - from).count();
}

}  // namespace

// Every test function, and every row of a data table, gets a fresh board at address 1 with a new
// master connected to it. The tests lean on this: journal indexes count from the test's own first
// request, relays start off, and register 0 reads 1. Relays and inputs are numbered from 1 in the
// board's calls but from 0 on the wire, so coil 2 is relay 3. Relay n's timed switch is the
// register pair at 5 * n - 2: the mode, then the time in tenths of a second.
class BoardModbusTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;
    // Declared after runtimeDir, so the directory is set up before a board can exist and outlives
    // it.
    std::unique_ptr<vboard::VirtualBoard> board;
    EventLog events;
    Modbus master;

    // Reads the coils over the line, not from the board object, and packs them with relay 1 in bit
    // 0. Relays 1, 3 and 8 on give 1 + 4 + 128 = 0x85.
    uint8_t readCoils() {
        uint8_t bits[8] = {};
        if (modbus_read_bits(master.get(), 0, 8, bits) != 8)
            return 0xEE;  // impossible pattern: makes the comparison fail with the read
        uint8_t packed = 0;
        for (int i = 0; i < 8; ++i) packed |= static_cast<uint8_t>(bits[i] << i);
        return packed;
    }

  private slots:
    // QTest calls this before each test function and data row; if a check in here fails, the test
    // itself is not run.
    void init() {
        events.clear();
        board = std::make_unique<vboard::VirtualBoard>();
        // The sink is in place before the board starts, so no event of the run can precede it.
        board->setEventSink(events.sink());
        std::string error;
        QVERIFY2(board->start(&error), error.c_str());
        // The port path is asked for after start() has succeeded, and the master begins at the
        // board's initial address, 1.
        master = connectMaster(board->portPath(), 1);
        QVERIFY2(master, modbus_strerror(errno));
    }

    // QTest runs this after a failed test too. The master closes its end of the port before the
    // board goes away.
    void cleanup() {
        master.reset();
        board.reset();
    }

    // The frames that the program sends reach the board byte for byte, and are answered.
    void journalsRequestFrames_data() {
        QTest::addColumn<int>("slave");
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("address");

        // The buffers are static because the requests run after this function has returned, and
        // lambdas without captures can still name them.
        static uint8_t allOn[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        // Mode 4 for 30 tenths, so 3 s; on the wire the two values are 0004 and 001E.
        static const uint16_t timedOn[2] = {4, 30};
        static uint8_t bits[8];
        static uint16_t reg[1];
        // Read as slave 01, function 05, coil 0002, value FF00 for on, then the CRC with its low
        // byte first.
        QTest::newRow("write single coil")
            << 1 << Request([](modbus_t* c) { return modbus_write_bit(c, 2, 1); })
            << QByteArray::fromHex("01050002FF002DFA") << 0x05 << 2;
        // Start 0000, count 0008, one data byte, and FF for eight coils that are on.
        QTest::newRow("write all coils")
            << 1 << Request([](modbus_t* c) { return modbus_write_bits(c, 0, 8, allOn); })
            << QByteArray::fromHex("010F0000000801FFBED5") << 0x0F << 0;
        // Relay 2's pair starts at 5 * 2 - 2 = 8; two registers make the byte count 04.
        QTest::newRow("channel pair of relay 2")
            << 1 << Request([](modbus_t* c) { return modbus_write_registers(c, 8, 2, timedOn); })
            << QByteArray::fromHex("011000080002040004001E33C0") << 0x10 << 8;
        QTest::newRow("read inputs")
            << 1 << Request([](modbus_t* c) { return modbus_read_input_bits(c, 0, 8, bits); })
            << QByteArray::fromHex("01020000000879CC") << 0x02 << 0;
        // A read sent to slave 0 must be answered here: the request would fail with a time-out if
        // the board took it as a broadcast to be left without reply.
        QTest::newRow("address at slave 0")
            << 0 << Request([](modbus_t* c) { return modbus_read_registers(c, 0, 1, reg); })
            << QByteArray::fromHex("00030000000185DB") << 0x03 << 0;
    }
    void journalsRequestFrames() {
        QFETCH(int, slave);
        QFETCH(Request, request);
        QFETCH(QByteArray, frame);
        QFETCH(int, function);
        QFETCH(int, address);

        // The slave number is set per row, because init() connected the master with 1.
        QCOMPARE(modbus_set_slave(master.get(), slave), 0);
        QVERIFY2(request(master.get()) != -1, modbus_strerror(errno));
        QVERIFY(board->waitForFrames(1, 5000));
        const auto journal = board->journal();
        QCOMPARE(journal.size(), std::size_t(1));
        // Compared as spaced hex so that a mismatch prints readable bytes.
        QCOMPARE(bytesOf(journal[0]).toHex(' '), frame.toHex(' '));
        QVERIFY(journal[0].crcOk);
        QCOMPARE(journal[0].slave, slave);
        QCOMPARE(journal[0].function, function);
        QCOMPARE(journal[0].address, address);
    }

    // Coils, inputs and registers as a master sees them, and the board's own view agrees.
    void registerMapRoundTrips() {
        // Relays 1, 3 and 8, an uneven pattern that would expose a reversed bit order: mirrored,
        // it would read 0xA1 and not 0x85.
        const uint8_t pattern[8] = {1, 0, 1, 0, 0, 0, 0, 1};
        QCOMPARE(modbus_write_bits(master.get(), 0, 8, pattern), 8);
        QCOMPARE(readCoils(), uint8_t(0x85));
        QVERIFY(board->relay(1) && !board->relay(2) && board->relay(3) && board->relay(8));
        // Coil 7 is relay 8, the top bit, so 0x85 becomes 0x05 and the other relays must be
        // untouched.
        QCOMPARE(modbus_write_bit(master.get(), 7, 0), 1);
        QCOMPARE(readCoils(), uint8_t(0x05));

        board->setInput(1, true);
        board->setInput(3, true);
        uint8_t in[8] = {};
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, in), 8);
        const uint8_t expected[8] = {1, 0, 1, 0, 0, 0, 0, 0};
        QCOMPARE(QByteArray(reinterpret_cast<char*>(in), 8),
                 QByteArray(reinterpret_cast<const char*>(expected), 8));
        // The text lists input 1 first. It is polled for, since the line need not have arrived
        // when the reply has.
        QTRY_VERIFY(events.contains("inputs 10100000"));
        // These are checked without waiting: the relay changes came before the input change whose
        // line has just been seen.
        QVERIFY(events.contains("relay 1 on"));
        QVERIFY(events.contains("relay 8 off"));

        // Registers that are no channel pair's mode keep what was written and do nothing.
        const uint16_t values[3] = {1, 77, 65535};
        // Registers 0 to 2 stop just short of relay 1's mode at 3. Register 0 is the board's
        // address, so writing 1 there keeps the master's requests reaching it; 65535 tries the
        // full 16 bits.
        QCOMPARE(modbus_write_registers(master.get(), 0, 3, values), 3);
        // Register 39 is the time of relay 8, whose mode is at 38; a time written without its mode
        // starts no switch.
        QCOMPARE(modbus_write_register(master.get(), 39, 12), 1);
        uint16_t regs[40] = {};
        QCOMPARE(modbus_read_registers(master.get(), 0, 40, regs), 40);
        QCOMPARE(regs[0], uint16_t(1));
        QCOMPARE(regs[1], uint16_t(77));
        QCOMPARE(regs[2], uint16_t(65535));
        QCOMPARE(regs[39], uint16_t(12));
        QCOMPARE(board->holdingRegister(39), uint16_t(12));
    }

    // The map ends at coil 7, input 7 and register 39. The rows tell three refusals apart: an
    // address outside the map, a function the board does not offer, and a value it will not take.
    void refusesWhatIsNotThere_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<int>("error");
        static uint8_t bits[8];
        static uint16_t regs[2];
        QTest::newRow("coil past relay 8")
            << Request([](modbus_t* c) { return modbus_write_bit(c, 8, 1); }) << int(EMBXILADD);
        // The first coil, 7, exists but the second, 8, does not; a range is refused as a whole.
        QTest::newRow("coils across the end")
            << Request([](modbus_t* c) { return modbus_read_bits(c, 7, 2, bits); })
            << int(EMBXILADD);
        QTest::newRow("inputs across the end")
            << Request([](modbus_t* c) { return modbus_read_input_bits(c, 1, 8, bits); })
            << int(EMBXILADD);
        QTest::newRow("register 40")
            << Request([](modbus_t* c) { return modbus_write_register(c, 40, 1); })
            << int(EMBXILADD);
        QTest::newRow("registers across the end")
            << Request([](modbus_t* c) { return modbus_read_registers(c, 39, 2, regs); })
            << int(EMBXILADD);
        // Function 04 is refused as such, although register address 0 exists for function 03.
        QTest::newRow("input registers")
            << Request([](modbus_t* c) { return modbus_read_input_registers(c, 0, 1, regs); })
            << int(EMBXILFUN);
        // Register 0 is a valid place to write, so the refusal is for the value: slave addresses
        // run from 1 to 247.
        QTest::newRow("address 0 for itself")
            << Request([](modbus_t* c) { return modbus_write_register(c, 0, 0); })
            << int(EMBXILVAL);
        QTest::newRow("address above 247")
            << Request([](modbus_t* c) { return modbus_write_register(c, 0, 248); })
            << int(EMBXILVAL);
    }
    void refusesWhatIsNotThere() {
        QFETCH(Request, request);
        QFETCH(int, error);
        QCOMPARE(request(master.get()), -1);
        // errno is compared straight after the request, before another library call can overwrite
        // it.
        QCOMPARE(errno, error);
        // A refused address must not have been stored either.
        QCOMPARE(board->address(), 1);
        // The exception reply ends the exchange cleanly: the next request is answered.
        QCOMPARE(modbus_write_bit(master.get(), 0, 1), 1);
        QVERIFY(board->relay(1));
    }

    // Only the silence ends such a frame; its length must still be checked before use.
    void frameOfWrongLengthIsRefused_data() {
        QTest::addColumn<QByteArray>("request");
        // A proper function 0F request goes on with a byte count and the coil data; this one stops
        // after the count of coils.
        QTest::newRow("coils without byte count") << QByteArray::fromHex("010F00000008");
        // Function 06 has a fixed length, here register 3 and value 4; the 0A is one byte beyond
        // it.
        QTest::newRow("register write with a byte too many")
            << QByteArray::fromHex("0106000300040A");
    }
    void frameOfWrongLengthIsRefused() {
        QFETCH(QByteArray, request);
        // modbus_send_raw_request appends the CRC itself, so the checksum is right and the length
        // is all that is wrong.
        QVERIFY(modbus_send_raw_request(master.get(),
                                        reinterpret_cast<const uint8_t*>(request.constData()),
                                        request.size()) > 0);
        uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH] = {};
        QVERIFY(modbus_receive_confirmation(master.get(), reply) > 0);
        // An exception reply repeats the function with its high bit set, so 0F comes back as 8F
        // and 06 as 86; the next byte, 03, means illegal data value.
        QCOMPARE(reply[1], uint8_t(request[1] | 0x80));
        QCOMPARE(reply[2], uint8_t(0x03));
        // Neither request may be carried out in part: register 3 is relay 1's mode, and the 4 in
        // the second row would switch that relay on.
        QVERIFY(!board->relay(1));
        QCOMPARE(board->holdingRegister(3), uint16_t(0));
    }

    // startState is the state the relay holds while the time runs, not the one before it: mode 4
    // is on and then off, mode 2 is off and then on.
    void timedSwitch_data() {
        QTest::addColumn<int>("relay");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("startState");
        QTest::newRow("relay 1 on for 1 s") << 1 << 4 << true;
        QTest::newRow("relay 8 off for 1 s") << 8 << 2 << false;
    }
    void timedSwitch() {
        QFETCH(int, relay);
        QFETCH(int, mode);
        QFETCH(bool, startState);
        const int tenths = 10;

        // Puts the relay in the opposite state first, so that the timed switch makes a real
        // change. For mode 4 the relay is off already, so no event is waited for below.
        QCOMPARE(modbus_write_bit(master.get(), relay - 1, !startState), 1);
        const QString name = QString("relay %1 ").arg(relay);
        // The coil's own change, if it made one, is told before the switch's lines count.
        if (!startState) QTRY_VERIFY(events.contains(name + "on"));
        // Without this, the "relay 8 on" left by the coil write would pass for the switch's
        // return.
        events.clear();
        const uint16_t pair[2] = {static_cast<uint16_t>(mode), static_cast<uint16_t>(tenths)};
        // The pair goes out in one write, at register 3 for relay 1 and 38 for relay 8.
        QCOMPARE(modbus_write_registers(master.get(), 5 * relay - 2, 2, pair), 2);
        // The relay must already have switched when the write is answered; the 1 s time leaves
        // room to see it.
        QCOMPARE(board->relay(relay), startState);
        QTRY_VERIFY_WITH_TIMEOUT(board->relay(relay) != startState, tenths * 100 + kLongPastDueMs);
        // Timed, not early: by the board's own records, the return came no sooner than its
        // time after the write reached the board.
        const QString back = name + (startState ? "off" : "on");
        // The event may be logged a little after the relay's state is seen to change, so its time
        // is polled for.
        QTRY_VERIFY(events.timeOf(back));
        // The pair write was the last request sent, so the journal's last frame is the one that
        // started the time.
        const auto written = board->journal().back().time;
        QVERIFY2(*events.timeOf(back) - written >= ms(tenths * 100),
                 qPrintable(QString::number(msBetween(written, *events.timeOf(back)))));
        QVERIFY(events.contains(name + "on") && events.contains(name + "off"));
    }

    // The long pulse is started first, so a board that ran its switches in order of arrival, or
    // kept one shared timer, would fail.
    void channelsAreTimedIndependently() {
        const uint16_t shortPulse[2] = {4, 3}, longPulse[2] = {4, 40};
        QCOMPARE(modbus_write_registers(master.get(), 5 * 6 - 2, 2, longPulse), 2);
        QCOMPARE(modbus_write_registers(master.get(), 5 * 2 - 2, 2, shortPulse), 2);
        QVERIFY(board->relay(2) && board->relay(6));
        // In order of sending: writes[0] is relay 6 with 4 s, writes[1] is relay 2 with 0.3 s.
        const std::vector<vboard::Frame> writes = board->journal();
        QTRY_VERIFY_WITH_TIMEOUT(!board->relay(2), 300 + kLongPastDueMs);
        // Each at its own time, by the board's records: relay 2 not before its 0.3 s, and
        // relay 6 still on then, its 4 s not yet out.
        QTRY_VERIFY(events.timeOf("relay 2 off"));
        QVERIFY(*events.timeOf("relay 2 off") - writes[1].time >= ms(300));
        // On a slow machine relay 6 may have returned by now. That is accepted as long as its own
        // 4 s had passed; with no such event there is nothing to measure.
        if (const auto sixOff = events.timeOf("relay 6 off"))
            QVERIFY2(*sixOff - writes[0].time >= ms(4000),
                     qPrintable(QString::number(msBetween(writes[0].time, *sixOff))));
    }

    void coilWriteCancelsTimedSwitch_data() {
        QTest::addColumn<Request>("coilWrite");
        static uint8_t allOn[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("write single coil")
            << Request([](modbus_t* c) { return modbus_write_bit(c, 2, 1); });
        QTest::newRow("write multiple coils")
            << Request([](modbus_t* c) { return modbus_write_bits(c, 0, 8, allOn); });
    }
    // Relay 3 is pulsed on for 0.5 s, then a coil write sets it on again. The relay does not move,
    // but the write must drop the pending return.
    void coilWriteCancelsTimedSwitch() {
        QFETCH(Request, coilWrite);
        const uint16_t pulse[2] = {4, 5};
        QCOMPARE(modbus_write_registers(master.get(), 5 * 3 - 2, 2, pulse), 2);
        QVERIFY(coilWrite(master.get()) != -1);
        // A pulse of the same length, started later on another channel, ends after the
        // cancelled one would have.
        QCOMPARE(modbus_write_bit(master.get(), 4, 0), 1);
        QCOMPARE(modbus_write_registers(master.get(), 5 * 5 - 2, 2, pulse), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!board->relay(5), 500 + kLongPastDueMs);
        // Relay 5's later pulse has ended, so relay 3 would be off by now if its own return were
        // still pending.
        QVERIFY(board->relay(3));
    }

    // param is the delay in milliseconds for Late and the exception code for Exception, where 6 is
    // "server busy". The late rows lie on either side of the 500 ms time-out that the test sets.
    void faults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("error");  // 0: the request succeeds
        QTest::newRow("silent") << Fault::Silent << 0 << int(ETIMEDOUT);
        QTest::newRow("bad crc") << Fault::BadCrc << 0 << int(EMBBADCRC);
        QTest::newRow("busy") << Fault::Exception << 6 << int(EMBXSBUSY);
        QTest::newRow("late beyond the time-out") << Fault::Late << 1200 << int(ETIMEDOUT);
        QTest::newRow("late within the time-out") << Fault::Late << 150 << 0;
        QTest::newRow("garbage") << Fault::Garbage << 7 << -1;  // any failure will do
    }
    void faults() {
        QFETCH(Fault, fault);
        QFETCH(int, param);
        QFETCH(int, error);

        setResponseTimeout(master.get(), 500);
        board->setFault(fault, param);
        uint16_t reg = 0;
        QElapsedTimer clock;
        clock.start();
        const int rc = modbus_read_registers(master.get(), 0, 1, &reg);
        // Saved at once, since the calls and checks that follow could change errno.
        const int err = errno;
        if (error == 0) {
            QCOMPARE(rc, 1);
            QCOMPARE(reg, uint16_t(1));
            // Allows a fifth less than the delay on the master's clock: 120 ms for 150. The strict
            // check is made further down on the board's own records.
            QVERIFY(clock.elapsed() >= param * 8 / 10);
        } else {
            QCOMPARE(rc, -1);
            if (error > 0) QCOMPARE(err, error);
        }
        // A time-out on the master's side does not prove that the board has taken the request, so
        // this waits for the frame before the fault is lifted.
        QVERIFY(board->waitForFrames(1, 5000));

        board->setFault(Fault::None);
        if (fault == Fault::Late && error != 0) {
            // The late reply still comes: take it off the line before the next request.
            uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
            // The reply is due 1200 ms after the request and the master gave up at 500, so a
            // longer time-out is needed to catch it.
            setResponseTimeout(master.get(), 5000);
            QVERIFY(modbus_receive_confirmation(master.get(), reply) > 0);
        }
        // Drops whatever a damaged reply left unread, which would otherwise be taken for the start
        // of the next one.
        modbus_flush(master.get());
        setResponseTimeout(master.get(), 2000);
        QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), 1);

        // The journal tells when each reply went out: a late one no sooner than its time,
        // none from a silent board.
        const vboard::Frame first = board->journal().at(0);
        // Entry 0 is the request made under the fault; entry 1, checked last, is the good one
        // after it.
        QCOMPARE(testsupport::replied(first), fault != Fault::Silent);
        if (fault != Fault::Silent)
            QVERIFY(first.replied - first.time >= ms(fault == Fault::Late ? param : 0));
        // Polled, because the master can have the reply in hand before the board has recorded
        // sending it.
        QTRY_VERIFY(testsupport::replied(board->journal().at(1)));
    }

    // A paced round trip costs what the line does: the request's bytes, then the reply's.
    void wireSpeedPacesRequestAndReply_data() {
        QTest::addColumn<Request>("request");
        // A read request is 8 bytes. Its reply has 5 bytes around the data, so 8 inputs make 6 and
        // 40 registers 5 + 80 = 85. Writing 39 registers takes 9 + 78 = 87 and is answered with 8.
        QTest::addColumn<int>("lineBytes");  // request and reply together
        static uint8_t bits[8];
        static uint16_t regs[40];
        QTest::newRow("read inputs: 8 + 6 bytes")
            << Request([](modbus_t* c) { return modbus_read_input_bits(c, 0, 8, bits); }) << 8 + 6;
        QTest::newRow("read 40 registers: 8 + 85 bytes")
            << Request([](modbus_t* c) { return modbus_read_registers(c, 0, 40, regs); }) << 8 + 85;
        // Zeros: no channel's timed switch starts.
        QTest::newRow("write 39 registers: 87 + 8 bytes")
            << Request([](modbus_t* c) { return modbus_write_registers(c, 1, 39, regs); })
            << 87 + 8;
    }
    void wireSpeedPacesRequestAndReply() {
        QFETCH(Request, request);
        QFETCH(int, lineBytes);
        board->setWireSpeed(true);
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(request(master.get()) > 0, modbus_strerror(errno));
        // 10 bits a byte at 9600 baud; the silent gaps come on top.
        const qint64 lineNs = qint64(lineBytes) * 10 * 1000000000 / 9600;
        // For 14 bytes the line needs 14 * 10 / 9600 s, about 14.6 ms. This is a lower bound
        // alone, as a busy machine may add any delay; the qint64 cast comes first because the
        // product does not fit in 32 bits.
        QVERIFY2(
            clock.nsecsElapsed() >= lineNs,
            qPrintable(QString("%1 ns for %2 ns of line").arg(clock.nsecsElapsed()).arg(lineNs)));
    }

    // A stuck relay: every kind of write is answered as usual, the contact stays.
    void stuckRelayIgnoresWrites_data() {
        // startOn is the opposite of what the row's write asks of relay 3, so a contact that moved
        // would be noticed.
        QTest::addColumn<bool>("startOn");
        QTest::addColumn<Request>("write");
        static uint8_t allOn[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        static uint8_t allOff[8] = {};
        static const uint16_t timedOn[2] = {4, 5}, timedOff[2] = {2, 5};
        QTest::newRow("write single coil")
            << false << Request([](modbus_t* c) { return modbus_write_bit(c, 2, 1); });
        QTest::newRow("write all coils on")
            << false << Request([](modbus_t* c) { return modbus_write_bits(c, 0, 8, allOn); });
        QTest::newRow("write all coils off")
            << true << Request([](modbus_t* c) { return modbus_write_bits(c, 0, 8, allOff); });
        QTest::newRow("timed switch on") << false << Request([](modbus_t* c) {
            return modbus_write_registers(c, 5 * 3 - 2, 2, timedOn);
        });
        QTest::newRow("timed switch off") << true << Request([](modbus_t* c) {
            return modbus_write_registers(c, 5 * 3 - 2, 2, timedOff);
        });
    }
    void stuckRelayIgnoresWrites() {
        QFETCH(bool, startOn);
        QFETCH(Request, write);
        // The starting state has to be set before the relay is stuck, since no write moves it
        // afterwards.
        QCOMPARE(modbus_write_bit(master.get(), 2, startOn), 1);
        board->setStuck(3, true);
        QVERIFY(board->stuck(3));
        // The return value is the count written, 1, 8 or 2 by row, so the master sees an ordinary
        // success.
        QVERIFY2(write(master.get()) > 0, modbus_strerror(errno));
        // The other relays of the same write did switch; a read shows the stuck contact.
        QCOMPARE(board->relay(3), startOn);
        uint8_t bits[8] = {};
        QCOMPARE(modbus_read_bits(master.get(), 0, 8, bits), 8);
        QCOMPARE(bool(bits[2]), startOn);

        // Once freed, the relay must obey a plain coil write again.
        board->setStuck(3, false);
        QCOMPARE(modbus_write_bit(master.get(), 2, !startOn), 1);
        QCOMPARE(board->relay(3), !startOn);
    }

    // The relay is set by its timed switch and stays so; a later switch on a working
    // relay returns meanwhile, and once repaired the relay returns again.
    void relayThatNeverReturns() {
        const uint16_t pulse[2] = {4, 3};
        board->setNoReturn(2, true);
        QVERIFY(board->noReturn(2));
        QCOMPARE(modbus_write_registers(master.get(), 5 * 2 - 2, 2, pulse), 2);
        QVERIFY(board->relay(2));
        // Same length but started later: when relay 7 is back off, relay 2's time has run out as
        // well.
        QCOMPARE(modbus_write_registers(master.get(), 5 * 7 - 2, 2, pulse), 2);
        QVERIFY(board->relay(7));
        QTRY_VERIFY_WITH_TIMEOUT(!board->relay(7), 300 + kLongPastDueMs);
        QVERIFY(board->relay(2));
        QVERIFY(!events.contains("relay 2 off"));

        board->setNoReturn(2, false);
        // Relay 2 is still on from the first pulse, so what this one shows is the return at its
        // end.
        QCOMPARE(modbus_write_registers(master.get(), 5 * 2 - 2, 2, pulse), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!board->relay(2), 300 + kLongPastDueMs);
    }

    // Loopback: each input follows its relay at every change; the hand-set inputs return.
    void loopbackWiresInputsToRelays() {
        // Set by hand before loopback begins: it must be hidden while loopback is on, when input 8
        // shows relay 8, and reappear at the end.
        board->setInput(8, true);
        board->setLoopback(true);
        QVERIFY(board->loopback());
        uint8_t in[8] = {};
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, in), 8);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(in), 8), QByteArray(8, '\0'));

        const uint8_t pattern[8] = {1, 1, 0, 0, 1, 0, 0, 0};
        QCOMPARE(modbus_write_bits(master.get(), 0, 8, pattern), 8);
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, in), 8);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(in), 8),
                 QByteArray(reinterpret_cast<const char*>(pattern), 8));
        QTRY_VERIFY(events.contains("inputs 11001000"));

        // A timed switch's return reaches the input too.
        const uint16_t pulse[2] = {4, 2};
        // Relay 4 was left off by the pattern, so its input rises with the pulse and falls 0.2 s
        // later without any further request.
        QCOMPARE(modbus_write_registers(master.get(), 5 * 4 - 2, 2, pulse), 2);
        QVERIFY(board->input(4));
        QTRY_VERIFY_WITH_TIMEOUT(!board->input(4), 200 + kLongPastDueMs);

        // Relays 1, 2 and 5 are still on here, so reading input 8 alone proves that the inputs no
        // longer follow them.
        board->setLoopback(false);
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, in), 8);
        const uint8_t byHand[8] = {0, 0, 0, 0, 0, 0, 0, 1};
        QCOMPARE(QByteArray(reinterpret_cast<char*>(in), 8),
                 QByteArray(reinterpret_cast<const char*>(byHand), 8));
    }

    // Whatever else is on the line, the board keeps frame sync for the next request.
    void lineNoiseKeepsFrameSync_data() {
        QTest::addColumn<Request>("noise");
        QTest::addColumn<int>("slave");
        QTest::addColumn<bool>("crcOk");
        // Writes straight to the port's descriptor, so libmodbus adds no CRC and waits for no
        // reply. The bytes are captured by value because the lambda runs after this function has
        // returned.
        auto raw = [](QByteArray bytes) {
            return Request([bytes](modbus_t* c) {
                return int(::write(modbus_get_socket(c), bytes.constData(), size_t(bytes.size())));
            });
        };
        // Nobody answers for address 2, so the time-out is the success here and is turned into 0.
        // The slave is set back to 1 for the request that follows.
        QTest::newRow("request for another address") << Request([](modbus_t* c) {
            modbus_set_slave(c, 2);
            setResponseTimeout(c, 300);
            const int rc = modbus_write_bit(c, 2, 1);
            modbus_set_slave(c, 1);
            return rc == -1 && errno == ETIMEDOUT ? 0 : -1;
        }) << 2 << true;
        // A valid request but for its last byte, FB where the CRC has FA.
        QTest::newRow("bad crc") << raw(QByteArray::fromHex("01050002FF002DFB")) << 1 << false;
        QTest::newRow("truncated frame") << raw(QByteArray::fromHex("01050002")) << 1 << false;
        // The stray A5 is taken as the slave address, and the CRC then fails over the whole, so
        // the good request behind it must not be carried out.
        QTest::newRow("noise before a frame")
            << raw(QByteArray::fromHex("A501050002FF002DFA")) << 0xA5 << false;
    }
    void lineNoiseKeepsFrameSync() {
        QFETCH(Request, noise);
        QFETCH(int, slave);
        QFETCH(bool, crcOk);

        QVERIFY(noise(master.get()) >= 0);
        // The next request must wait until the board has closed this frame; bytes sent sooner
        // could be joined to it.
        QVERIFY(board->waitForFrames(1, 5000));
        QCOMPARE(board->journal()[0].slave, slave);
        QCOMPARE(board->journal()[0].crcOk, crcOk);
        QVERIFY(!board->relay(3));

        // The first row left the time-out at 300 ms.
        setResponseTimeout(master.get(), 2000);
        QCOMPARE(modbus_write_bit(master.get(), 2, 1), 1);
        QVERIFY(board->relay(3));
        const auto journal = board->journal();
        // One entry for the noise and one for the good request: the noise was neither split nor
        // merged with what came after.
        QCOMPARE(journal.size(), std::size_t(2));
        QCOMPARE(bytesOf(journal[1]), QByteArray::fromHex("01050002FF002DFA"));
    }

    void addressChangesAtOnce_data() {
        QTest::addColumn<int>("via");
        QTest::addColumn<bool>("multiple");
        QTest::newRow("slave 0, write multiple registers") << 0 << true;
        QTest::newRow("own address, write single register") << 1 << false;
    }
    void addressChangesAtOnce() {
        QFETCH(int, via);
        QFETCH(bool, multiple);

        QCOMPARE(modbus_set_slave(master.get(), via), 0);
        const uint16_t newAddress = 5;
        const int rc = multiple ? modbus_write_registers(master.get(), 0, 1, &newAddress)
                                : modbus_write_register(master.get(), 0, newAddress);
        // The change is answered before the new address counts for replies: in the second row
        // libmodbus would reject a reply from a slave other than the 1 it asked.
        QVERIFY2(rc == 1, modbus_strerror(errno));
        QCOMPARE(board->address(), 5);
        QTRY_VERIFY(events.contains("address changed to 5"));

        uint16_t reg = 0;
        // Silence is the expected result at the old address, so a short time-out keeps the test
        // quick.
        setResponseTimeout(master.get(), 300);
        modbus_set_slave(master.get(), 1);
        QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), -1);
        QCOMPARE(errno, ETIMEDOUT);
        setResponseTimeout(master.get(), 2000);
        for (int slave : {5, 0}) {
            modbus_set_slave(master.get(), slave);
            // Cleared so that a value left from the previous round cannot pass for a fresh read.
            reg = 0;
            QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), 1);
            QCOMPARE(reg, uint16_t(5));
        }
    }

    // Relay 1 is switched on first; finding it still on after each reconnection shows that the
    // board kept its state and was not restarted.
    void servesAgainAfterPortIsReopened() {
        QCOMPARE(modbus_write_bit(master.get(), 0, 1), 1);
        for (int round = 0; round < 2; ++round) {
            // Closes the old connection before the new one is opened; assigning alone would open
            // the second while the first still held the port.
            master.reset();
            master = connectMaster(board->portPath(), 1);
            QVERIFY(master);
            uint8_t bits[8] = {};
            QCOMPARE(modbus_read_bits(master.get(), 0, 8, bits), 8);
            QCOMPARE(bits[0], uint8_t(1));
        }
        QVERIFY(board->running());
    }
};

// Runs with a QCoreApplication and no display, which is enough for the event processing in the
// QTRY checks.
QTEST_GUILESS_MAIN(BoardModbusTest)
#include "tst_board_modbus.moc"
