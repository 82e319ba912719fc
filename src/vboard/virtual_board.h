// The virtual relay board: a Modbus RTU slave with eight relays and eight inputs,
// served on a pseudo-terminal of its own and, on request, through the network gateways
// it plays (Modbus TCP, RTU over TCP), for trying the program and testing it without
// hardware. One serving thread per board; every public call is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vboard/board_logic.h"
#include "vboard/net.h"

namespace vboard {

struct Config {
    std::string name = "board";  // entry name in the virtual port directory
    int address = 1;             // slave address at start (holding register 0)
    int baud = 9600;             // used by the wire-speed mode for pacing
    bool pty = true;             // serve on a pseudo-terminal (and publish it)
    // The same board behind a Modbus TCP gateway, which translates: MBAP header, no CRC.
    std::optional<ListenAddress> tcp = std::nullopt;
    // The same board behind a transparent gateway: RTU frames unchanged over TCP.
    std::optional<ListenAddress> rtuTcp = std::nullopt;
};

// What a network gateway does wrong, over both kinds of TCP (the pseudo-terminal ignores it).
struct GatewayFaults {
    // Each reply in one-byte writes, `splitGapMs` apart (TCP_NODELAY is always on, so
    // each is a segment of its own).
    bool split = false;
    int splitGapMs = 2;
    // Each reply held back until the next one on its connection, and both sent in one
    // write; the master sees no reply to the first request and two to the second.
    bool merge = false;
    // A connection that has received nothing for this long is closed (0: never).
    int idleCloseMs = 0;
    // Modbus TCP: the transaction id of each reply; Echo is the protocol's.
    enum class TransactionId { Echo, Next, Zero } transactionId = TransactionId::Echo;
};

// Whether a master ever sent a request before the previous one was answered. A request
// is in flight from its last byte until its reply's last byte has been written; one that
// no reply follows (silent, another address, a bad CRC, a broadcast write) is not.
// A master that gives up on a late reply and sends again overlaps with it, so this is
// read with the faults that make no late replies.
struct InFlightRecord {
    int mostOnOneConnection = 0;  // the pseudo-terminal counts as one connection
    int mostOnBoard = 0;          // across every connection and the pseudo-terminal
    long overlaps = 0;            // requests received while another on their connection waited
};

class VirtualBoard {
  public:
    explicit VirtualBoard(Config config = {});
    ~VirtualBoard();  // stops the board
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // Opens the pseudo-terminal, publishes it, listens on the TCP addresses and starts
    // serving. On failure returns false and puts a message a person can act on into *error.
    bool start(std::string* error = nullptr);
    void stop();  // removes the published entry; safe to call twice
    // False once stopped, and once the board has lost its end of the line (it says so
    // through the event sink, with a line that starts "line lost:").
    bool running() const;

    // Directory of the published entries: "relayboard" inside Qt's runtime location.
    static std::string portDirectory();
    std::string portPath() const;  // full path of this board's entry, as the program lists it
    std::string ttyPath() const;   // the pseudo-terminal's own device name

    // The port a gateway listens on while serving (ModbusTcp, RtuOverTcp); 0 when it
    // does not. With port 0 in the Config, the one the system chose.
    int boundPort(Transport transport) const;
    // "127.0.0.1:1502", "[::1]:1502" while serving; empty when that gateway is not served.
    std::string boundAddress(Transport transport) const;
    long connectionsAccepted() const;  // since start, both kinds together
    int openConnections() const;

    bool relay(int n) const;  // n = 1..8
    void setInput(int n, bool on);
    bool input(int n) const;
    int address() const;
    std::uint16_t holdingRegister(int reg) const;

    // Oldest first, from every transport; past 100000 frames the older half is dropped.
    // A frame's `replied` is set once its reply has gone out.
    std::vector<Frame> journal() const;
    void clearJournal();  // and the in-flight record
    InFlightRecord inFlight() const;
    // Waits until the journal holds at least `count` frames; false on time-out.
    bool waitForFrames(std::size_t count, int timeoutMs) const;

    // Over Modbus TCP, where no CRC travels, BadCrc is what a translating gateway makes
    // of a reply that failed its CRC on the line: exception 0x0B (gateway target device
    // failed to respond); Garbage is noise on the TCP stream itself, in place of the
    // whole reply.
    void setFault(Fault fault, int param = 0);
    void setGatewayFaults(const GatewayFaults& faults);
    GatewayFaults gatewayFaults() const;
    // Paces the line at the configured baud rate: a request is taken as received only
    // after its own bytes' time on the line, and the reply goes out byte by byte. Over
    // TCP, the gateway's line takes its time: a reply goes out whole after the request's
    // and the reply's time on the line.
    void setWireSpeed(bool on);
    // An adapter that hands the master's bytes straight back to it: every byte received
    // goes back out at once, before any reply, and also when the board stays silent. Over
    // RTU over TCP too (a transparent gateway passes its line's echo on); a Modbus TCP
    // gateway never passes it, so there it does nothing.
    void setEcho(bool on);
    bool echo() const;

    // A stuck relay (n = 1..8) keeps its contact whatever is written; the board still
    // answers each write as if it had switched.
    void setStuck(int n, bool stuck);
    bool stuck(int n) const;
    // A relay whose timed switch never returns: the switch sets it, the return is lost.
    void setNoReturn(int n, bool on);
    bool noReturn(int n) const;
    // A relay that switches another as well (crosstalk): whatever drives relay n, its coil
    // or its timed switch, drives relay `partner` the same way; 0 uncouples it.
    void setCoupled(int n, int partner);
    int coupled(int n) const;
    // A relay whose timer runs fast or slow: its timed switch lasts `percent` % of the time
    // written (100 again for an exact one).
    void setTimerPercent(int n, int percent);
    int timerPercent(int n) const;
    // Loopback wiring: input n follows relay n for as long as it lasts; the inputs set by
    // hand come back when it ends.
    void setLoopback(bool on);
    bool loopback() const;

    // Receives one line per change a person would want to see ("relay 3 on",
    // "address changed to 5", "inputs 10100000", "connection 2 from 127.0.0.1:40112
    // (Modbus TCP)"). Called on the serving thread.
    void setEventSink(std::function<void(const std::string&)> sink);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vboard
