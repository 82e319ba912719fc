#include "boardlink/board_link.h"

#include <modbus.h>

#include <atomic>
#include <cerrno>

#include "boardlink/port.h"
#include "core/conversion_error.h"
#include "core/integer_text.h"
#include "core/modbus_words.h"

namespace boardlink {

namespace {

namespace fc = core::fc;
using Clock = std::chrono::steady_clock;

// How long a request waits for its reply until told otherwise: the library's own default.
constexpr std::chrono::milliseconds kResponseTimeout{500};

unsigned nextSerial() {
    static std::atomic<unsigned> serial{0};
    return ++serial;
}

}  // namespace

int parseSlaveAddress(const QString& text) {
    const int address = core::integerText(text);
    if (!core::isUsableSlave(address))
        throw core::ConversionError(QStringLiteral("'%1' is not a valid slave address").arg(text));
    return address;
}

std::unique_ptr<BoardLink> BoardLink::create(const QString& device, int baud) {
    if (device.isEmpty()) return nullptr;
    modbus_t* ctx = modbus_new_rtu(port::libraryName(device).c_str(), baud, 'N', 8, 1);
    if (!ctx) return nullptr;
    return std::unique_ptr<BoardLink>(new BoardLink(ctx, device.toStdString(), baud));
}

BoardLink::BoardLink(modbus_t* ctx, std::string device, int baud)
    : ctx_(ctx),
      device_(std::move(device)),
      baud_(baud),
      late_([ctx](Clock::time_point deadline,
                  bool* failed) { return port::drainUntil(ctx, deadline, failed); },
            kResponseTimeout),
      echo_(ctx) {}

BoardLink::~BoardLink() {
    if (connected_) {
        late_.handOver(device_);
        modbus_close(ctx_);
    }
    modbus_free(ctx_);
}

int BoardLink::connect() {
    if (const int error = port::open(ctx_, baud_)) return error;
    connected_ = true;
    serial_ = nextSerial();
    late_.takeOver(device_);
    return 0;
}

int BoardLink::slave() const { return modbus_get_slave(ctx_); }

bool BoardLink::setSlave(int address) {
    return core::isUsableSlave(address) && modbus_set_slave(ctx_, address) == 0;
}

void BoardLink::setResponseTimeout(std::chrono::milliseconds timeout) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    modbus_set_response_timeout(ctx_, std::uint32_t(us / 1000000), std::uint32_t(us % 1000000));
    late_.setResponseTimeout(timeout);
    echo_.setResponseTimeout(timeout);
}

BoardLink::AddressZero::AddressZero(BoardLink& link) : link_(link), previous_(link.slave()) {
    modbus_set_slave(link_.ctx_, core::kBroadcastSlave);
}

BoardLink::AddressZero::~AddressZero() { modbus_set_slave(link_.ctx_, previous_); }

void BoardLink::settleFor(std::chrono::milliseconds most) { late_.settleFor(most); }

void BoardLink::beforeRequest() {
    if (echo_.copyWasEcho()) late_.strayCame();
    late_.beforeRequest();
    // Whatever is left on the line now is noise; a reply to this request cannot have come.
    modbus_flush(ctx_);
}

Result BoardLink::afterReply(bool answered, Clock::time_point sent) {
    if (answered) {
        if (late_.staleReplyFollows(sent)) return {Failure::StaleReply, 0};
        lastRoundTrip_ = Clock::now() - sent;
        late_.answered();
        return {};
    }
    const Result result = classify(errno);
    // A board that answered with an exception, or a port that failed, owes nothing more.
    if (result.failure() != Failure::Exception && result.failure() != Failure::PortError)
        late_.owe(sent);
    return result;
}

void BoardLink::finished(const Result& result, Clock::time_point started) {
    if (observer_) observer_(result, started, Clock::now());
}

Result BoardLink::transact(const Request& request, Bytes* reply) {
    Bytes frame = request.pdu;
    frame.insert(frame.begin(), std::uint8_t(slave()));
    beforeRequest();
    const auto sent = Clock::now();
    const bool onEchoLine = echo_.mayEcho();
    Result result;
    if (onEchoLine) {
        result = echo_.send(frame);
        if (result.failure() == Failure::BadReply || result.failure() == Failure::BadCrc)
            late_.owe(sent);
    } else if (modbus_send_raw_request(ctx_, frame.data(), int(frame.size())) == -1) {
        result = {Failure::PortError, errno};
    }
    if (!result) {
        finished(result, sent);
        return result;
    }
    Bytes buffer(MODBUS_RTU_MAX_ADU_LENGTH, 0);
    if (!onEchoLine) fillUnlike(frame, buffer);
    const int length = onEchoLine ? echo_.receive(frame, buffer.data())
                                  : modbus_receive_confirmation(ctx_, buffer.data());
    const int error =
        length == -1 ? errno : replyError(frame, buffer.data(), length, request.replyLength);
    if (!error && reply) reply->assign(buffer.begin(), buffer.begin() + length);
    // A line where the echo was not looked for, that showed it in place of the reply:
    // this request fails, the next reads past the echo.
    if (error && !onEchoLine) echo_.echoSeenInReply(frame, buffer.data());
    errno = error;
    result = afterReply(error == 0, sent);
    finished(result, sent);
    return result;
}

Result BoardLink::writeRelay(int relay, bool on) {
    return transact(request::writeCoil(core::coilOfRelay(relay), on));
}

Result BoardLink::writeAllRelays(bool on) {
    return transact(request::writeCoils(core::coilOfRelay(1), core::kChannelCount, on));
}

Result BoardLink::startTimedSwitch(int relay, int modeCode, int tenths) {
    return transact(request::writeRegisters(core::channelRegister(relay),
                                            {std::uint16_t(modeCode), std::uint16_t(tenths)}));
}

Result BoardLink::readInputs(Channels& inputs) {
    Bytes reply;
    const Result result = transact(
        request::readBits(fc::kReadDiscreteInputs, core::inputOfChannel(1), core::kChannelCount),
        &reply);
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

Result BoardLink::writeAddressRegister(int address) {
    return transact(request::writeRegisters(core::kAddressRegister, {std::uint16_t(address)}));
}

Result BoardLink::sendRaw(const std::vector<std::uint8_t>& request) {
    beforeRequest();
    rawSent_ = Clock::now();
    rawRefused_ = false;
    // A frame typed by hand may ask for a reply longer than itself, which no count of
    // bytes tells from an echo: it is read past an echo only on a line known to echo.
    rawOnEchoLine_ =
        echo_.mayEcho() && echo_.echoes() && request.size() >= 2 && request.size() <= 254;
    if (rawOnEchoLine_) {
        const Result sent = echo_.send(request);
        rawRequest_ = request;
        rawRefused_ = sent.failure() == Failure::Refused;
        if (sent.failure() == Failure::BadReply || sent.failure() == Failure::BadCrc)
            late_.owe(rawSent_);
        return sent;
    }
    if (modbus_send_raw_request(ctx_, request.data(), int(request.size())) == -1) {
        const int error = errno;
        rawRefused_ = error == EINVAL;
        return rawRefused_ ? Result{Failure::Refused, error} : Result{Failure::PortError, error};
    }
    return {};
}

Result BoardLink::receiveRaw(std::vector<std::uint8_t>& buffer) {
    buffer.assign(MODBUS_RTU_MAX_ADU_LENGTH, 0);
    const bool answered = (rawOnEchoLine_ ? echo_.receive(rawRequest_, buffer.data())
                                          : modbus_receive_confirmation(ctx_, buffer.data())) != -1;
    // Nothing went out for a refused frame, so no reply to it can come later.
    if (!answered && rawRefused_) return classify(errno);
    const Result result = afterReply(answered, rawSent_);
    finished(result, rawSent_);
    return result;
}

}  // namespace boardlink
