// What became of one request to the board: done, or why not, in words a user can read,
// and which request it was.
#pragma once

#include <cstdint>
#include <string>

namespace boardlink {

enum class Failure {
    None,
    TimedOut,          // no complete reply within the response time-out
    BadCrc,            // a reply came, its CRC was wrong
    Exception,         // the board answered with an exception; code() says which
    BadReply,          // a reply that does not fit the request (wrong length, values, slave)
    StaleReply,        // a reply came, but it belonged to an earlier request
    PortError,         // the port itself failed; code() is the errno
    Refused,           // a frame typed by hand that no line carries (not 2 to 254 bytes)
    OtherTransaction,  // Modbus TCP: the reply carries another request's transaction id;
                       // code() is the reply's id << 16 | the request's
    Disconnected,      // the gateway closed the connection, or it could not be made again;
                       // code() is the errno, 0 for a connection closed in order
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

    // The function code of the request (0 for a typed frame too short to have one).
    std::uint8_t function() const { return function_; }
    void setFunction(std::uint8_t function) { function_ = function; }
    // Whether the request failed before it was sent, or while it was: nothing to read.
    bool failedInSending() const { return failedInSending_; }
    void setFailedInSending() { failedInSending_ = true; }
    // Whether the link connected to the gateway again for this request (which went on as
    // usual): set on that one request only, so a log says so once.
    bool reconnected() const { return reconnected_; }
    void setReconnected() { reconnected_ = true; }

  private:
    Failure failure_ = Failure::None;
    int code_ = 0;
    std::uint8_t function_ = 0;
    bool failedInSending_ = false;
    bool reconnected_ = false;
};

// The failure that the library's errno value `error` stands for.
Result classify(int error);

}  // namespace boardlink
