// The way to the board under BoardLink: a serial port, a Modbus TCP gateway, or a
// transparent gateway that passes RTU frames over TCP. BoardLink::transact is one path for
// all three: it has the line made ready, sends a frame, receives the reply and checks it,
// and keeps the books of late replies itself. A line only moves frames and says what came.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "boardlink/result.h"

namespace boardlink {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a frame stop coming once the line has been quiet this long: many character
// times even at the slowest rate. A stray frame is let end so before a request goes out,
// and a reply whose function gives no length ends so.
constexpr std::chrono::milliseconds kShortQuiet{50};

class Line {
  public:
    using Clock = std::chrono::steady_clock;

    // What came back for a request: the receive buffer, the reply as an RTU frame (slave,
    // PDU, CRC) first, and how much of it is the reply.
    struct Reply {
        Result result;  // whether a reply came at all, and if not, why
        Bytes bytes;
        int length = 0;
    };

    virtual ~Line() = default;

    // Opens the port, or connects to the gateway within `timeout`: 0, or the errno value
    // that says why not.
    virtual int open(Clock::duration timeout) = 0;
    virtual void close() = 0;
    // The address the frames that follow go to; the serial line's library reads replies
    // for it alone.
    virtual void setSlave(int slave) = 0;
    // How long a reply is waited for; BoardLink owns the value.
    virtual void setResponseTimeout(Clock::duration timeout) = 0;

    // Before a request: looks again at the last reply with what the line holds now, and
    // returns true when bytes came behind it that no request waits for.
    virtual bool reviewLastReply() { return false; }
    // Throws away whatever waits: it cannot be the reply to the request about to go out.
    // A gateway that closed the connection is connected to again here, once; a failure
    // says why that could not be done.
    virtual Result makeReady() = 0;
    // Sends `frame`: slave first, no CRC; a frame typed by hand (`typed`) as it was typed.
    virtual Result send(const Bytes& frame, bool typed) = 0;
    // The reply to the frame just sent.
    virtual Reply receive(const Bytes& frame, bool typed) = 0;
    // The reply received did not answer the frame: what the line may learn from it.
    virtual void replyFailed(const Bytes& frame) { (void)frame; }

    // Waits for bytes until `deadline` and throws them away: true when bytes came; false
    // when the line stayed quiet, or failed (then `*failed` is set). LateReplies's drain.
    virtual bool drainUntil(Clock::time_point deadline, bool* failed) = 0;
    // Whether a late reply is told apart by the line itself (a gateway that echoes the
    // Modbus TCP transaction id), so that nothing need settle after a failure.
    virtual bool tellsLateReplies() const { return false; }
    // How often the line has connected again since it was opened.
    virtual unsigned reconnections() const { return 0; }

    // The echo of a two-wire adapter: serial lines only.
    virtual void setEchoExpected(bool on) { (void)on; }
    virtual bool echoes() const { return false; }
};

}  // namespace boardlink
