// The link to one relay board: over a serial port (Modbus RTU), or through a network
// gateway (Modbus TCP, or RTU frames over TCP). It owns its line (line.h) from creation to
// the end, and each thing the program asks of the board is one call here, which returns
// whether the board answered and, if not, why. One request at a time: each is sent and
// its reply waited for before the call returns.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boardlink/late_replies.h"
#include "boardlink/line.h"
#include "boardlink/requests.h"
#include "boardlink/result.h"

namespace boardlink {

// The slave address typed into a field: integer text within the addresses libmodbus
// accepts (0 to 247). Raises the conversion error otherwise.
int parseSlaveAddress(const QString& text);

class BoardLink {
  public:
    // A link on `device` at `baud`, 8N1, not yet connected; null when the library cannot
    // make one for that name (an empty name, an impossible baud rate). A gateway's address
    // (tcp://HOST[:PORT], rtu+tcp://HOST:PORT, see core/gateway_address.h) makes a link
    // through that gateway, and `baud` is not used: the gateway's line has its own rate.
    // Null too for a mistyped gateway address.
    static std::unique_ptr<BoardLink> create(const QString& device, int baud);
    ~BoardLink();  // closes the port or the connection if open
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // Opens the port, or connects to the gateway within the response time-out; on failure
    // returns the errno value (boardlink::openFailureReason puts it in words).
    int connect();
    // What the log calls the link: the port as given, or the gateway's short name
    // ("TCP 10.0.0.7:502", "RTU/TCP 10.0.0.7:4001").
    QString displayName() const { return displayName_; }
    bool throughGateway() const { return throughGateway_; }
    bool connected() const { return connected_; }
    // Counts the links connected in this process: a command that lets the message loop
    // run between requests compares it to notice that its link was replaced.
    unsigned serial() const { return serial_; }

    int slave() const;
    // Selects the address of the requests that follow; false (and nothing changes) for an
    // address outside 0 to 247.
    bool setSlave(int address);

    // How long a request waits for its reply (the library's 0.5 s unless set). A search
    // over addresses, where most requests go unanswered, waits less; a request that failed
    // is then given three such waits to answer late before the next goes out.
    void setResponseTimeout(std::chrono::milliseconds timeout);

    // Talks to address 0, which the board answers whatever its own address is, for as
    // long as it lives; then the link is back at its address, on every way out.
    class AddressZero {
      public:
        explicit AddressZero(BoardLink& link);
        ~AddressZero();
        AddressZero(const AddressZero&) = delete;
        AddressZero& operator=(const AddressZero&) = delete;

      private:
        BoardLink& link_;
        int previous_;
    };

    using Channels = boardlink::Channels;

    // The requests, each described in requests.h.
    Result writeRelay(int relay, bool on);                         // write coil
    Result writeAllRelays(bool on);                                // write coils
    Result startTimedSwitch(int relay, int modeCode, int tenths);  // write registers, the pair
    Result readInputs(Channels& inputs);                           // read discrete inputs
    Result readRelays(Channels& relays);                           // read coils
    Result readAddressRegister(int& address);  // read holding registers, register 0
    Result writeAddressRegister(int address);  // write registers, register 0
    // A frame typed by hand, slave first, sent the same way as every request. On a serial
    // line and to an RTU over TCP gateway it goes as typed, with a CRC appended; to a
    // Modbus TCP gateway its last two bytes must be its CRC, and the MBAP header goes in
    // their place. `reply` gets the receive buffer: the reply as an RTU frame with its
    // CRC first (over Modbus TCP too), zeros after it. Its reply is not checked against
    // it; result.failedInSending() says that nothing went out.
    Result sendTyped(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& reply);

    // Whether a failure left the line to settle before the next request: replies still
    // owed, or stray bytes too recent. settleFor() waits for that at most `most`, so that a
    // link with nothing else to do can let the line settle between requests.
    bool owesSettling() const { return late_.owesSettling(); }
    void settleFor(std::chrono::milliseconds most);

    // Whether the adapter is taken to echo what it sends until the line shows it (see
    // echo_line.h), and whether the line is known to echo: the setting, or what the link
    // has seen since.
    void setEchoExpected(bool on) { line_->setEchoExpected(on); }
    bool echoes() const { return line_->echoes(); }

    // The round trip of the last request that got an answer.
    std::chrono::steady_clock::duration lastRoundTrip() const { return lastRoundTrip_; }

    // Told of every request's outcome, with when it began and when its answer was in (the
    // board acted on it somewhere between the two): one place from which a caller counts
    // requests, failures and round trips.
    using Observer =
        std::function<void(const Result& result, std::chrono::steady_clock::time_point started,
                           std::chrono::steady_clock::time_point finished)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

  private:
    using Clock = std::chrono::steady_clock;
    BoardLink(std::unique_ptr<Line> line, std::string device, QString displayName,
              bool throughGateway);
    Result beforeRequest();
    Result afterReply(Result result, Clock::time_point sent);
    // Sends `request` to the link's slave and checks its reply, on every line; `reply`
    // gets the reply when it fits (a typed frame's: the whole receive buffer).
    Result transact(const Request& request, Bytes* reply = nullptr);
    void finished(const Result& result, Clock::time_point started);

    std::unique_ptr<Line> line_;
    std::string device_;  // the key under which late replies pass to the next link
    QString displayName_;
    bool throughGateway_;
    int slave_;
    Clock::duration responseTimeout_;
    bool connected_ = false;
    unsigned serial_ = 0;
    Clock::duration lastRoundTrip_{};
    Observer observer_;
    LateReplies late_;
};

}  // namespace boardlink
