// The serial Modbus RTU link to one relay board. It owns the libmodbus context from
// creation to the end, and each thing the program asks of the board is one call here,
// which returns whether the board answered and, if not, why.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/register_map.h"

struct _modbus;
typedef struct _modbus modbus_t;

namespace boardlink {

// The slave address typed into a field: integer text within the addresses libmodbus
// accepts (0 to 247). Raises the conversion error otherwise.
int parseSlaveAddress(const QString& text);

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

    using Channels = std::array<bool, core::kChannelCount>;

    Result writeRelay(int relay, bool on);                         // 0x05
    Result writeAllRelays(bool on);                                // 0x0F
    Result startTimedSwitch(int relay, int modeCode, int tenths);  // 0x10, the pair
    Result readInputs(Channels& inputs);                           // 0x02
    Result readRelays(Channels& relays);                           // 0x01
    Result readAddressRegister(int& address);                      // 0x03, register 0
    Result writeAddressRegister(int address);                      // 0x10, register 0
    // A frame typed by hand: sent as it is, the library appending the CRC.
    Result sendRaw(const std::vector<std::uint8_t>& request);
    // The reply to sendRaw: the library's whole receive buffer, the frame as it came
    // first and zeros after it.
    Result receiveRaw(std::vector<std::uint8_t>& buffer);

    // Whether a failure left the line to settle before the next request: replies still
    // owed, or stray bytes too recent. settleFor() waits for that at most `most`, so that a
    // link with nothing else to do can let the line settle between requests.
    bool owesSettling() const { return settling_; }
    void settleFor(std::chrono::milliseconds most);

    // Lines whose adapter hands every byte sent straight back. The link finds that out by
    // itself wherever the bytes tell (any request but a single relay write, whose reply is
    // a copy of it); until it knows, this setting decides whether such a copy is the echo
    // (and the reply is still to come) or the reply.
    void setEchoExpected(bool on);
    // Whether the line is known to echo: the setting, or what the link has seen since.
    bool echoes() const;

    // The round trip of the last request that got an answer.
    std::chrono::steady_clock::duration lastRoundTrip() const { return lastRoundTrip_; }

    // For tests: the context itself.
    modbus_t* context() const { return ctx_; }

  private:
    BoardLink(modbus_t* ctx, std::string device, int baud);
    using Clock = std::chrono::steady_clock;
    template <typename Call>
    Result request(Call call);
    void beforeRequest();
    Result afterReply(bool answered, Clock::time_point sent);
    Clock::time_point settledAt() const;
    bool drainStray(Clock::time_point until, bool* portFailed);
    void settleLine();
    bool staleReplyFollows();
    void owe(Clock::time_point sent);
    enum class Echo { Unknown, Present, Absent };
    enum class EchoSeen { Consumed, NotEchoed, Nothing, Other };
    bool echoFree() const;
    bool bytesWaiting() const;
    EchoSeen takeEcho(const std::vector<std::uint8_t>& pdu);
    Result sendOnEchoLine(const std::vector<std::uint8_t>& pdu);
    Result readChannels(int function, int first, Channels& channels);
    int receiveAfterEcho(const std::vector<std::uint8_t>& request, std::uint8_t* reply);
    Result transact(std::vector<std::uint8_t> pdu, int replyLength,
                    std::vector<std::uint8_t>* reply = nullptr);

    modbus_t* ctx_;
    std::string device_;
    int baud_;
    bool connected_ = false;
    unsigned serial_ = 0;
    Clock::duration lastRoundTrip_{};

    // Modbus RTU has no transaction number: after a failed request its reply may still be
    // on its way, and would pass for the next request's answer. So the next request goes
    // out only once the replies still owed have had time to come (and be thrown away).
    std::deque<Clock::time_point> unanswered_;  // when each request still owed was sent
    Clock::time_point lastStray_{};             // when stray bytes last came in
    Clock::duration lateness_{};                // how late the board has been seen to answer
    Clock::duration assumedLateness_;           // how late a board is thought to answer at most
    bool checkNextReply_ = false;               // the request went out after a failure
    bool owedSinceLastRequest_ = false;         // a request failed since the last went out
    bool settling_ = false;                     // the line has not settled since
    Clock::time_point rawSent_{};
    bool rawRefused_ = false;
    bool rawOnEchoLine_ = false;
    std::vector<std::uint8_t> rawRequest_;

    Echo echo_ = Echo::Unknown;
    bool echoExpected_ = false;
    bool echoTakenAsReply_ = false;  // the copy a single write got was taken as its reply
    bool nothingCame_ = false;
    bool echoDamaged_ = false;  // what came in place of the echo began as the request       // the
                                // whole response time passed without a byte
    Clock::duration responseTimeout_;

    // What a closed link still owed, by device: a link opened again on the same port
    // waits for it as the old one would have.
    struct Owed {
        std::deque<Clock::time_point> unanswered;
        Clock::duration lateness{};
    };
    static std::map<std::string, Owed>& owedByDevice();
    static std::mutex& owedMutex();
};

}  // namespace boardlink
