/*
 * Relays one master's TCP connection to a gateway in a single poll loop and prints the frames seen
 * on the way. open() must succeed before run(), since the loop polls the signal and listening
 * descriptors that it creates. Accepting a master starts a non-blocking connect to the gateway;
 * once that completes, bytes read at one end go to the other end's Sender first and then into the
 * frame cutter chosen by mbap_. Cut frames gather in frames_, pass through log_ and reach out_ as
 * lines. When either end is lost, endConnection resets both, so that the next master starts
 * afresh.
 */
#include "monitor/net_bridge.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "monitor/bridge_waits.h"
#include "pty/program_start.h"

namespace monitor {

namespace {

// A gateway that does not take the connection within this time counts as unreachable, so
// that the master hears of it long before the system's own connect time-out.
constexpr auto kConnectTimeout = std::chrono::seconds(3);
// Over TCP the timing carries no framing: a frame the cutter cannot confirm by its length
// and CRC ends after this long without bytes, so that one sent in pieces stays one frame.
constexpr auto kTcpSilence = std::chrono::microseconds(20'000);

}  // namespace

// The options are held by reference and must outlive the bridge, while the gateway is copied. Both
// cutters are built, but mbap_ decides which one is fed.
NetBridge::NetBridge(const Options& options, const core::GatewayAddress& gateway)
    : options_(options),
      gateway_(gateway),
      mbap_(gateway.kind == core::GatewayKind::ModbusTcp),
      where_(gateway.hostAndPort().toStdString()),
      out_(options),
      rtuCutter_(kTcpSilence),
      mbapCutter_(std::chrono::milliseconds(options.timeoutMs)),
      log_(std::chrono::milliseconds(options.timeoutMs)) {}

bool NetBridge::open() {
    if (!pty::keepStandardDescriptors()) return false;
    std::string error;
    // From here on a stop signal is blocked and stays pending, so one that arrives during the name
    // look-up below ends the loop at its first wait.
    signals_ = pty::openStopSignals(&error);
    if (!signals_ || !out_.openFile(&error)) return failed(error);
    std::string host;
    int port = 0;
    if (!parseListenAddress(options_.listen, host, port, &error)) return failed(error);
    // Looked up once: later masters reuse this list, so a gateway whose address changes is not
    // found again until the monitor restarts.
    addresses_ = resolve(gateway_.host.toStdString(), gateway_.port, &error);
    if (addresses_.empty()) return failed(error);
    listen_ = listenOn(host, port, &bound_, &error);
    if (!listen_) return failed(error);
    out_.notice("monitoring " + gateway_.text().toStdString() +
                (mbap_ ? " (Modbus TCP)" : " (RTU over TCP)") + "; masters connect to " + bound_ +
                (mbap_ ? " as tcp://" : " as rtu+tcp://") + bound_);
    return true;
}

// The revents are collected before any handler runs, so each step tests the descriptors and
// connecting_ again: an earlier step of the same turn may have accepted, connected or closed an
// end.
void NetBridge::run() {
    for (;;) {
        pollfd fds[kEnds];
        if (!wait(fds)) break;
        // Both clocks are read right after waking, so that accepting or printing in this turn does
        // not shift the times given to the cutters.
        const auto now = Clock::now();
        const auto wallNow = WallClock::now();
        frames_.clear();
        if (fds[kListen].revents & POLLIN) acceptMaster();
        // A finished connect polls as writable and a failed one also as error or hang-up;
        // connectDone tells them apart by the socket's own error.
        if (connecting_ && (fds[kGateway].revents & (POLLOUT | POLLERR | POLLHUP))) connectDone();
        // Forward first and look afterwards, so that showing a frame never delays it.
        if (master_ && !connecting_ && (fds[kMaster].revents & (POLLIN | POLLHUP | POLLERR)))
            fromMaster(now, wallNow);
        else if (master_ && connecting_ && (fds[kMaster].revents & (POLLHUP | POLLERR)))
            endConnection("the master from " + masterPeer_ + " went before the gateway answered");
        if (master_ && (fds[kMaster].revents & POLLOUT)) toMaster_.drain(master_.get());
        if (gatewayEnd_ && !connecting_ && (fds[kGateway].revents & (POLLIN | POLLHUP | POLLERR)))
            fromGateway(now, wallNow);
        if (gatewayEnd_ && !connecting_ && (fds[kGateway].revents & POLLOUT))
            toGateway_.drain(gatewayEnd_.get());
        showFrames();
        // Checked after the events, so a connect that completed in this turn has already cleared
        // connecting_ and is not counted as late.
        if (connecting_ && Clock::now() >= connectBy_) connectNext("no answer within 3 s");
        expireFrames();
        out_.lines(log_.tick(Clock::now()));
    }
    // Ending the connection flushes the cutter, so the last frames are logged before the summary
    // is taken.
    if (master_) endConnection("the monitor stops: closed the master's connection");
    out_.summary(log_.summary());
}

std::optional<Clock::time_point> NetBridge::deadline() const {
    auto due = earliest(mbap_ ? mbapCutter_.deadline() : rtuCutter_.deadline(), log_.deadline());
    // connectBy_ keeps its old value after the connect, and that stale time would lie in the past,
    // so it counts only while connecting.
    if (connecting_) due = earliest(due, connectBy_);
    return due;
}

// False ends run(), on a stop signal or a failed poll. An absent end gets descriptor -1, which
// poll skips. After an interrupted poll the revents are still the 0 set here, so that turn does
// just its timed work.
bool NetBridge::wait(pollfd (&fds)[kEnds]) {
    const bool passing = master_ && gatewayEnd_ && !connecting_;
    fds[kSignals] = {signals_.get(), POLLIN, 0};
    fds[kListen] = {listen_.get(), POLLIN, 0};
    // Until the gateway is connected POLLIN is not asked for, so an early request waits in the
    // kernel instead of being read with nowhere to go. Poll reports POLLHUP and POLLERR unasked.
    fds[kMaster] = {
        master_ ? master_.get() : -1,
        static_cast<short>((passing ? POLLIN : 0) | (toMaster_.waiting() ? POLLOUT : 0)), 0};
    short gatewayEvents = POLLOUT;  // while connecting: the connect's outcome
    // POLLOUT is wanted only while bytes are queued: an idle connection is writable nearly all the
    // time and would keep the loop spinning.
    if (!connecting_)
        gatewayEvents = static_cast<short>(POLLIN | (toGateway_.waiting() ? POLLOUT : 0));
    fds[kGateway] = {gatewayEnd_ ? gatewayEnd_.get() : -1, gatewayEvents, 0};
    const timespec wait = timeoutUntil(deadline(), Clock::now());
    if (::ppoll(fds, kEnds, &wait, nullptr) < 0 && errno != EINTR) {
        std::perror("relay-line-monitor: poll");
        return false;
    }
    return !(fds[kSignals].revents & POLLIN);
}

// Empties the backlog, because a master can be turned away only by accepting its connection and
// dropping it. If no gateway address can even be tried, endConnection has already freed master_
// when the loop goes on, and the next waiting master gets its turn.
void NetBridge::acceptMaster() {
    for (;;) {
        std::string peer;
        UniqueFd fd = acceptFrom(listen_.get(), &peer);
        if (!fd) return;
        if (master_) {
            // One master at a time, as a gateway's line takes one request at a time.
            out_.notice("turned away a master from " + peer +
                        ": the monitor passes one master "
                        "at a time, and " +
                        masterPeer_ + " is connected");
            continue;
        }
        master_ = std::move(fd);
        masterPeer_ = peer;
        nextAddress_ = 0;
        connectNext({});
    }
}

// Tries the gateway's next address; when none is left, the master is told by its
// connection being closed, as the gateway itself would have refused it.
void NetBridge::connectNext(const std::string& lastError) {
    gatewayEnd_.reset();
    connecting_ = false;
    std::string error = lastError;
    while (nextAddress_ < addresses_.size()) {
        gatewayEnd_ = startConnect(addresses_[nextAddress_++], &error);
        if (gatewayEnd_) {
            connecting_ = true;
            // Each address gets the full time: with two silent ones the first expires after 3 s,
            // run() calls back with nextAddress_ at 1, and the master is closed after about 6 s
            // with the last error.
            connectBy_ = Clock::now() + kConnectTimeout;
            return;
        }
    }
    endConnection("cannot connect to the gateway at " + where_ + " (" + error +
                  "): closed the connection of the master from " + masterPeer_);
}

void NetBridge::connectDone() {
    const int err = connectResult(gatewayEnd_.get());
    if (err != 0) return connectNext(std::strerror(err));
    connecting_ = false;
    out_.notice("a master connected from " + masterPeer_ + "; passing it to the gateway at " +
                where_);
}

void NetBridge::keep(std::vector<Frame> frames) {
    frames_.insert(frames_.end(), std::make_move_iterator(frames.begin()),
                   std::make_move_iterator(frames.end()));
}

// Reads until the non-blocking socket is empty. A result of 0 means that the peer closed; EAGAIN
// and EINTR just leave the rest to the next turn.
void NetBridge::fromMaster(Clock::time_point now, WallClock::time_point wallNow) {
    std::uint8_t buf[4096];
    ssize_t n;
    while ((n = ::recv(master_.get(), buf, sizeof buf, 0)) > 0) {
        const auto size = static_cast<std::size_t>(n);
        if (!toGateway_.send(gatewayEnd_.get(), buf, size))
            out_.notice("the gateway takes no more bytes: dropped " + std::to_string(size));
        keep(mbap_ ? mbapCutter_.feed(Direction::ToBoard, buf, size, now, wallNow)
                   : rtuCutter_.feed(Direction::ToBoard, buf, size, now, wallNow));
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        showFrames();
        endConnection("the master from " + masterPeer_ + " closed its connection" +
                      (n < 0 ? " (" + std::string(std::strerror(errno)) + ")" : ""));
    }
}

void NetBridge::fromGateway(Clock::time_point now, WallClock::time_point wallNow) {
    std::uint8_t buf[4096];
    ssize_t n;
    while ((n = ::recv(gatewayEnd_.get(), buf, sizeof buf, 0)) > 0) {
        const auto size = static_cast<std::size_t>(n);
        // The queue is bounded by Sender::kLimit: with 65000 bytes waiting, a piece of 600 would
        // make 65600, over 65536, and is refused whole, while one of 500 still fits.
        if (master_ && !toMaster_.send(master_.get(), buf, size))
            out_.notice("the master reads nothing: dropped " + std::to_string(size) + " bytes");
        keep(mbap_ ? mbapCutter_.feed(Direction::ToMaster, buf, size, now, wallNow)
                   : rtuCutter_.feed(Direction::ToMaster, buf, size, now, wallNow));
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        showFrames();
        // The master sees what the gateway did: its own connection ends too.
        endConnection("the gateway at " + where_ + " closed the connection" +
                      (n < 0 ? " (" + std::string(std::strerror(errno)) + ")" : "") +
                      "; closed the master's from " + masterPeer_ + " too");
    }
}

void NetBridge::endConnection(const std::string& notice) {
    // Its last frames first, then what became of it.
    keep(mbap_ ? mbapCutter_.flush() : std::vector<Frame>{});
    // Flushing also empties the cutter, so that half a frame from this connection cannot join the
    // next master's bytes.
    if (!mbap_)
        if (auto f = rtuCutter_.flush()) frames_.push_back(std::move(*f));
    showFrames();
    out_.lines(log_.tick(Clock::now()));
    // A last try to hand over the gateway's final answer; what the socket does not take now is
    // discarded by the clear() below.
    if (master_ && toMaster_.waiting()) toMaster_.drain(master_.get());
    master_.reset();
    gatewayEnd_.reset();
    connecting_ = false;
    // Bytes left in a queue belong to this connection and would otherwise be the first ones sent
    // on the next.
    toMaster_.clear();
    toGateway_.clear();
    out_.notice(notice);
}

// Emptying the list makes repeated calls harmless: fromMaster shows its frames, endConnection then
// shows what the flush added, and run() finds nothing left.
void NetBridge::showFrames() {
    for (const Frame& f : frames_) out_.lines(log_.frame(f));
    frames_.clear();
}

// Ends frames that have waited too long for more bytes. They skip frames_, because their bytes
// were passed on when they were read.
void NetBridge::expireFrames() {
    const auto now = Clock::now();
    if (mbap_) {
        for (const Frame& f : mbapCutter_.expire(now)) out_.lines(log_.frame(f));
    } else if (auto f = rtuCutter_.expire(now)) {
        out_.lines(log_.frame(*f));
    }
}

}  // namespace monitor
