// The two ends the monitor sits between: its own pseudo-terminal, published where the
// program lists virtual ports, and the real serial port.
#pragma once

#include <unistd.h>

#include <string>
#include <utility>

namespace monitor {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// A pseudo-terminal whose slave side a master program opens through a symlink in the
// virtual port directory; the symlink goes when this object does.
class PublishedPty {
  public:
    PublishedPty() = default;
    ~PublishedPty();
    PublishedPty(const PublishedPty&) = delete;
    PublishedPty& operator=(const PublishedPty&) = delete;

    bool open(const std::string& name, std::string* error);
    void unpublish();
    int fd() const { return master_.get(); }  // non-blocking

    // Readable when a master has opened or closed its side (-1 where this cannot be seen).
    int watchFd() const { return watch_.get(); }
    struct MasterChanges {
        int opens = 0;
        int closes = 0;
        int discarded = 0;  // bytes the last master to close left unread
    };
    // Reads what the watch saw. When the last master closes, whatever waits for it unread
    // is discarded, as a real port does at its last close: a late reply to a master that
    // has gone must not greet the next one.
    MasterChanges takeMasterChanges();
    // False while no master has its side open, so that nothing piles up for the next one;
    // true where opens cannot be seen.
    bool masterPresent() const { return !watch_ || masters_ > 0; }
    const std::string& link() const { return link_; }
    const std::string& tty() const { return tty_; }

  private:
    UniqueFd master_;
    UniqueFd slave_;  // held open so that a master closing its side never hangs the line up
    UniqueFd watch_;
    int masters_ = 0;
    std::string tty_;
    std::string link_;
};

// "relayboard" inside the runtime location, where the virtual board publishes its ports.
std::string portDirectory();

// Opens `device` raw at `baud`, 8N1, non-blocking; an invalid fd and *error on failure.
UniqueFd openSerialPort(const std::string& device, int baud, std::string* error);
bool baudSupported(int baud);

}  // namespace monitor
