/*
 * Opens the two ends the monitor sits between: a pseudo-terminal published under a name for a
 * master to open, and the real serial port. The terminal is made raw and non-blocking first, and
 * only then does a symlink in a private per-user directory make it reachable. After that an
 * inotify watch counts how often the terminal is opened and closed, which tells when the last
 * master has left and its unread input is to be dropped. Destroying the object withdraws the
 * symlink. Failures come back as text through an optional error string.
 */
#include "monitor/line_ends.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace monitor {

namespace {

std::string systemError(int err) { return std::strerror(err); }

// Returns false so that a caller can report and leave in one statement. A null `error` means the
// caller does not want the text.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

speed_t speedOf(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            // B0 is no usable rate (in termios it means hang up), so it serves as the mark for an
            // unsupported one, which baudSupported() tests.
            return B0;
    }
}

// The same checks as the virtual board makes before it publishes (copied, not linked:
// the board stays the independent other side of the tests, and its checks are private
// to it): the directory is ours, private, and a real directory.
bool checkDirectory(const std::string& dir, std::string* error) {
    // An existing entry is not an error here, but it may be something else entirely, so the checks
    // below run in both cases.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error,
                    "cannot create the virtual port directory " + dir + ": " + systemError(errno));
    struct stat st {};
    // lstat() does not follow links, so a symlink to a directory fails the S_ISDIR test instead of
    // passing for the directory it points to.
    if (::lstat(dir.c_str(), &st) != 0)
        return fail(error,
                    "cannot examine the virtual port directory " + dir + ": " + systemError(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(error, "the virtual port directory " + dir +
                               " is not a directory; remove it or fix it");
    if (st.st_uid != ::geteuid())
        return fail(error, "the virtual port directory " + dir +
                               " belongs to another user; refusing to publish ports in it");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail(error,
                    "the virtual port directory " + dir +
                        " is writable by group or others; make it private (chmod 700) first");
    return true;
}

}  // namespace

std::string portDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString() +
           "/relayboard";
}

bool baudSupported(int baud) { return speedOf(baud) != B0; }

PublishedPty::~PublishedPty() { unpublish(); }

bool PublishedPty::open(const std::string& name, std::string* error) {
    // The name is appended to the directory path, so a slash or ".." would place the link outside
    // the directory just checked.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return fail(error, "invalid name \"" + name + "\": it must be a plain file name");
    const std::string dir = portDirectory();
    const std::string path = dir + "/" + name;
    if (!checkDirectory(dir, error)) return false;
    struct stat st {};
    // lstat() also finds a symlink whose terminal is gone, so a stale entry is reported here with
    // advice rather than as a bare symlink() failure.
    if (::lstat(path.c_str(), &st) == 0)
        return fail(
            error,
            path + " already exists; a board or another monitor may be serving under the name \"" +
                name + "\" (choose another with --name, or remove the entry if it is stale)");

    // Both descriptors stay in locals until the link exists, so a failure on the way leaves the
    // members as they were.
    UniqueFd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m) return fail(error, "cannot open a pseudo-terminal: " + systemError(errno));
    if (::grantpt(m.get()) != 0 || ::unlockpt(m.get()) != 0)
        return fail(error, "cannot unlock the pseudo-terminal: " + systemError(errno));
    char ttyName[128];
    if (::ptsname_r(m.get(), ttyName, sizeof ttyName) != 0)
        return fail(error, "cannot name the pseudo-terminal: " + systemError(errno));
    // The monitor keeps its own slave descriptor open. Without it, the master side would report a
    // hangup whenever no other process had the terminal open, and the raw settings could be lost.
    UniqueFd s(::open(ttyName, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!s) return fail(error, std::string("cannot open ") + ttyName + ": " + systemError(errno));
    // Raw before any master comes: no echo of requests, no line editing.
    termios tio{};
    if (::tcgetattr(s.get(), &tio) != 0)
        return fail(error, std::string("cannot read the settings of ") + ttyName + ": " +
                               systemError(errno));
    ::cfmakeraw(&tio);
    if (::tcsetattr(s.get(), TCSANOW, &tio) != 0)
        return fail(error,
                    std::string("cannot set ") + ttyName + " to raw mode: " + systemError(errno));
    const int flags = ::fcntl(m.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(error, "cannot make the pseudo-terminal non-blocking: " + systemError(errno));
    // symlink() fails on an existing entry, so a race with a board cannot replace it.
    if (::symlink(ttyName, path.c_str()) != 0)
        return fail(error, "cannot publish " + path + ": " + systemError(errno));
    // link_ is set only after symlink() succeeded, so a non-empty link_ means that this object
    // created an entry; unpublish() relies on that.
    master_ = std::move(m);
    slave_ = std::move(s);
    tty_ = ttyName;
    link_ = path;
    // Added after our own open of the slave, so that only masters are seen.
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // A missing watch does not fail open(): the terminal still works, and takeMasterChanges() then
    // reports no opens or closes.
    if (watch &&
        ::inotify_add_watch(watch.get(), ttyName, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0)
        watch_ = std::move(watch);
    return true;
}

PublishedPty::MasterChanges PublishedPty::takeMasterChanges() {
    MasterChanges changes;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    // Reads until the queue is empty; the descriptor is non-blocking, so the last read fails
    // instead of waiting. One read can return several events of varying size, hence the step by
    // event->len, and the buffer is aligned because the events are used in place.
    while (watch_ && (n = ::read(watch_.get(), buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->mask & IN_OPEN) ++changes.opens;
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) ++changes.closes;
            p += sizeof(inotify_event) + event->len;
        }
    }
    // Changes are applied as a net sum, so one master leaving as another comes in the same batch
    // keeps the count at 1 and nothing is flushed. The count does not go below 0.
    masters_ = std::max(0, masters_ + changes.opens - changes.closes);
    // Once the last master is gone, what it left unread would reach the next one as stale replies.
    // The amount is asked for before the flush, which would make it 0.
    if (changes.closes > 0 && masters_ == 0) {
        ::ioctl(slave_.get(), FIONREAD, &changes.discarded);
        ::tcflush(slave_.get(), TCIFLUSH);
    }
    return changes;
}

void PublishedPty::unpublish() {
    if (link_.empty()) return;
    // Only our own symlink goes: someone may have replaced it meanwhile.
    char target[256];
    // readlink() adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == tty_) ::unlink(link_.c_str());
    // Cleared whether or not the entry was removed, which makes a second call do nothing.
    link_.clear();
}

UniqueFd openSerialPort(const std::string& device, int baud, std::string* error) {
    // O_NONBLOCK also keeps the open itself from waiting for a carrier signal, since CLOCAL is not
    // set until later. O_NOCTTY keeps the port from becoming the controlling terminal.
    UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        fail(error, "cannot open " + device + ": " + systemError(errno));
        return {};
    }
    termios tio{};
    if (::tcgetattr(fd.get(), &tio) != 0) {
        fail(error, device + " is not a serial port: " + systemError(errno));
        return {};
    }
    ::cfmakeraw(&tio);
    // One stop bit, no parity, no hardware flow control. CLOCAL then ignores the modem lines and
    // CREAD enables the receiver. The baud rate must already have passed baudSupported(), or
    // speedOf() would supply B0.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // One byte wakes a read; with O_NONBLOCK an empty line reads as EAGAIN, not as 0.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speedOf(baud));
    ::cfsetospeed(&tio, speedOf(baud));
    // The settings go in before the flush that follows, so bytes received under the old speed or
    // format are discarded and not taken for line traffic.
    if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0) {
        fail(error, "cannot set " + device + " to " + std::to_string(baud) +
                        " 8N1: " + systemError(errno));
        return {};
    }
    ::tcflush(fd.get(), TCIOFLUSH);
    return fd;
}

}  // namespace monitor
