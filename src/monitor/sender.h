// Bytes on their way to one end of the line; what the end does not take at once waits
// for POLLOUT.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "monitor/frame_text.h"

namespace monitor {

class Sender {
  public:
    static constexpr std::size_t kLimit = 1 << 16;

    // False when the bytes could not all be kept (the end is gone or stuck).
    bool send(int fd, const std::uint8_t* data, std::size_t size) {
        if (queue_.empty())
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                data += n;
                size -= static_cast<std::size_t>(n);
            }
        if (queue_.size() + size > kLimit) return false;
        queue_.insert(queue_.end(), data, data + size);
        return true;
    }
    void drain(int fd) {
        while (!queue_.empty()) {
            const ssize_t n = ::write(fd, queue_.data(), queue_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            queue_.erase(queue_.begin(), queue_.begin() + n);
        }
    }
    bool waiting() const { return !queue_.empty(); }
    void clear() { queue_.clear(); }

  private:
    Bytes queue_;
};

}  // namespace monitor
