// The board link on its own, without a window, against a virtual board on a real
// pseudo-terminal: the bytes of each request, the reason of each failure, the address-0
// scope, and that nothing of a link outlives it.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "boardlink/board_link.h"
#include "core/conversion_error.h"
#include "pty/unique_fd.h"
#include "support/test_support.h"
#include "vboard/virtual_board.h"

using boardlink::BoardLink;
using boardlink::Failure;
using testsupport::journalHex;

namespace {

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)
                   .size());
}

// The board's line seen from its terminal device, beside the link: the port's settings
// and the bytes waiting to be read belong to the terminal, whichever descriptor asks.
class LineView {
  public:
    explicit LineView(const std::string& tty)
        : fd_(::open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    bool opened() const { return bool(fd_); }
    bool settings(termios2& tio) const { return ::ioctl(fd_.get(), TCGETS2, &tio) == 0; }
    int bytesWaiting() const {
        int bytes = 0;
        return ::ioctl(fd_.get(), FIONREAD, &bytes) == 0 ? bytes : -1;
    }

  private:
    pty::UniqueFd fd_;
};

}  // namespace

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
    void echoingLine_data();
    void echoingLine();
    void singleWriteLearnsTheEcho();

  private:
    std::unique_ptr<BoardLink> openLink();
    QTemporaryDir runtime_;
    std::optional<vboard::VirtualBoard> board_;
};

void BoardLinkTest::initTestCase() {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

void BoardLinkTest::init() {
    board_.emplace(vboard::Config{"link", 1, 9600});
    QVERIFY(board_->start());
}

void BoardLinkTest::cleanup() { board_.reset(); }

std::unique_ptr<BoardLink> BoardLinkTest::openLink() {
    auto link = BoardLink::create(QString::fromStdString(board_->portPath()), 9600);
    if (!link || link->connect() != 0) return nullptr;
    link->setSlave(1);
    return link;
}

void BoardLinkTest::requestsOnTheWire_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("frame");
    QTest::newRow("relay 3 on") << 0 << "01 05 00 02 FF 00 2D FA";
    QTest::newRow("all relays on") << 1 << "01 0F 00 00 00 08 01 FF BE D5";
    QTest::newRow("relay 2 on for 3 s") << 2 << "01 10 00 08 00 02 04 00 04 00 1E 33 C0";
    QTest::newRow("read inputs") << 3 << "01 02 00 00 00 08 79 CC";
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
            BoardLink::AddressZero zero(*link);
            result = link->readAddressRegister(address);
            break;
        }
    }
    QVERIFY2(result.ok(), result.reason().c_str());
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
    QCOMPARE(inputs, (BoardLink::Channels{true, false, false, false, false, false, false, true}));
    QCOMPARE(relays, (BoardLink::Channels{false, false, false, true, false, false, false, false}));
    int address = 0;
    {
        BoardLink::AddressZero zero(*link);
        QVERIFY(link->writeAddressRegister(9));
        QVERIFY(link->readAddressRegister(address));
    }
    QCOMPARE(address, 9);
    QCOMPARE(board_->address(), 9);
}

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
    inputs.fill(true);
    const boardlink::Result result = link->readInputs(inputs);
    QCOMPARE(result.failure(), failure);
    QCOMPARE(result.code(), code);
    QCOMPARE(QString::fromStdString(result.reason()), reason);
    // Nothing read, nothing changed.
    QCOMPARE(inputs, (BoardLink::Channels{true, true, true, true, true, true, true, true}));

    // Healthy again: the next request gets its own answer, whatever was still on its way.
    board_->setFault(vboard::Fault::None);
    board_->setInput(2, true);
    QVERIFY(link->readInputs(inputs));
    QCOMPARE(inputs, (BoardLink::Channels{false, true, false, false, false, false, false, false}));
}

void BoardLinkTest::addressZeroScope() {
    auto link = openLink();
    QVERIFY(link);
    QVERIFY(link->setSlave(7));
    {
        BoardLink::AddressZero zero(*link);
        QCOMPARE(link->slave(), 0);
    }
    QCOMPARE(link->slave(), 7);
    // Also when the scope ends by an exception.
    try {
        BoardLink::AddressZero zero(*link);
        throw core::ConversionError(QStringLiteral("x"));
    } catch (const core::ConversionError&) {
    }
    QCOMPARE(link->slave(), 7);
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
    for (int i = 0; i < 3; ++i) {
        const boardlink::Result result = link->readInputs(inputs);
        QCOMPARE(result.failure(), Failure::PortError);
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
    link.reset();
    board_->setFault(vboard::Fault::None);
    board_->setInput(3, false);
    board_->setInput(4, true);
    link = openLink();
    QVERIFY(link);
    const boardlink::Result result = link->readInputs(inputs);
    QVERIFY2(result.ok(), result.reason().c_str());
    QCOMPARE(inputs, (BoardLink::Channels{false, false, false, true, false, false, false, false}));
}

void BoardLinkTest::noDescriptorOutlivesItsLink() {
    const int before = openDescriptors();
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
        QVERIFY(missing);
        QCOMPARE(missing->connect(), ENOENT);
    }
    QCOMPARE(openDescriptors(), before);
}

void BoardLinkTest::everyRateOfTheList_data() {
    QTest::addColumn<int>("baud");
    for (int baud : {9600, 14400, 19200, 28800, 38400, 57600, 115200})
        QTest::newRow(qPrintable(QString::number(baud))) << baud;
}

void BoardLinkTest::everyRateOfTheList() {
    // The library opens a rate it does not know at 9600 without a word; the port must run
    // at the rate chosen.
    QFETCH(int, baud);
    auto link = BoardLink::create(QString::fromStdString(board_->portPath()), baud);
    QVERIFY(link);
    QCOMPARE(link->connect(), 0);
    const LineView line(board_->ttyPath());
    QVERIFY(line.opened());
    struct termios2 tio {};
    QVERIFY(line.settings(tio));
    QCOMPARE(int(tio.c_ospeed), baud);
    QCOMPARE(int(tio.c_ispeed), baud);
}

namespace {

enum class Ask { Relay, AllRelays, TimedSwitch, Inputs, Relays, AddressRead, AddressWrite, Raw };

// One request of each kind the program makes; `inputs` and `address` get what it read.
boardlink::Result ask(BoardLink& link, Ask what, BoardLink::Channels& inputs, int& address) {
    BoardLink::Channels relays{};
    std::vector<std::uint8_t> reply;
    switch (what) {
        case Ask::Relay:
            return link.writeRelay(3, true);
        case Ask::AllRelays:
            return link.writeAllRelays(true);
        case Ask::TimedSwitch:
            return link.startTimedSwitch(2, core::kModeTimedClose, 30);
        case Ask::Inputs:
            return link.readInputs(inputs);
        case Ask::Relays:
            return link.readRelays(relays);
        case Ask::AddressRead: {
            BoardLink::AddressZero zero(link);
            return link.readAddressRegister(address);
        }
        case Ask::AddressWrite: {
            BoardLink::AddressZero zero(link);
            return link.writeAddressRegister(1);
        }
        case Ask::Raw: {
            const boardlink::Result got =
                link.sendTyped({0x01, 0x02, 0x00, 0x00, 0x00, 0x08}, reply);
            if (got && reply[1] == 0x02) inputs[1] = reply[3] & 0x02;
            return got;
        }
    }
    return {};
}

}  // namespace

// Each request the program makes, through an adapter that hands back what it sends: with
// a board behind it, exactly the answers of a plain line; with none, a time-out, never
// the echo taken for a reply. Only a single write, whose reply is its own copy, and a frame
// typed by hand, whose reply may be longer than itself, need the setting; every other
// request tells the echo by itself.
void BoardLinkTest::echoingLine_data() {
    QTest::addColumn<Ask>("what");
    QTest::addColumn<bool>("boardBehind");
    QTest::addColumn<bool>("setting");
    const QList<QPair<const char*, Ask>> asks{
        {"0x05 relay", Ask::Relay},
        {"0x0F all relays", Ask::AllRelays},
        {"0x10 timed switch", Ask::TimedSwitch},
        {"0x02 inputs", Ask::Inputs},
        {"0x01 relays", Ask::Relays},
        {"0x03 address at 0", Ask::AddressRead},
        {"0x10 address at 0", Ask::AddressWrite},
        {"raw frame", Ask::Raw},
    };
    for (const auto& [name, what] : asks)
        for (const bool behind : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                name, behind ? QStringLiteral("board behind") : QStringLiteral("no board"))))
                << what << behind << (what == Ask::Relay || what == Ask::Raw);
}

void BoardLinkTest::echoingLine() {
    QFETCH(Ask, what);
    QFETCH(bool, boardBehind);
    QFETCH(bool, setting);
    board_->setEcho(true);
    if (!boardBehind) board_->setFault(vboard::Fault::Silent);
    board_->setInput(2, true);
    auto link = openLink();
    QVERIFY(link);
    link->setEchoExpected(setting);
    BoardLink::Channels inputs{};
    int address = -1;
    const boardlink::Result result = ask(*link, what, inputs, address);
    QCOMPARE(journalHex(*board_).size(), 1);  // sent once, whatever came back
    if (!boardBehind) {
        QCOMPARE(result.failure(), Failure::TimedOut);
        QVERIFY(link->echoes());
        board_->setFault(vboard::Fault::None);
    } else {
        QVERIFY2(result.ok(), result.reason().c_str());
        QVERIFY(link->echoes());
        if (what == Ask::Inputs || what == Ask::Raw) QVERIFY(inputs[1]);
        if (what == Ask::AddressRead) QCOMPARE(address, 1);
        if (what == Ask::Relay) QVERIFY(board_->relay(3));
    }
    // The next request gets its own answer: neither the echo nor a reply is left over.
    board_->setInput(2, false);
    board_->setInput(7, true);
    QVERIFY(link->readInputs(inputs));
    QCOMPARE(inputs, (BoardLink::Channels{false, false, false, false, false, false, true, false}));
}

// Without the setting, a single write's copy is taken as its reply; the board's own reply
// right behind it shows the line echoes, and the next request finds that out.
void BoardLinkTest::singleWriteLearnsTheEcho() {
    board_->setEcho(true);
    auto link = openLink();
    QVERIFY(link);
    const boardlink::Result first = link->writeRelay(3, true);
    QVERIFY2(first.ok(), first.reason().c_str());
    QVERIFY(!link->echoes());
    // The board's own reply follows the copy; it has to be waiting on the line when the
    // next request starts (a slow board, under the sanitizers, may not have sent it yet).
    const LineView line(board_->ttyPath());
    QVERIFY(line.opened());
    QTRY_VERIFY(line.bytesWaiting() > 0);
    const boardlink::Result second = link->writeRelay(3, false);
    QVERIFY2(second.ok(), second.reason().c_str());
    QVERIFY(link->echoes());
    board_->setFault(vboard::Fault::Silent);
    QCOMPARE(link->writeRelay(3, true).failure(), Failure::TimedOut);
}

QTEST_GUILESS_MAIN(BoardLinkTest)
#include "tst_board_link.moc"
