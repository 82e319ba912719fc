// The serial Modbus RTU link to one relay board. It owns the libmodbus context from
// creation to the end, and each thing the program asks of the board is one call here,
// which returns whether the board answered and, if not, why.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boardlink/echo_line.h"
#include "boardlink/late_replies.h"
#include "boardlink/requests.h"
#include "boardlink/result.h"

struct _modbus;
typedef struct _modbus modbus_t;

namespace boardlink {

// The slave address typed into a field: integer text within the addresses libmodbus
// accepts (0 to 247). Raises the conversion error otherwise.
int parseSlaveAddress(const QString& text);

class BoardLink {
  public:
    // A link on `device` at `baud`, 8N1, not yet connected; null when the library cannot
    // make one for that name (an empty name, an impossible baud rate).
    static std::unique_ptr<BoardLink> create(const QString& device, int baud);
    ~BoardLink();  // closes the port if open, and frees the context
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // Opens the port; on failure returns the errno.
    int connect();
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
    // A frame typed by hand: sent as it is, the library appending the CRC.
    Result sendRaw(const std::vector<std::uint8_t>& request);
    // The reply to sendRaw: the library's whole receive buffer, the frame as it came
    // first and zeros after it.
    Result receiveRaw(std::vector<std::uint8_t>& buffer);

    // Whether a failure left the line to settle before the next request: replies still
    // owed, or stray bytes too recent. settleFor() waits for that at most `most`, so that a
    // link with nothing else to do can let the line settle between requests.
    bool owesSettling() const { return late_.owesSettling(); }
    void settleFor(std::chrono::milliseconds most);

    // Whether the adapter is taken to echo what it sends until the line shows it (see
    // echo_line.h), and whether the line is known to echo: the setting, or what the link
    // has seen since.
    void setEchoExpected(bool on) { echo_.setExpected(on); }
    bool echoes() const { return echo_.echoes(); }

    // The round trip of the last request that got an answer.
    std::chrono::steady_clock::duration lastRoundTrip() const { return lastRoundTrip_; }

    // Told of every request's outcome, with when it began and when its answer was in (the
    // board acted on it somewhere between the two): one place from which a caller counts
    // requests, failures and round trips.
    using Observer =
        std::function<void(const Result& result, std::chrono::steady_clock::time_point started,
                           std::chrono::steady_clock::time_point finished)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // For tests: the context itself.
    modbus_t* context() const { return ctx_; }

  private:
    using Clock = std::chrono::steady_clock;
    BoardLink(modbus_t* ctx, std::string device, int baud);
    void beforeRequest();
    Result afterReply(bool answered, Clock::time_point sent);
    // Sends `request` to the link's slave and checks its reply, on either line; `reply`
    // gets the reply when it fits.
    Result transact(const Request& request, Bytes* reply = nullptr);
    void finished(const Result& result, Clock::time_point started);

    modbus_t* ctx_;
    std::string device_;
    int baud_;
    bool connected_ = false;
    unsigned serial_ = 0;
    Clock::duration lastRoundTrip_{};
    Observer observer_;

    LateReplies late_;
    EchoLine echo_;
    Clock::time_point rawSent_{};
    bool rawRefused_ = false;
    bool rawOnEchoLine_ = false;
    Bytes rawRequest_;
};

}  // namespace boardlink
