/*
 * Passes bytes between a serial port and a pseudo-terminal that masters open in its place, and
 * logs the frames seen both ways. open() must succeed before run(), whose loop sleeps in wait()
 * until a descriptor is ready or a deadline falls due. The handlers forward the bytes and feed
 * them to one cutter; finished frames gather in frames_ and go through log_ to the output. A lost
 * port does not end the loop: the pseudo-terminal stays while the port is tried again.
 */
#include "monitor/bridge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/virtual_ports.h"
#include "monitor/bridge_waits.h"
#include "pty/program_start.h"

namespace monitor {

namespace {

constexpr auto kReopenEvery = std::chrono::milliseconds(200);

}  // namespace

Bridge::Bridge(const Options& options)
    : options_(options),
      out_(options),
      cutter_(silenceFor(options.baud)),
      log_(std::chrono::milliseconds(options.timeoutMs)) {}

bool Bridge::open() {
    if (!pty::keepStandardDescriptors()) return false;
    std::string error;
    signals_ = pty::openStopSignals(&error);
    if (!signals_ || !out_.openFile(&error)) return failed(error);
    const core::ResolvedPort port = core::resolvePort(QString::fromStdString(options_.device));
    if (!port.error.isEmpty()) return failed(port.error.toStdString());
    device_ = port.device.toStdString();
    port_ = openSerialPort(device_, options_.baud, &error);
    // Short-circuits, so `error` tells of the first step that failed, and no pseudo-terminal is
    // opened without a port.
    if (!port_ || !pty_.open(options_.name, &error)) return failed(error);
    pty_.watchMasters();  // where it cannot, every master counts as present
    out_.notice("monitoring " + device_ + " at " + std::to_string(options_.baud) +
                " 8N1; masters connect to " + pty_.link() + " (" + pty_.tty() + ")");
    return true;
}

// Master before port, so a request and its reply read in one round are logged in that order.
void Bridge::run() {
    for (;;) {
        pollfd fds[kEnds];
        if (!wait(fds)) break;
        const auto now = Clock::now();
        const auto wallNow = WallClock::now();
        frames_.clear();
        // Before the port's bytes are read: they go to the master only while it is there.
        if (fds[kWatch].revents & POLLIN) masterCameOrWent();
        // Forward first and look afterwards, so that showing a frame never delays it.
        if (fds[kMaster].revents & POLLIN) fromMaster(now, wallNow);
        if (fds[kMaster].revents & POLLOUT) toMaster_.drain(pty_.fd());
        if (port_ && (fds[kPort].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            fromPort(fds[kPort].revents, now, wallNow);
        // port_ is tested again because fromPort() may just have lost it.
        if (port_ && (fds[kPort].revents & POLLOUT)) toPort_.drain(port_.get());
        showFrames();
        if (auto f = cutter_.expire(Clock::now())) out_.lines(log_.frame(*f));
        out_.lines(log_.tick(Clock::now()));
        reopenWhenDue();
    }
    endFrame();
    pty_.unpublish();
    out_.summary(log_.summary());
}

bool Bridge::wait(pollfd (&fds)[kEnds]) {
    const auto asking = [](const Sender& s) {
        // POLLOUT only while bytes are queued: an idle descriptor is nearly always writable, and
        // the loop would spin.
        return static_cast<short>(POLLIN | (s.waiting() ? POLLOUT : 0));
    };
    fds[kSignals] = {signals_.get(), POLLIN, 0};
    fds[kMaster] = {pty_.fd(), asking(toMaster_), 0};
    // poll skips a negative descriptor and leaves its revents 0, so a lost port stays silent here.
    fds[kPort] = {port_ ? port_.get() : -1, asking(toPort_), 0};
    fds[kWatch] = {pty_.watchFd(), POLLIN, 0};
    const auto due = earliest(earliest(cutter_.deadline(), log_.deadline()), reopenAt_);
    const timespec wait = timeoutUntil(due, Clock::now());
    // After EINTR the revents are still the zeros set above, so the round handles deadlines only.
    if (::ppoll(fds, kEnds, &wait, nullptr) < 0 && errno != EINTR) {
        std::perror("relay-line-monitor: poll");
        return false;
    }
    return !(fds[kSignals].revents & POLLIN);
}

void Bridge::masterCameOrWent() {
    const auto changes = pty_.takeMasterChanges();
    endFrame();
    if (changes.closes > 0) out_.notice("a master closed " + pty_.link());
    // Bytes queued for a master that has left must not reach the next one.
    if (!pty_.masterPresent()) toMaster_.clear();
    if (changes.discarded > 0)
        out_.notice("dropped " + std::to_string(changes.discarded) +
                    " bytes that the last master left unread");
    if (changes.opens > 0) out_.notice("a master opened " + pty_.link());
    unreadNoticeShown_ = false;
}

// Reads until nothing is left, which needs a non-blocking descriptor. Bytes are fed to the cutter
// even when they could not be forwarded, so the log still shows them.
void Bridge::fromMaster(Clock::time_point now, WallClock::time_point wallNow) {
    std::uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(pty_.fd(), buf, sizeof buf)) > 0) {
        const auto size = static_cast<std::size_t>(n);
        if (port_ && !toPort_.send(port_.get(), buf, size))
            out_.notice("the port takes no more bytes: dropped " + std::to_string(size));
        if (!port_ && !droppedNoticeShown_) {
            out_.notice("port " + device_ + " is not open: the master's bytes go nowhere");
            droppedNoticeShown_ = true;
        }
        auto done = cutter_.feed(Direction::ToBoard, buf, size, now, wallNow);
        frames_.insert(frames_.end(), done.begin(), done.end());
    }
}

void Bridge::fromPort(short events, Clock::time_point now, WallClock::time_point wallNow) {
    std::uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(port_.get(), buf, sizeof buf)) > 0) {
        const auto size = static_cast<std::size_t>(n);
        if (!pty_.masterPresent()) {
            if (!unreadNoticeShown_)
                out_.notice("no master has " + pty_.link() + " open: the board's bytes go nowhere");
            unreadNoticeShown_ = true;
        } else if (!toMaster_.send(pty_.fd(), buf, size)) {
            out_.notice("the master reads nothing: dropped " + std::to_string(size) + " bytes");
        }
        auto done = cutter_.feed(Direction::ToMaster, buf, size, now, wallNow);
        frames_.insert(frames_.end(), done.begin(), done.end());
    }
    // Saved at once, since showing frames may overwrite errno.
    const int err = errno;
    // EAGAIN only means the port is drained, unless poll also reported a hang-up or error.
    const bool gone = n == 0 || (n < 0 && err != EAGAIN && err != EINTR) ||
                      (events & (POLLHUP | POLLERR | POLLNVAL));
    if (!gone) return;
    // Finished frames first, then the unfinished one, so both precede the notice of the loss.
    showFrames();
    endFrame();
    losePort(n < 0 && err != EAGAIN && err != EIO ? std::strerror(err) : "hung up");
}

// The port is gone: the master's side stays, and the port is tried again now and then.
void Bridge::losePort(const std::string& why) {
    port_.reset();
    // Otherwise stale requests would go out when the port is back.
    toPort_.clear();
    reopenAt_ = Clock::now() + kReopenEvery;
    droppedNoticeShown_ = false;
    out_.notice("port " + device_ + " lost (" + why + "); keeping " + pty_.link() +
                " open and waiting for the port to come back");
}

void Bridge::showFrames() {
    for (const Frame& f : frames_) out_.lines(log_.frame(f));
    frames_.clear();
}

void Bridge::reopenWhenDue() {
    if (port_ || !reopenAt_ || Clock::now() < *reopenAt_) return;
    // Failures are silent, or a notice would come with every try. The next try is due 200 ms after
    // this one ends, and wait() wakes for it.
    port_ = openSerialPort(device_, options_.baud, nullptr);
    reopenAt_.reset();
    if (port_)
        out_.notice("port " + device_ + " is back");
    else
        reopenAt_ = Clock::now() + kReopenEvery;
}

// A frame does not go on across a master or a port coming and going: show it before
// saying so.
void Bridge::endFrame() {
    if (auto f = cutter_.flush()) out_.lines(log_.frame(*f));
}

}  // namespace monitor
