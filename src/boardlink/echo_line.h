// Lines whose adapter hands every byte sent straight back (a two-wire RS-485 adapter
// without echo suppression). The link finds that out by itself wherever the bytes tell:
// any request but a single write, whose reply is a copy of it. Until it knows, the
// setting decides whether such a copy is the echo (and the reply is still to come) or
// the reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "boardlink/result.h"

namespace boardlink {

// What came back while a request went out.
enum class EchoSeen {
    Consumed,    // a copy of the request, now taken off the line
    NotEchoed,   // fewer bytes than the request, left for the reply
    Nothing,     // not a byte for the whole response time
    Damaged,     // as many bytes as the request, its start the request's: a damaged echo
    Other,       // as many bytes as the request, not a copy of it: noise, now gone
    PortFailed,  // the port failed
};

// What came back, and for PortFailed the errno value that says why.
struct EchoTaken {
    EchoSeen seen = EchoSeen::Nothing;
    int error = 0;
    explicit operator int() const { return int(seen); }
};

// Takes the echo of `frame` (as it went on the line, CRC included) off the port `fd`,
// waiting at most `timeout` for the first byte. Where the port has a descriptor.
EchoTaken takeEcho(int fd, const std::vector<std::uint8_t>& frame,
                   std::chrono::steady_clock::duration timeout);

// What the echo line needs of the port under it, and nothing more: the serial line gives
// it these, and keeps the library's context (and its response time-out) to itself.
class EchoPort {
  public:
    using Bytes = std::vector<std::uint8_t>;
    virtual ~EchoPort() = default;
    // Sends `frame` (slave first, no CRC; the CRC goes on as it is sent): 0, or the errno
    // value (EINVAL: a frame the library refuses).
    virtual int sendFrame(const Bytes& frame) = 0;
    // Takes the echo of `line` (the frame as it went on the line) off the port.
    virtual EchoTaken takeEcho(const Bytes& line, std::chrono::steady_clock::duration timeout) = 0;
    // How many bytes wait to be read; -1 when the port cannot tell.
    virtual int bytesWaiting() = 0;
    // Reads a reply: its length, or -1 and the errno value in `*error`.
    virtual int receiveReply(std::uint8_t* reply, int* error) = 0;
    // Reads one request frame with the library's request reader, waiting at most
    // `timeout`: its length (0 for a frame to another slave, which the reader sets aside),
    // or -1 and the errno value in `*error`. Where the library keeps the port to itself.
    virtual int receiveRequest(std::uint8_t* frame, std::chrono::steady_clock::duration timeout,
                               int* error) = 0;
    // After the request reader has set a frame aside, spends its next read on silence.
    virtual void skipFrameSetAside() = 0;
};

// Fills a receive buffer with bytes unlike those of `frame` (slave first, no CRC) on the
// line, so that what a reader leaves in it tells the bytes that came from those that did
// not.
void fillUnlike(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& buffer);
// Whether the bytes a reply reader took (`taken`, filled by fillUnlike beforehand) are the
// echo of `frame`, as far as that reader reads a reply of the frame's function.
bool echoTakenForReply(const std::vector<std::uint8_t>& frame, const std::uint8_t* taken);

class EchoLine {
  public:
    using Bytes = std::vector<std::uint8_t>;

    explicit EchoLine(EchoPort* port) : port_(port) {}

    void setExpected(bool on) { expected_ = on; }
    // Whether the line is known to echo: the setting, or what has been seen since.
    bool echoes() const;
    // Whether requests must take the way that looks for an echo: until the line is known
    // not to echo.
    bool mayEcho() const;
    void setResponseTimeout(std::chrono::steady_clock::duration timeout) { timeout_ = timeout; }

    // Before the next request: a copy taken as a single write's reply, with bytes waiting
    // behind it, was the echo, and those bytes the board's own reply. Then the line is
    // known to echo, and this returns true: the bytes are to settle like any stray bytes.
    bool reviewCopyTakenAsReply();

    // Sends `frame` (slave first, no CRC) and takes its echo off the line, if there is
    // one; what the line showed decides what is known of its echo. A failure means
    // nothing is left to receive.
    Result send(const Bytes& frame);
    // The reply to the frame send() sent: its length, or -1 and the errno value in
    // `*error` when none came.
    int receive(const Bytes& frame, std::uint8_t* reply, int* error);

    // A request on the plain way failed: whether what its reply reader took (`taken`,
    // filled by fillUnlike beforehand) was the request's echo. Then the line echoes, and
    // the requests that follow take the way that reads past the echo.
    bool echoSeenInReply(const Bytes& frame, const std::uint8_t* taken);

    // What send() saw, for the link's tests.
    Result learn(const EchoTaken& taken, const Bytes& frame);

  private:
    enum class Echo { Unknown, Present, Absent };
    // The echo of `frame`, taken off the line by the library's own request reader.
    EchoTaken readEcho(const Bytes& frame);

    EchoPort* port_;
    std::chrono::steady_clock::duration timeout_ = std::chrono::milliseconds(500);
    Echo echo_ = Echo::Unknown;
    bool expected_ = false;
    bool copyTakenAsReply_ = false;  // the copy a single write got was taken as its reply
    bool nothingCame_ = false;       // the whole response time passed without a byte
    Bytes replyInHand_;              // a reply read in place of the echo (Windows)
};

}  // namespace boardlink
