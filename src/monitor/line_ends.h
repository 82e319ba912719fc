// The two ends the monitor sits between: its own pseudo-terminal, published where the
// program lists virtual ports, and the real serial port.
#pragma once

#include <string>
#include <utility>

#include <unistd.h>

namespace monitor {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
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
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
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
    const std::string& link() const { return link_; }
    const std::string& tty() const { return tty_; }

private:
    UniqueFd master_;
    UniqueFd slave_;  // held open so that a master closing its side never hangs the line up
    std::string tty_;
    std::string link_;
};

// "relayboard" inside the runtime location, where the virtual board publishes its ports.
std::string portDirectory();

// Opens `device` raw at `baud`, 8N1, non-blocking; an invalid fd and *error on failure.
UniqueFd openSerialPort(const std::string& device, int baud, std::string* error);
bool baudSupported(int baud);

}  // namespace monitor
