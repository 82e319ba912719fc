#include "boardlink/serial_line.h"

#include <modbus.h>

#include <cerrno>

#include "boardlink/port.h"

namespace boardlink {

namespace {

// The library's own response time-out until told otherwise.
constexpr std::chrono::milliseconds kLibraryTimeout{500};

void setLibraryTimeout(modbus_t* ctx, Line::Clock::duration timeout,
                       int (*set)(modbus_t*, std::uint32_t, std::uint32_t)) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    set(ctx, std::uint32_t(us / 1000000), std::uint32_t(us % 1000000));
}

}  // namespace

std::unique_ptr<SerialLine> SerialLine::create(const QString& device, int baud) {
    modbus_t* ctx = modbus_new_rtu(port::libraryName(device).c_str(), baud, 'N', 8, 1);
    if (!ctx) return nullptr;
    return std::unique_ptr<SerialLine>(new SerialLine(ctx, baud));
}

SerialLine::SerialLine(modbus_t* ctx, int baud)
    : ctx_(ctx), baud_(baud), responseTimeout_(kLibraryTimeout), echo_(this) {}

SerialLine::~SerialLine() { modbus_free(ctx_); }

int SerialLine::open(Clock::duration) { return port::open(ctx_, baud_); }

void SerialLine::close() { modbus_close(ctx_); }

void SerialLine::setSlave(int slave) { modbus_set_slave(ctx_, slave); }

void SerialLine::setResponseTimeout(Clock::duration timeout) {
    responseTimeout_ = timeout;
    setLibraryTimeout(ctx_, timeout, modbus_set_response_timeout);
    echo_.setResponseTimeout(timeout);
}

bool SerialLine::reviewLastReply() { return echo_.reviewCopyTakenAsReply(); }

Result SerialLine::makeReady() {
    // Whatever is left on the line now is noise; a reply to this request cannot have come.
    modbus_flush(ctx_);
    return {};
}

Result SerialLine::send(const Bytes& frame, bool typed) {
    typed_ = typed;
    // A frame typed by hand may ask for a reply longer than itself, which no count of
    // bytes tells from an echo: it is read past an echo only on a line known to echo.
    onEchoLine_ =
        typed ? echo_.mayEcho() && echo_.echoes() && frame.size() >= 2 && frame.size() <= 254
              : echo_.mayEcho();
    if (onEchoLine_) return echo_.send(frame);
    if (const int error = sendFrame(frame))
        return typed && error == EINVAL ? Result{Failure::Refused, error}
                                        : Result{Failure::PortError, error};
    return {};
}

Line::Reply SerialLine::receive(const Bytes& frame, bool typed) {
    // A typed frame's reply is the whole receive buffer, the frame as it came first and
    // zeros after it; another's is read into bytes unlike the request's, so that what the
    // reader left tells whether it took the request's echo.
    taken_.assign(MODBUS_RTU_MAX_ADU_LENGTH, 0);
    if (!onEchoLine_ && !typed) fillUnlike(frame, taken_);
    int error = 0;
    const int length = onEchoLine_ ? echo_.receive(frame, taken_.data(), &error)
                                   : receiveReply(taken_.data(), &error);
    Reply reply;
    reply.bytes = taken_;
    if (length == -1)
        reply.result = classify(error);
    else
        reply.length = length;
    return reply;
}

void SerialLine::replyFailed(const Bytes& frame) {
    // A line where the echo was not looked for, that showed it in place of the reply: this
    // request fails, the next reads past the echo.
    if (!onEchoLine_ && !typed_) echo_.echoSeenInReply(frame, taken_.data());
}

bool SerialLine::drainUntil(Clock::time_point deadline, bool* failed) {
    return port::drainUntil(ctx_, deadline, failed);
}

int SerialLine::sendFrame(const Bytes& frame) {
    return modbus_send_raw_request(ctx_, frame.data(), int(frame.size())) == -1 ? errno : 0;
}

EchoTaken SerialLine::takeEcho(const Bytes& line, Clock::duration timeout) {
    return boardlink::takeEcho(modbus_get_socket(ctx_), line, timeout);
}

int SerialLine::bytesWaiting() { return port::bytesWaiting(modbus_get_socket(ctx_)); }

int SerialLine::receiveReply(std::uint8_t* reply, int* error) {
    const int length = modbus_receive_confirmation(ctx_, reply);
    if (length == -1) *error = errno;
    return length;
}

int SerialLine::receiveRequest(std::uint8_t* frame, Clock::duration timeout, int* error) {
    setLibraryTimeout(ctx_, timeout, modbus_set_indication_timeout);
    const int length = modbus_receive(ctx_, frame);
    if (length == -1) *error = errno;
    return length;
}

void SerialLine::skipFrameSetAside() {
    // After the request reader has set a frame aside, the library throws away the next
    // frame it reads, whatever it is; a short read now spends that on the line's silence
    // rather than on the next echo. The response time-out is the link's again after it.
    modbus_set_response_timeout(ctx_, 0, 1000);
    Bytes sink(MODBUS_RTU_MAX_ADU_LENGTH);
    modbus_receive(ctx_, sink.data());
    setLibraryTimeout(ctx_, responseTimeout_, modbus_set_response_timeout);
}

}  // namespace boardlink
