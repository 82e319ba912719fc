// What became of one request to the board: done, or why not, in words a user can read.
#pragma once

#include <string>

namespace boardlink {

enum class Failure {
    None,
    TimedOut,    // no complete reply within the response time-out
    BadCrc,      // a reply came, its CRC was wrong
    Exception,   // the board answered with an exception; code() says which
    BadReply,    // a reply that does not fit the request (wrong length, values, slave)
    StaleReply,  // a reply came, but it belonged to an earlier request
    PortError,   // the port itself failed; code() is the errno
    Refused,     // the library refused to send the request (a raw frame of bad length)
};

class Result {
  public:
    Result() = default;
    Result(Failure failure, int code) : failure_(failure), code_(code) {}
    bool ok() const { return failure_ == Failure::None; }
    explicit operator bool() const { return ok(); }
    Failure failure() const { return failure_; }
    int code() const { return code_; }
    // In words: "time-out", "bad CRC", "exception 02: illegal data address", ...
    std::string reason() const;

  private:
    Failure failure_ = Failure::None;
    int code_ = 0;
};

// The failure that the library's errno value `error` stands for.
Result classify(int error);

}  // namespace boardlink
