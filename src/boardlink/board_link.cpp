#include "boardlink/board_link.h"

#include <modbus.h>
#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <asm/termbits.h>
#endif
#ifndef _WIN32
#include <sys/ioctl.h>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/conversion_error.h"
#include "core/crc16.h"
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

// The frame as it goes on the line: the request and the CRC the library appends.
std::vector<std::uint8_t> onTheLine(std::vector<std::uint8_t> request) {
    const std::uint16_t crc = core::Crc16(request.data(), std::uint16_t(request.size()));
    request.push_back(std::uint8_t(crc >> 8));
    request.push_back(std::uint8_t(crc & 0xFF));
    return request;
}

// Only a single write is answered with a copy of itself: for any other request, a copy
// coming back can only be the line's echo.
bool replyMayCopy(const std::vector<std::uint8_t>& request) {
    return request.size() > 1 && (request[1] == 0x05 || request[1] == 0x06);
}

// Whether a reply the library took in whole (`length` bytes) answers `request` as the
// library's own calls check it: 0 when it does, else the error those calls would give.
int replyError(const std::vector<std::uint8_t>& request, const std::uint8_t* reply, int length,
               int replyLength) {
    if (length == 0) return EMBBADSLAVE;
    const std::uint8_t function = request[1];
    if (reply[1] == (function | 0x80)) {
        const int code = reply[2];
        return code > 0 && code < MODBUS_EXCEPTION_MAX ? MODBUS_ENOBASE + code : EMBBADEXC;
    }
    if (reply[1] != function || length != replyLength) return EMBBADDATA;
    if (function == 0x05 || function == 0x0F || function == 0x10)
        return std::equal(request.begin() + 2, request.begin() + 6, reply + 2) ? 0 : EMBBADDATA;
    return reply[2] == replyLength - 5 ? 0 : EMBBADDATA;
}

std::uint8_t high(int value) { return std::uint8_t(value >> 8); }
std::uint8_t low(int value) { return std::uint8_t(value & 0xFF); }

// Opens the port; 0, or why not as an errno value.
int openPort(modbus_t* ctx, int baud) {
#ifdef _WIN32
    // The library's Windows side knows only these rates: for any other (28800) it opens the
    // port, refuses, and leaves the port open, locked for every program.
    constexpr int kRates[] = {110,    300,    600,    1200,   2400,   4800,
                              9600,   14400,  19200,  38400,  57600,  115200,
                              230400, 250000, 460800, 500000, 921600, 1000000};
    if (std::find(std::begin(kRates), std::end(kRates), baud) == std::end(kRates)) return EINVAL;
    // It also says why an open failed through GetLastError, not errno.
    if (modbus_connect(ctx) == 0) return 0;
    const DWORD error = GetLastError();
    modbus_close(ctx);
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        default:
            return EIO;
    }
#else
    (void)baud;
    return modbus_connect(ctx) == -1 ? errno : 0;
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
    : ctx_(ctx),
      device_(std::move(device)),
      baud_(baud),
      assumedLateness_(kAssumedLateness),
      responseTimeout_(kResponseTimeout) {}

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
    if (const int error = openPort(ctx_, baud_)) return error;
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
    responseTimeout_ = timeout;
}

void BoardLink::setEchoExpected(bool on) { echoExpected_ = on; }

bool BoardLink::echoes() const {
    return echo_ == Echo::Present || (echo_ == Echo::Unknown && echoExpected_);
}

bool BoardLink::echoFree() const {
#ifdef _WIN32
    // The echo is read off the port's descriptor, which this build does not reach.
    return true;
#else
    return echo_ == Echo::Absent;
#endif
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
    // A copy taken as a single write's reply, and bytes waiting after it: the copy was the
    // echo, and they are the board's own reply, to be let settle like any stray bytes.
    if (echoTakenAsReply_ && bytesWaiting()) {
        echo_ = Echo::Present;
        lastStray_ = Clock::now();
    }
    echoTakenAsReply_ = false;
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

bool BoardLink::bytesWaiting() const {
#ifdef _WIN32
    return false;
#else
    int n = 0;
    return ::ioctl(modbus_get_socket(ctx_), FIONREAD, &n) == 0 && n > 0;
#endif
}

BoardLink::EchoSeen BoardLink::takeEcho(const std::vector<std::uint8_t>& frame) {
#ifdef _WIN32
    (void)frame;
    return EchoSeen::NotEchoed;
#else
    // The echo comes while the request is still going out; a reply only once the line
    // has been quiet, and never longer than its request. So the bytes waiting, once they
    // stop coming, tell: fewer than the request are a reply without an echo before it.
    const int fd = modbus_get_socket(ctx_);
    const int length = int(frame.size());
    auto deadline = Clock::now() + responseTimeout_;
    int waiting = 0;
    for (;;) {
        int n = 0;
        if (::ioctl(fd, FIONREAD, &n) != 0) return EchoSeen::NotEchoed;  // the receive says why
        if (n >= length) break;
        if (n > waiting) deadline = Clock::now() + kShortQuiet;
        waiting = n;
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return waiting == 0 ? EchoSeen::Nothing : EchoSeen::NotEchoed;
        if (waiting > 0) {
            std::this_thread::sleep_for(milliseconds(1));  // bytes wait: poll would not block
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) return EchoSeen::NotEchoed;
    }
    std::vector<std::uint8_t> got(frame.size());
    for (std::size_t have = 0; have < got.size();) {
        const ssize_t n = ::read(fd, got.data() + have, got.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return EchoSeen::Other;
        have += std::size_t(n);
    }
    echoDamaged_ = got != frame && std::equal(frame.begin(), frame.begin() + 2, got.begin());
    return got == frame ? EchoSeen::Consumed : EchoSeen::Other;
#endif
}

// Sends `request` and takes its echo off the line, if there is one; what the line showed
// decides what the link knows of its echo. A failure means nothing is left to receive.
Result BoardLink::sendOnEchoLine(const std::vector<std::uint8_t>& request) {
    nothingCame_ = false;
    if (modbus_send_raw_request(ctx_, request.data(), int(request.size())) == -1) {
        const int error = errno;
        return error == EINVAL ? Result{Failure::Refused, error}
                               : Result{Failure::PortError, error};
    }
    const bool expected = echoes();
    switch (takeEcho(onTheLine(request))) {
        case EchoSeen::Nothing:
            nothingCame_ = true;
            break;
        case EchoSeen::NotEchoed:
            echo_ = Echo::Absent;
            break;
        case EchoSeen::Other:
            // Neither the echo nor a reply short enough, and now gone: a copy of the
            // request damaged on the way, or noise.
            return echoDamaged_ ? Result{Failure::BadCrc, 0}
                                : Result{Failure::BadReply, EMBBADDATA};
        case EchoSeen::Consumed:
            if (!replyMayCopy(request)) {
                echo_ = Echo::Present;
            } else if (!expected) {
                // The setting says this line does not echo: the copy is the reply. Should
                // the board's own reply follow, the next request finds it settling.
                echoTakenAsReply_ = true;
            }
            break;
    }
    return {};
}

// The reply to a request sent by sendOnEchoLine, read by the library. -1 and errno when
// none came; else its length.
int BoardLink::receiveAfterEcho(const std::vector<std::uint8_t>& request, std::uint8_t* reply) {
    if (nothingCame_) {
        errno = ETIMEDOUT;
        return -1;
    }
    if (echoTakenAsReply_) {
        const auto frame = onTheLine(request);
        std::copy(frame.begin(), frame.end(), reply);
        return int(frame.size());
    }
    return modbus_receive_confirmation(ctx_, reply);
}

// One request on a line that echoes, or may: the link's own framing of what the
// library's calls do, with the echo taken off the line between sending and receiving.
Result BoardLink::transact(std::vector<std::uint8_t> request, int replyLength,
                           std::vector<std::uint8_t>* reply) {
    request.insert(request.begin(), std::uint8_t(slave()));
    beforeRequest();
    const auto sent = Clock::now();
    if (const Result failed = sendOnEchoLine(request); !failed) {
        if (failed.failure() == Failure::BadReply || failed.failure() == Failure::BadCrc) owe(sent);
        return failed;
    }
    std::vector<std::uint8_t> buffer(MODBUS_RTU_MAX_ADU_LENGTH, 0);
    const int length = receiveAfterEcho(request, buffer.data());
    if (length == -1) return afterReply(false, sent);
    if (const int error = replyError(request, buffer.data(), length, replyLength)) {
        errno = error;
        return afterReply(false, sent);
    }
    if (reply) reply->assign(buffer.begin(), buffer.begin() + length);
    return afterReply(true, sent);
}

Result BoardLink::writeRelay(int relay, bool on) {
    const int coil = core::coilOfRelay(relay);
    if (!echoFree())
        return transact({0x05, high(coil), low(coil), std::uint8_t(on ? 0xFF : 0x00), 0x00}, 8);
    return request(
        [&] { return modbus_write_bit(ctx_, core::coilOfRelay(relay), on ? 1 : 0) == 1; });
}

Result BoardLink::writeAllRelays(bool on) {
    std::array<std::uint8_t, core::kChannelCount> block;
    block.fill(on ? 1 : 0);
    const int first = core::coilOfRelay(1);
    if (!echoFree())
        return transact({0x0F, high(first), low(first), 0, core::kChannelCount, 1,
                         std::uint8_t(on ? 0xFF : 0x00)},
                        8);
    return request([&] {
        return modbus_write_bits(ctx_, first, core::kChannelCount, block.data()) ==
               core::kChannelCount;
    });
}

Result BoardLink::startTimedSwitch(int relay, int modeCode, int tenths) {
    const std::array<std::uint16_t, 2> block{std::uint16_t(modeCode), std::uint16_t(tenths)};
    const int reg = core::channelRegister(relay);
    if (!echoFree())
        return transact({0x10, high(reg), low(reg), 0, 2, 4, high(block[0]), low(block[0]),
                         high(block[1]), low(block[1])},
                        8);
    return request([&] { return modbus_write_registers(ctx_, reg, 2, block.data()) == 2; });
}

// Reads the eight bits from `first` with `function` (0x01 or 0x02).
Result BoardLink::readChannels(int function, int first, Channels& channels) {
    std::array<std::uint8_t, core::kChannelCount> bits{};
    Result result;
    if (!echoFree()) {
        std::vector<std::uint8_t> reply;
        result = transact({std::uint8_t(function), high(first), low(first), 0, core::kChannelCount},
                          6, &reply);
        if (result)
            for (int i = 0; i < core::kChannelCount; ++i) bits[i] = (reply[3] >> i) & 1;
    } else {
        const auto read = function == 0x01 ? modbus_read_bits : modbus_read_input_bits;
        result = request([&] {
            return read(ctx_, first, core::kChannelCount, bits.data()) == core::kChannelCount;
        });
    }
    if (result)
        for (int i = 0; i < core::kChannelCount; ++i) channels[i] = bits[i] != 0;
    return result;
}

Result BoardLink::readInputs(Channels& inputs) {
    return readChannels(0x02, core::inputOfChannel(1), inputs);
}

Result BoardLink::readRelays(Channels& relays) {
    return readChannels(0x01, core::coilOfRelay(1), relays);
}

Result BoardLink::readAddressRegister(int& address) {
    std::uint16_t value = 0;
    Result result;
    if (!echoFree()) {
        std::vector<std::uint8_t> reply;
        result = transact({0x03, 0, core::kAddressRegister, 0, 1}, 7, &reply);
        if (result) value = std::uint16_t(reply[3] << 8 | reply[4]);
    } else {
        result = request(
            [&] { return modbus_read_registers(ctx_, core::kAddressRegister, 1, &value) == 1; });
    }
    if (result) address = value;
    return result;
}

Result BoardLink::writeAddressRegister(int address) {
    const std::uint16_t value = std::uint16_t(address);
    if (!echoFree())
        return transact({0x10, 0, core::kAddressRegister, 0, 1, 2, high(value), low(value)}, 8);
    return request(
        [&] { return modbus_write_registers(ctx_, core::kAddressRegister, 1, &value) == 1; });
}

Result BoardLink::sendRaw(const std::vector<std::uint8_t>& request) {
    beforeRequest();
    rawSent_ = Clock::now();
    rawRefused_ = false;
    // A frame typed by hand may ask for a reply longer than itself, which no count of
    // bytes tells from an echo: it is read past an echo only on a line known to echo.
    rawOnEchoLine_ = !echoFree() && echoes() && request.size() >= 2 && request.size() <= 254;
    if (rawOnEchoLine_) {
        const Result sent = sendOnEchoLine(request);
        rawRequest_ = request;
        rawRefused_ = sent.failure() == Failure::Refused;
        if (sent.failure() == Failure::BadReply || sent.failure() == Failure::BadCrc) owe(rawSent_);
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
    const bool answered = (rawOnEchoLine_ ? receiveAfterEcho(rawRequest_, buffer.data())
                                          : modbus_receive_confirmation(ctx_, buffer.data())) != -1;
    // Nothing went out for a refused frame, so no reply to it can come later.
    if (!answered && rawRefused_) return classify(errno);
    return afterReply(answered, rawSent_);
}

}  // namespace boardlink
