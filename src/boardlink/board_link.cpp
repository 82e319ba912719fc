/*
 * Turns each relay-board operation into one request and one checked reply over a Line, which may
 * be a serial port or a network gateway. A link is made by create(), opened by connect() and given
 * an address by setSlave(); every operation then goes through transact(), which settles the line,
 * sends, receives, checks and reports to the observer. Replies that may still arrive are tracked
 * in late_, which is consulted before a request and again after its reply. The current address is
 * held twice, in slave_ and in the line, and the two are changed together.
 */
#include "boardlink/board_link.h"

#include <QCoreApplication>
#include <atomic>

#include "boardlink/gateway_line.h"
#include "boardlink/serial_line.h"
#include "core/conversion_error.h"
#include "core/gateway_address.h"
#include "core/integer_text.h"
#include "core/modbus_words.h"

namespace boardlink {

namespace {

namespace fc = core::fc;
using Clock = std::chrono::steady_clock;

// How long a request waits for its reply until told otherwise: the library's own default.
constexpr std::chrono::milliseconds kResponseTimeout{500};

// The first link connected gets 1, so a serial of 0 means never connected. The atomic increment
// keeps numbers distinct across threads.
unsigned nextSerial() {
    static std::atomic<unsigned> serial{0};
    return ++serial;
}

}  // namespace

int parseSlaveAddress(const QString& text) {
    const int address = core::integerText(text);
    if (!core::isUsableSlave(address))
        throw core::ConversionError(
            QCoreApplication::translate("boardlink", "'%1' is not a valid slave address")
                .arg(text));
    return address;
}

std::unique_ptr<BoardLink> BoardLink::create(const QString& device, int baud) {
    if (device.isEmpty()) return nullptr;
    if (core::isGatewayAddress(device)) {
        const core::ParsedGateway gateway = core::parseGatewayAddress(device);
        if (!gateway.address) return nullptr;
        return std::unique_ptr<BoardLink>(new BoardLink(makeGatewayLine(*gateway.address),
                                                        gateway.address->text().toStdString(),
                                                        gateway.address->displayName(), true));
    }
    std::unique_ptr<Line> line = SerialLine::create(device, baud);
    if (!line) return nullptr;
    return std::unique_ptr<BoardLink>(
        new BoardLink(std::move(line), device.toStdString(), device, false));
}

// The callback given to late_ captures this and uses line_, so the link must stay at one address.
// Since late_ is declared last, it is destroyed before line_.
BoardLink::BoardLink(std::unique_ptr<Line> line, std::string device, QString displayName,
                     bool throughGateway)
    : line_(std::move(line)),
      device_(std::move(device)),
      displayName_(std::move(displayName)),
      throughGateway_(throughGateway),
      slave_(-1),  // as the library has it until an address is set
      responseTimeout_(kResponseTimeout),
      late_([this](Clock::time_point deadline,
                   bool* failed) { return line_->drainUntil(deadline, failed); },
            kResponseTimeout) {}

// A link whose connect() failed has connected_ still false, so it neither hands over late replies
// nor closes the line.
BoardLink::~BoardLink() {
    if (connected_) {
        late_.handOver(device_);
        line_->close();
    }
}

int BoardLink::connect() {
    if (const int error = line_->open(responseTimeout_)) return error;
    connected_ = true;
    serial_ = nextSerial();
    // Replies still owed to an earlier link on the same device could arrive here, so this link
    // inherits them before its first request.
    late_.takeOver(device_);
    return 0;
}

int BoardLink::slave() const { return slave_; }

bool BoardLink::setSlave(int address) {
    // Checked before anything changes, so a refused address leaves slave_ and the line in
    // agreement.
    if (!core::isUsableSlave(address)) return false;
    slave_ = address;
    line_->setSlave(address);
    return true;
}

void BoardLink::setResponseTimeout(std::chrono::milliseconds timeout) {
    // Kept here as well because connect() passes it to open() as the limit for connecting.
    responseTimeout_ = timeout;
    line_->setResponseTimeout(timeout);
    late_.setResponseTimeout(timeout);
}

// Sets both copies of the address directly, as the destructor does, because previous_ may be -1,
// which setSlave() would refuse. The link must outlive this object.
BoardLink::AddressZero::AddressZero(BoardLink& link) : link_(link), previous_(link.slave()) {
    link_.slave_ = core::kBroadcastSlave;
    link_.line_->setSlave(core::kBroadcastSlave);
}

BoardLink::AddressZero::~AddressZero() {
    link_.slave_ = previous_;
    link_.line_->setSlave(previous_);
}

void BoardLink::settleFor(std::chrono::milliseconds most) { late_.settleFor(most); }

Result BoardLink::beforeRequest() {
    // The last reply is reviewed first, so that stray bytes it reveals are counted in the settling
    // that follows; makeReady() comes last, just before sending.
    if (line_->reviewLastReply()) late_.strayCame();
    late_.beforeRequest();
    return line_->makeReady();
}

Result BoardLink::afterReply(Result result, Clock::time_point sent) {
    if (result) {
        // A stale reply belongs to an earlier request, so it must not update the round trip or
        // count as an answer to this one.
        if (late_.catchStaleReply(sent)) return {Failure::StaleReply, 0};
        lastRoundTrip_ = Clock::now() - sent;
        late_.answered();
        return result;
    }
    // A board that answered with an exception, or a port that failed, owes nothing more;
    // nor does a gateway that tells late replies apart by itself.
    const Failure failure = result.failure();
    if (failure != Failure::Exception && failure != Failure::PortError &&
        failure != Failure::Disconnected && !line_->tellsLateReplies())
        late_.owe(sent);
    return result;
}

void BoardLink::finished(const Result& result, Clock::time_point started) {
    if (observer_) observer_(result, started, Clock::now());
}

Result BoardLink::transact(const Request& request, Bytes* reply) {
    Bytes frame = request.pdu;
    if (!request.typed) frame.insert(frame.begin(), std::uint8_t(slave_));
    // Read before beforeRequest(), since a gateway line may already reconnect in makeReady().
    const unsigned reconnections = line_->reconnections();
    Result result = beforeRequest();
    // Taken after settling, so that wait is not counted in the round trip.
    const auto sent = Clock::now();
    if (result) {
        result = line_->send(frame, request.typed);
        // Bytes came while it went out that were neither its echo nor nothing: the reply
        // to it may still come.
        if (result.failure() == Failure::BadReply || result.failure() == Failure::BadCrc)
            late_.owe(sent);
    }
    if (!result) {
        result.setFailedInSending();
    } else {
        Line::Reply got = line_->receive(frame, request.typed);
        result = got.result;
        if (result && !request.typed)
            if (const int error = replyError(frame, got.bytes.data(), got.length))
                result = classify(error);
        if (!result && !request.typed) line_->replyFailed(frame);
        result = afterReply(result, sent);
        if (result && reply) {
            if (!request.typed) got.bytes.resize(std::size_t(got.length));
            *reply = std::move(got.bytes);
        }
    }
    // The slave is at index 0 and the function code at index 1; a typed frame of one byte or none
    // reports function 0.
    result.setFunction(frame.size() > 1 ? frame[1] : 0);
    if (line_->reconnections() != reconnections) result.setReconnected();
    // Comes last so that the observer sees the function and reconnection marks; it runs before the
    // caller gets the result.
    finished(result, sent);
    return result;
}

Result BoardLink::writeRelay(int relay, bool on) {
    return transact(request::writeCoil(core::coilOfRelay(relay), on));
}

Result BoardLink::writeAllRelays(bool on) {
    return transact(request::writeCoils(core::coilOfRelay(1), core::kChannelCount, on));
}

// Both registers go in one request, the mode first. Values are narrowed to 16 bits, so callers
// keep them within 0 to 65535.
Result BoardLink::startTimedSwitch(int relay, int modeCode, int tenths) {
    return transact(request::writeRegisters(core::channelRegister(relay),
                                            {std::uint16_t(modeCode), std::uint16_t(tenths)}));
}

Result BoardLink::readInputs(Channels& inputs) {
    Bytes reply;
    const Result result = transact(
        request::readBits(fc::kReadDiscreteInputs, core::inputOfChannel(1), core::kChannelCount),
        &reply);
    // On failure the caller's previous values stay as they were; the other reads do the same.
    if (result) inputs = channelsOf(reply);
    return result;
}

Result BoardLink::readRelays(Channels& relays) {
    Bytes reply;
    const Result result = transact(
        request::readBits(fc::kReadCoils, core::coilOfRelay(1), core::kChannelCount), &reply);
    if (result) relays = channelsOf(reply);
    return result;
}

Result BoardLink::readAddressRegister(int& address) {
    Bytes reply;
    const Result result = transact(request::readRegisters(core::kAddressRegister, 1), &reply);
    if (result) address = registerOf(reply, 0);
    return result;
}

// Leaves the link's own address alone: later requests still go to the old one until setSlave() is
// called.
Result BoardLink::writeAddressRegister(int address) {
    return transact(request::writeRegisters(core::kAddressRegister, {std::uint16_t(address)}));
}

Result BoardLink::sendTyped(const std::vector<std::uint8_t>& frame,
                            std::vector<std::uint8_t>& reply) {
    return transact(request::typed(frame), &reply);
}

}  // namespace boardlink
