// The board link on its own, without a window, against a virtual board on a real
// pseudo-terminal: the bytes of each request, the reason of each failure, the address-0
// scope, and that nothing of a link outlives it.
#include <asm/termbits.h>
#include <modbus.h>
#include <sys/ioctl.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "core/conversion_error.h"
#include "link/board_link.h"
#include "support/test_support.h"
#include "virtual_board.h"

using boardlink::BoardLink;
using boardlink::Failure;
using testsupport::journalHex;

namespace {

// Counts this process's open descriptors through Linux's /proc. QDir::System is needed because
// ports, sockets and pipes are not regular files. Only the difference between two counts has a
// meaning, since the test program holds descriptors of its own.
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)
                   .size());
}

}  // namespace

// Runs the link's requests against a fresh virtual board for each test row: init starts the board,
// openLink connects to its port as slave 1, and cleanup destroys the board. Tests then judge a
// request from both ends, by the Result the link returns and by the board's journal or state. The
// runtime directory is shared by all tests and is put in the environment before the first board
// starts.
class BoardLinkTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void readsWhatTheBoardHolds();
    void failureReasons_data();
    void failureReasons();
    void addressZeroScope();
    void slaveAddressText_data();
    void slaveAddressText();
    void lostPortFailsAtOnce();
    void lateReplyOwedAcrossReopening();
    void noDescriptorOutlivesItsLink();
    void everyRateOfTheList_data();
    void everyRateOfTheList();

  private:
    std::unique_ptr<BoardLink> openLink();
    QTemporaryDir runtime_;
    std::optional<vboard::VirtualBoard> board_;
};

void BoardLinkTest::initTestCase() {
    // The XDG base directory specification wants this directory open to its owner alone, which is
    // mode 0700.
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

void BoardLinkTest::init() {
    // A new board for each row keeps faults, inputs and a changed address from reaching the next
    // one. The 1 and 9600 agree with the slave and rate that openLink uses.
    board_.emplace(vboard::Config{"link", 1, 9600});
    QVERIFY(board_->start());
}

void BoardLinkTest::cleanup() { board_.reset(); }

// Gives a null pointer when the link cannot be created or when connect() returns anything but 0,
// so callers verify the pointer before using it. The caller owns the link, and the tests end it by
// leaving the scope or by reset().
std::unique_ptr<BoardLink> BoardLinkTest::openLink() {
    auto link = BoardLink::create(QString::fromStdString(board_->portPath()), 9600);
    if (!link || link->connect() != 0) return nullptr;
    link->setSlave(1);
    return link;
}

void BoardLinkTest::requestsOnTheWire_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("frame");
    // Relay 3 is coil 2, as coils count from 0; FF 00 means on, and the last two bytes are the
    // CRC.
    QTest::newRow("relay 3 on") << 0 << "01 05 00 02 FF 00 2D FA";
    QTest::newRow("all relays on") << 1 << "01 0F 00 00 00 08 01 FF BE D5";
    // Two registers from 8 on take four bytes: 00 04 is the mode and 00 1E is 30 tenths of a
    // second, hence 3 s.
    QTest::newRow("relay 2 on for 3 s") << 2 << "01 10 00 08 00 02 04 00 04 00 1E 33 C0";
    QTest::newRow("read inputs") << 3 << "01 02 00 00 00 08 79 CC";
    // The first byte is 00 although openLink set slave 1, because the request is sent inside an
    // AddressZero scope.
    QTest::newRow("address at 0") << 4 << "00 03 00 00 00 01 85 DB";
}

void BoardLinkTest::requestsOnTheWire() {
    QFETCH(int, request);
    QFETCH(QString, frame);
    auto link = openLink();
    QVERIFY(link);
    BoardLink::Channels channels{};
    int address = 0;
    boardlink::Result result;
    switch (request) {
        case 0:
            result = link->writeRelay(3, true);
            break;
        case 1:
            result = link->writeAllRelays(true);
            break;
        case 2:
            result = link->startTimedSwitch(2, core::kModeTimedClose, 30);
            break;
        case 3:
            result = link->readInputs(channels);
            break;
        case 4: {
            // The braces of this case keep the scope to this one request; result is declared
            // outside so that it can be checked afterwards.
            BoardLink::AddressZero zero(*link);
            result = link->readAddressRegister(address);
            break;
        }
    }
    QVERIFY2(result.ok(), result.reason().c_str());
    // Comparing with a list of one frame also shows that nothing else was sent, neither a probe on
    // connecting nor a repeated request.
    QCOMPARE(journalHex(*board_), QStringList{frame});
}

void BoardLinkTest::readsWhatTheBoardHolds() {
    auto link = openLink();
    QVERIFY(link);
    board_->setInput(1, true);
    board_->setInput(8, true);
    QVERIFY(link->writeRelay(4, true));
    BoardLink::Channels inputs{}, relays{};
    QVERIFY(link->readInputs(inputs));
    QVERIFY(link->readRelays(relays));
    // Channels count from 0 while the board's numbers count from 1, so inputs 1 and 8 stand at
    // indexes 0 and 7, and relay 4 at index 3 in the next check.
    QCOMPARE(inputs, (BoardLink::Channels{true, false, false, false, false, false, false, true}));
    QCOMPARE(relays, (BoardLink::Channels{false, false, false, true, false, false, false, false}));
    int address = 0;
    {
        BoardLink::AddressZero zero(*link);
        QVERIFY(link->writeAddressRegister(9));
        QVERIFY(link->readAddressRegister(address));
    }
    QCOMPARE(address, 9);
    // Asks the board directly, so a link that merely remembered the 9 it wrote would not pass.
    QCOMPARE(board_->address(), 9);
}

// The param goes to the board with the fault. For Exception it is the exception code, which must
// come back as the result's code; the other failures report code 0.
void BoardLinkTest::failureReasons_data() {
    QTest::addColumn<vboard::Fault>("fault");
    QTest::addColumn<int>("param");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silent") << vboard::Fault::Silent << 0 << Failure::TimedOut << 0
                            << "no reply (time-out)";
    QTest::newRow("bad CRC") << vboard::Fault::BadCrc << 0 << Failure::BadCrc << 0
                             << "reply with a bad CRC";
    QTest::newRow("exception 02") << vboard::Fault::Exception << 2 << Failure::Exception << 2
                                  << "exception 02: illegal data address";
    QTest::newRow("exception 06") << vboard::Fault::Exception << 6 << Failure::Exception << 6
                                  << "exception 06: slave device busy";
    QTest::newRow("late") << vboard::Fault::Late << 700 << Failure::TimedOut << 0
                          << "no reply (time-out)";
}

void BoardLinkTest::failureReasons() {
    QFETCH(vboard::Fault, fault);
    QFETCH(int, param);
    QFETCH(Failure, failure);
    QFETCH(int, code);
    QFETCH(QString, reason);
    auto link = openLink();
    QVERIFY(link);
    board_->setFault(fault, param);
    BoardLink::Channels inputs{};
    // Filled with true beforehand, so a failed read that cleared the array, or wrote part of it,
    // shows up in the comparison below.
    inputs.fill(true);
    const boardlink::Result result = link->readInputs(inputs);
    QCOMPARE(result.failure(), failure);
    QCOMPARE(result.code(), code);
    QCOMPARE(QString::fromStdString(result.reason()), reason);
    // Nothing read, nothing changed.
    QCOMPARE(inputs, (BoardLink::Channels{true, true, true, true, true, true, true, true}));

    // Healthy again: the next request gets its own answer, whatever was still on its way.
    board_->setFault(vboard::Fault::None);
    // Input 2 goes on only now, so an answer made for the earlier request would show it off and
    // fail the comparison.
    board_->setInput(2, true);
    QVERIFY(link->readInputs(inputs));
    QCOMPARE(inputs, (BoardLink::Channels{false, true, false, false, false, false, false, false}));
}

void BoardLinkTest::addressZeroScope() {
    auto link = openLink();
    QVERIFY(link);
    // 7 is neither the 1 set by openLink nor the 0 of the scope, so only a scope that remembers
    // the earlier address can pass.
    QVERIFY(link->setSlave(7));
    {
        BoardLink::AddressZero zero(*link);
        QCOMPARE(link->slave(), 0);
    }
    QCOMPARE(link->slave(), 7);
    // Also when the scope ends by an exception.
    try {
        BoardLink::AddressZero zero(*link);
        // Any exception would do here; what matters is that unwinding runs the scope's destructor,
        // which has to put the address back.
        throw core::ConversionError(QStringLiteral("x"));
    } catch (const core::ConversionError&) {
    }
    QCOMPARE(link->slave(), 7);
    // Modbus slave addresses end at 247. A refused address must leave the one in use as it was.
    QVERIFY(!link->setSlave(248));
    QCOMPARE(link->slave(), 7);
}

void BoardLinkTest::slaveAddressText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address");  // -1: refused
    QTest::addColumn<QString>("message");
    QTest::newRow("one") << "1" << 1 << "";
    QTest::newRow("zero") << "0" << 0 << "";
    QTest::newRow("highest") << "247" << 247 << "";
    // The $ marks hexadecimal: F7 is 15 * 16 + 7 = 247. Without it, letters are no number at all,
    // as the "ab" row shows.
    QTest::newRow("hex") << "$F7" << 247 << "";
    QTest::newRow("too high") << "248" << -1 << "'248' is not a valid slave address";
    QTest::newRow("negative") << "-1" << -1 << "'-1' is not a valid slave address";
    QTest::newRow("letters") << "ab" << -1 << "'ab' is not a valid integer value";
    QTest::newRow("empty") << "" << -1 << "'' is not a valid integer value";
}

void BoardLinkTest::slaveAddressText() {
    QFETCH(QString, text);
    QFETCH(int, address);
    QFETCH(QString, message);
    try {
        // Neither outcome can pass for the other. An address returned where a refusal is due
        // differs from -1, and a refusal where an address is due brings a message that differs
        // from the empty one.
        QCOMPARE(boardlink::parseSlaveAddress(text), address);
        QVERIFY(message.isEmpty());
    } catch (const core::ConversionError& e) {
        QCOMPARE(e.message(), message);
    }
}

void BoardLinkTest::lostPortFailsAtOnce() {
    auto link = openLink();
    QVERIFY(link);
    board_->stop();
    BoardLink::Channels inputs{};
    // Asked three times because the failure must stay a port error on later requests too, and not
    // turn into a time-out.
    for (int i = 0; i < 3; ++i) {
        const boardlink::Result result = link->readInputs(inputs);
        QCOMPARE(result.failure(), Failure::PortError);
        // rfind with position 0 tests for a prefix; the rest of the reason is left open.
        QVERIFY2(result.reason().rfind("port error: ", 0) == 0, result.reason().c_str());
    }
}

void BoardLinkTest::lateReplyOwedAcrossReopening() {
    // A request that timed out on one link still has its reply coming; a link opened on
    // the same port right after must not take that reply for its own.
    auto link = openLink();
    QVERIFY(link);
    board_->setInput(3, true);
    board_->setFault(vboard::Fault::Late, 800);
    BoardLink::Channels inputs{};
    QCOMPARE(link->readInputs(inputs).failure(), Failure::TimedOut);
    // Destroys the first link while its reply is still owed, so the next link is a new object on
    // the same port.
    link.reset();
    board_->setFault(vboard::Fault::None);
    // The late reply would show input 3 on, the right one shows only input 4 on. Changing both
    // inputs makes the two impossible to confuse.
    board_->setInput(3, false);
    board_->setInput(4, true);
    link = openLink();
    QVERIFY(link);
    const boardlink::Result result = link->readInputs(inputs);
    QVERIFY2(result.ok(), result.reason().c_str());
    QCOMPARE(inputs, (BoardLink::Channels{false, false, false, true, false, false, false, false}));
}

void BoardLinkTest::noDescriptorOutlivesItsLink() {
    // Taken after init has started the board, so the board's own descriptors are in both counts.
    const int before = openDescriptors();
    // Each link ends with its round, so one descriptor leaked per link would raise the final count
    // by 100.
    for (int i = 0; i < 100; ++i) {
        auto link = openLink();
        QVERIFY(link);
        BoardLink::Channels inputs{};
        QVERIFY(link->readInputs(inputs));
    }
    // A link that never connected, and one on a port that does not exist.
    for (int i = 0; i < 10; ++i) {
        auto unused = BoardLink::create(QString::fromStdString(board_->portPath()), 9600);
        auto missing = BoardLink::create(QStringLiteral("/dev/ttyNOSUCHPORT"), 9600);
        // A port that does not exist still gives a link; the failure comes from connect(), as the
        // errno value ENOENT.
        QVERIFY(missing);
        QCOMPARE(missing->connect(), ENOENT);
    }
    QCOMPARE(openDescriptors(), before);
}

void BoardLinkTest::everyRateOfTheList_data() {
    QTest::addColumn<int>("baud");
    // 14400 and 28800 are the telling rates: Linux has no B constant for them, so they cannot be
    // set through the classic termios speeds.
    for (int baud : {9600, 14400, 19200, 28800, 38400, 57600, 115200})
        QTest::newRow(qPrintable(QString::number(baud))) << baud;
}

void BoardLinkTest::everyRateOfTheList() {
    // The library opens a rate it does not know at 9600 without a word; the port must run
    // at the rate chosen.
    QFETCH(int, baud);
    // The board keeps its 9600 here. No request is sent, as only the settings of the opened port
    // are examined.
    auto link = BoardLink::create(QString::fromStdString(board_->portPath()), baud);
    QVERIFY(link);
    QCOMPARE(link->connect(), 0);
    struct termios2 tio {};
    // TCGETS2 fills in termios2, whose speeds are plain numbers in baud, so a rate without a B
    // constant can be compared directly.
    QCOMPARE(::ioctl(modbus_get_socket(link->context()), TCGETS2, &tio), 0);
    QCOMPARE(int(tio.c_ospeed), baud);
    QCOMPARE(int(tio.c_ispeed), baud);
}

// Gives the tests a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(BoardLinkTest)
#include "tst_board_link.moc"
