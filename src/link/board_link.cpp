#include "link/board_link.h"

#include <modbus.h>
#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif
#ifdef _WIN32
#include <thread>
#endif

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/conversion_error.h"
#include "core/integer_text.h"

namespace boardlink {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The library's own response time-out, which the program never changes.
constexpr milliseconds kResponseTimeout{500};
// A board that has not answered by this long after the request is taken to have dropped
// it, until it shows that it answers later than that: two response time-outs past the one
// the request failed on.
constexpr milliseconds kAssumedLateness = 3 * kResponseTimeout;
// However late a board has been seen to answer, no request waits longer than this for
// the line to settle.
constexpr milliseconds kLongestLateness{5000};
// Quiet after stray bytes before a request goes out: many character times even at the
// slowest rate, so a stray frame is never cut in two.
constexpr milliseconds kShortQuiet{50};

unsigned nextSerial() {
    static std::atomic<unsigned> serial{0};
    return ++serial;
}

const char* exceptionName(int code) {
    switch (code) {
        case 1:
            return "illegal function";
        case 2:
            return "illegal data address";
        case 3:
            return "illegal data value";
        case 4:
            return "slave device failure";
        case 5:
            return "acknowledge";
        case 6:
            return "slave device busy";
        case 7:
            return "negative acknowledge";
        case 8:
            return "memory parity error";
        case 10:
            return "gateway path unavailable";
        case 11:
            return "gateway target device failed to respond";
        default:
            return "unknown exception";
    }
}

Result classify(int error) {
    if (error == ETIMEDOUT) return {Failure::TimedOut, 0};
    if (error == EMBBADCRC) return {Failure::BadCrc, 0};
    if (error > MODBUS_ENOBASE && error < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX)
        return {Failure::Exception, error - MODBUS_ENOBASE};
    if (error == EMBBADDATA || error == EMBBADEXC || error == EMBUNKEXC || error == EMBMDATA ||
        error == EMBBADSLAVE)
        return {Failure::BadReply, error};
    return {Failure::PortError, error};
}

// Waits for bytes on the port until `deadline`. True when bytes came (and were thrown
// away); false when the line stayed quiet, or the port failed (then nothing can come, and
// the request will report the failure itself).
bool drainUntil(int fd, Clock::time_point deadline, bool* portFailed) {
#ifdef _WIN32
    // No readiness wait on a serial handle here: let the time pass, and the flush before
    // the request throws away whatever came in it.
    (void)fd;
    (void)portFailed;
    std::this_thread::sleep_until(deadline);
    return false;
#else
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        if (!(p.revents & POLLIN)) {
            *portFailed = true;
            return false;
        }
        std::uint8_t sink[256];
        const ssize_t n = ::read(fd, sink, sizeof sink);
        if (n > 0) return true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        *portFailed = true;
        return false;
    }
#endif
}

}  // namespace

int parseSlaveAddress(const QString& text) {
    const int address = core::integerText(text);
    if (!core::isUsableSlave(address))
        throw core::ConversionError(QStringLiteral("'%1' is not a valid slave address").arg(text));
    return address;
}

std::string Result::reason() const {
    char text[96];
    switch (failure_) {
        case Failure::None:
            return "ok";
        case Failure::TimedOut:
            return "no reply (time-out)";
        case Failure::BadCrc:
            return "reply with a bad CRC";
        case Failure::Exception:
            std::snprintf(text, sizeof text, "exception %02X: %s", code_, exceptionName(code_));
            return text;
        case Failure::BadReply:
            return std::string("reply does not fit the request: ") + modbus_strerror(code_);
        case Failure::StaleReply:
            return "reply to an earlier request";
        case Failure::PortError:
            return std::string("port error: ") + std::strerror(code_);
        case Failure::Refused:
            return "request refused by the library";
    }
    return "unknown failure";
}

std::unique_ptr<BoardLink> BoardLink::create(const QString& device, int baud) {
    if (device.isEmpty()) return nullptr;
    modbus_t* ctx = modbus_new_rtu(device.toLocal8Bit().constData(), baud, 'N', 8, 1);
    if (!ctx) return nullptr;
    return std::unique_ptr<BoardLink>(new BoardLink(ctx, device.toStdString(), baud));
}

BoardLink::BoardLink(modbus_t* ctx, std::string device, int baud)
    : ctx_(ctx), device_(std::move(device)), baud_(baud), assumedLateness_(kAssumedLateness) {}

BoardLink::~BoardLink() {
    if (connected_) {
        if (!unanswered_.empty()) {
            std::lock_guard<std::mutex> lock(owedMutex());
            owedByDevice()[device_] = Owed{unanswered_, lateness_};
        }
        modbus_close(ctx_);
    }
    modbus_free(ctx_);
}

std::map<std::string, BoardLink::Owed>& BoardLink::owedByDevice() {
    static std::map<std::string, Owed> owed;
    return owed;
}

// Links live on threads of their own; one closing and another opening on the same port
// meet here.
std::mutex& BoardLink::owedMutex() {
    static std::mutex mutex;
    return mutex;
}

int BoardLink::connect() {
    if (modbus_connect(ctx_) == -1) return errno;
    connected_ = true;
#ifdef __linux__
    // The library knows only the standard rates and quietly opens any other (14400,
    // 28800) at 9600; Linux takes any rate when asked for it by number.
    const int baud = baud_;
    struct termios2 tio {};
    const int fd = modbus_get_socket(ctx_);
    if (::ioctl(fd, TCGETS2, &tio) == 0 && int(tio.c_ospeed) != baud) {
        tio.c_cflag &= ~CBAUD;
        tio.c_cflag |= BOTHER;
        tio.c_ispeed = tio.c_ospeed = speed_t(baud);
        if (::ioctl(fd, TCSETS2, &tio) != 0) {
            const int error = errno;
            modbus_close(ctx_);
            connected_ = false;
            return error;
        }
    }
#endif
    serial_ = nextSerial();
    std::lock_guard<std::mutex> lock(owedMutex());
    if (auto it = owedByDevice().find(device_); it != owedByDevice().end()) {
        unanswered_ = std::move(it->second.unanswered);
        lateness_ = it->second.lateness;
        owedByDevice().erase(it);
        owedSinceLastRequest_ = settling_ = true;
    }
    return 0;
}

int BoardLink::slave() const { return modbus_get_slave(ctx_); }

bool BoardLink::setSlave(int address) {
    return core::isUsableSlave(address) && modbus_set_slave(ctx_, address) == 0;
}

void BoardLink::setResponseTimeout(std::chrono::milliseconds timeout) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    modbus_set_response_timeout(ctx_, std::uint32_t(us / 1000000), std::uint32_t(us % 1000000));
    assumedLateness_ = 3 * timeout;
}

BoardLink::AddressZero::AddressZero(BoardLink& link) : link_(link), previous_(link.slave()) {
    modbus_set_slave(link_.ctx_, core::kBroadcastSlave);
}

BoardLink::AddressZero::~AddressZero() { modbus_set_slave(link_.ctx_, previous_); }

BoardLink::Clock::time_point BoardLink::settledAt() const {
    // Replies come in the order of their requests: the newest request still owed is the
    // last to be waited for.
    Clock::time_point deadline = lastStray_ + kShortQuiet;
    if (!unanswered_.empty()) {
        // A reply due just as the window closes may still be on its way: the quiet that
        // ends a stray frame is part of the window too.
        const Clock::duration late = std::max<Clock::duration>(lateness_, assumedLateness_);
        deadline = std::max(deadline, unanswered_.back() + late + kShortQuiet);
    }
    return deadline;
}

bool BoardLink::drainStray(Clock::time_point until, bool* portFailed) {
    if (!drainUntil(modbus_get_socket(ctx_), until, portFailed)) return false;
    const auto now = Clock::now();
    lastStray_ = now;
    if (!unanswered_.empty()) {
        // The oldest request still owed has been answered, this late.
        lateness_ = std::min<Clock::duration>(
            std::max<Clock::duration>(lateness_, now - unanswered_.front() + kShortQuiet),
            kLongestLateness);
        unanswered_.pop_front();
    }
    return true;
}

void BoardLink::settleLine() {
    bool portFailed = false;
    while (!portFailed && drainStray(settledAt(), &portFailed)) {
    }
    // What has not come by now is taken as dropped.
    unanswered_.clear();
    settling_ = false;
}

void BoardLink::settleFor(std::chrono::milliseconds most) {
    bool portFailed = false;
    if (drainStray(std::min(settledAt(), Clock::now() + most), &portFailed)) return;
    if (portFailed || Clock::now() >= settledAt()) {
        unanswered_.clear();
        settling_ = false;
    }
}

bool BoardLink::staleReplyFollows() {
    bool portFailed = false;
    // A board that was late answers in order: the reply just taken may have been an
    // earlier request's, with this request's own right behind it.
    if (!drainUntil(modbus_get_socket(ctx_), Clock::now() + kShortQuiet, &portFailed)) return false;
    lastStray_ = Clock::now();
    settling_ = true;
    return true;
}

void BoardLink::beforeRequest() {
    // The line may have settled in the background since the failure: what decides is
    // whether anything went wrong since the last request was answered.
    checkNextReply_ = owedSinceLastRequest_ || lastStray_ != Clock::time_point{};
    owedSinceLastRequest_ = false;
    if (checkNextReply_) settleLine();
    // Whatever is left on the line now is noise; a reply to this request cannot have come.
    modbus_flush(ctx_);
}

Result BoardLink::afterReply(bool answered, Clock::time_point sent) {
    if (answered) {
        if (checkNextReply_ && staleReplyFollows()) {
            owe(sent);
            return {Failure::StaleReply, 0};
        }
        lastRoundTrip_ = Clock::now() - sent;
        lastStray_ = {};
        lateness_ = {};
        return {};
    }
    const Result result = classify(errno);
    // A board that answered with an exception, or a port that failed, owes nothing more.
    if (result.failure() != Failure::Exception && result.failure() != Failure::PortError) owe(sent);
    return result;
}

void BoardLink::owe(Clock::time_point sent) {
    unanswered_.push_back(sent);
    if (unanswered_.size() > 64) unanswered_.pop_front();
    owedSinceLastRequest_ = true;
    settling_ = true;
}

template <typename Call>
Result BoardLink::request(Call call) {
    beforeRequest();
    const auto sent = Clock::now();
    const bool answered = call();
    return afterReply(answered, sent);
}

Result BoardLink::writeRelay(int relay, bool on) {
    return request(
        [&] { return modbus_write_bit(ctx_, core::coilOfRelay(relay), on ? 1 : 0) == 1; });
}

Result BoardLink::writeAllRelays(bool on) {
    std::array<std::uint8_t, core::kChannelCount> block;
    block.fill(on ? 1 : 0);
    return request([&] {
        return modbus_write_bits(ctx_, core::coilOfRelay(1), core::kChannelCount, block.data()) ==
               core::kChannelCount;
    });
}

Result BoardLink::startTimedSwitch(int relay, int modeCode, int tenths) {
    const std::array<std::uint16_t, 2> block{std::uint16_t(modeCode), std::uint16_t(tenths)};
    return request([&] {
        return modbus_write_registers(ctx_, core::channelRegister(relay), 2, block.data()) == 2;
    });
}

Result BoardLink::readInputs(Channels& inputs) {
    std::array<std::uint8_t, core::kChannelCount> bits{};
    const Result result = request([&] {
        return modbus_read_input_bits(ctx_, core::inputOfChannel(1), core::kChannelCount,
                                      bits.data()) == core::kChannelCount;
    });
    if (result)
        for (int i = 0; i < core::kChannelCount; ++i) inputs[i] = bits[i] != 0;
    return result;
}

Result BoardLink::readRelays(Channels& relays) {
    std::array<std::uint8_t, core::kChannelCount> bits{};
    const Result result = request([&] {
        return modbus_read_bits(ctx_, core::coilOfRelay(1), core::kChannelCount, bits.data()) ==
               core::kChannelCount;
    });
    if (result)
        for (int i = 0; i < core::kChannelCount; ++i) relays[i] = bits[i] != 0;
    return result;
}

Result BoardLink::readAddressRegister(int& address) {
    std::uint16_t value = 0;
    const Result result = request(
        [&] { return modbus_read_registers(ctx_, core::kAddressRegister, 1, &value) == 1; });
    if (result) address = value;
    return result;
}

Result BoardLink::writeAddressRegister(int address) {
    const std::uint16_t value = std::uint16_t(address);
    return request(
        [&] { return modbus_write_registers(ctx_, core::kAddressRegister, 1, &value) == 1; });
}

Result BoardLink::sendRaw(const std::vector<std::uint8_t>& request) {
    beforeRequest();
    rawSent_ = Clock::now();
    rawRefused_ = false;
    if (modbus_send_raw_request(ctx_, request.data(), int(request.size())) == -1) {
        const int error = errno;
        rawRefused_ = error == EINVAL;
        return rawRefused_ ? Result{Failure::Refused, error} : Result{Failure::PortError, error};
    }
    return {};
}

Result BoardLink::receiveRaw(std::vector<std::uint8_t>& buffer) {
    buffer.assign(MODBUS_RTU_MAX_ADU_LENGTH, 0);
    const bool answered = modbus_receive_confirmation(ctx_, buffer.data()) != -1;
    // Nothing went out for a refused frame, so no reply to it can come later.
    if (!answered && rawRefused_) return classify(errno);
    return afterReply(answered, rawSent_);
}

}  // namespace boardlink
