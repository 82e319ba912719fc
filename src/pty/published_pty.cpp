/*
 * Creates a pseudo-terminal, publishes its slave side as a symbolic link in the port directory,
 * and counts the programs that open and close it. open() checks the name, the directory and the
 * entry first and sets the members only after the link exists, so a failed open leaves the object
 * as it was. watchMasters() needs an open terminal, and takeMasterChanges() then turns the events
 * since its last call into a count. close() removes the link before the descriptors, so that no
 * program finds a terminal that is going away.
 */
#include "pty/published_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "core/modbus_words.h"
#include "core/virtual_ports.h"

namespace pty {

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool checkName(const std::string& name, std::string* error) {
    // The name is appended to the directory's path, so a slash or ".." could place the link
    // outside it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return fail(error, "invalid name \"" + name + "\": it must be a plain file name");
    return true;
}

// Entries are published only in a real directory of ours that nobody else may write to:
// another user could otherwise point a program at a terminal of theirs.
bool checkDirectory(const std::string& dir, std::string* error) {
    // An existing entry is the normal case after the first run; the checks below decide whether it
    // will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error, "cannot create the virtual port directory " + dir + ": " +
                               core::systemErrorName(errno));
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a directory fails the S_ISDIR test too.
    if (::lstat(dir.c_str(), &st) != 0)
        return fail(error, "cannot examine the virtual port directory " + dir + ": " +
                               core::systemErrorName(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(error, "the virtual port directory " + dir +
                               " is not a directory; remove it or fix it");
    if (st.st_uid != ::geteuid())
        return fail(error, "the virtual port directory " + dir +
                               " belongs to another user; refusing to publish ports in it");
    // Mode 0775 has the group's write bit and is refused; 0755 has neither bit and passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail(error,
                    "the virtual port directory " + dir +
                        " is writable by group or others; make it private (chmod 700) first");
    return true;
}

bool checkFree(const std::string& path, const std::string& name, std::string* error) {
    struct stat st {};
    // lstat also finds a link whose terminal is gone, as a killed program leaves behind. This
    // check gives the helpful message; symlink() in open() has the final say.
    if (::lstat(path.c_str(), &st) == 0)
        return fail(error, path +
                               " already exists; a board or a monitor may be serving under "
                               "the name \"" +
                               name +
                               "\" (choose another name, or remove the entry if it is stale)");
    return true;
}

// The slave side raw before any master comes: no echo of requests, no line editing.
bool makeRaw(int fd, const std::string& tty, std::string* error) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return fail(error,
                    "cannot read the settings of " + tty + ": " + core::systemErrorName(errno));
    ::cfmakeraw(&tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(error, "cannot set " + tty + " to raw mode: " + core::systemErrorName(errno));
    return true;
}

}  // namespace

std::string portDirectory() {
    return QFile::encodeName(core::virtualPortDirectory()).toStdString();
}

bool PublishedPty::open(const std::string& name, std::string* error) {
    // One object serves one terminal at a time; close() must come before another open().
    if (master_) return fail(error, "already serving on " + link_);
    const std::string dir = portDirectory();
    const std::string path = dir + "/" + name;
    if (!checkName(name, error) || !checkDirectory(dir, error) || !checkFree(path, name, error))
        return false;
    UniqueFd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m) return fail(error, "cannot open a pseudo-terminal: " + core::systemErrorName(errno));
    // The slave cannot be opened until its master has been unlocked.
    if (::grantpt(m.get()) != 0 || ::unlockpt(m.get()) != 0)
        return fail(error, "cannot unlock the pseudo-terminal: " + core::systemErrorName(errno));
    char ttyName[128];
    if (::ptsname_r(m.get(), ttyName, sizeof ttyName) != 0)
        return fail(error, "cannot name the pseudo-terminal: " + core::systemErrorName(errno));
    // Our own slave descriptor stays open between masters: on Linux, reading the master side fails
    // with EIO while nobody has the slave open.
    UniqueFd s(::open(ttyName, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!s)
        return fail(error,
                    std::string("cannot open ") + ttyName + ": " + core::systemErrorName(errno));
    if (!makeRaw(s.get(), ttyName, error)) return false;
    // The flag is set on the master side only, so the programs that open the slave still get
    // blocking reads by default.
    const int flags = ::fcntl(m.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(
            error, "cannot make the pseudo-terminal non-blocking: " + core::systemErrorName(errno));
    // symlink() fails on an existing entry, so a race with another publisher cannot replace it.
    if (::symlink(ttyName, path.c_str()) != 0)
        return fail(error, "cannot publish " + path + ": " + core::systemErrorName(errno));
    // Nothing can fail from here on. The early returns above leave m and s to their destructors.
    master_ = std::move(m);
    slave_ = std::move(s);
    tty_ = ttyName;
    link_ = path;
    masters_ = 0;
    return true;
}

// link_ doubles as the mark of a published entry, so a second call, or one before open(), does
// nothing.
void PublishedPty::unpublish() {
    if (link_.empty()) return;
    // Only our own entry goes: someone may have replaced it meanwhile.
    char target[256];
    const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == tty_) ::unlink(link_.c_str());
    link_.clear();
}

void PublishedPty::close() {
    unpublish();
    watch_.reset();
    slave_.reset();
    master_.reset();
}

bool PublishedPty::watchMasters() {
    // Added after our own open of the slave, so that only masters are seen.
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // An earlier watch is replaced only when the new one is fully set up.
    if (!watch || !master_ ||
        ::inotify_add_watch(watch.get(), tty_.c_str(),
                            IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        return false;
    watch_ = std::move(watch);
    return true;
}

// Reads until no event is waiting; without a watch the result stays empty. With 1 master counted,
// a batch of 2 opens and 3 closes gives 1 + 2 - 3 = 0, and the input is discarded.
PublishedPty::MasterChanges PublishedPty::takeMasterChanges() {
    MasterChanges changes;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while (watch_ && (n = ::read(watch_.get(), buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->mask & IN_OPEN) ++changes.opens;
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) ++changes.closes;
            // An event is followed by len bytes of name, so records differ in size and must be
            // stepped over one by one.
            p += sizeof(inotify_event) + event->len;
        }
    }
    // A program that opened the terminal before the watch began is seen only when it closes; the
    // lower bound keeps that from making the count negative.
    masters_ = std::max(0, masters_ + changes.opens - changes.closes);
    // What the last master left unread would look like an answer to the next one. The bytes are
    // counted into discarded before the flush drops them, as afterwards the count would be 0.
    if (changes.closes > 0 && masters_ == 0) {
        ::ioctl(slave_.get(), FIONREAD, &changes.discarded);
        ::tcflush(slave_.get(), TCIFLUSH);
    }
    return changes;
}

}  // namespace pty
